#!/usr/bin/env python3
"""Makes the README's pictures: the main window with a picture loaded from a folder like a person's own,
the settings dialog, and two pages written by the converter, each shot whole.
Run through scripts/make-screenshots (it provides the X display)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402


def crop_window(window, out):
    wx, wy, ww, wh = x.geometry(window)
    with tempfile.TemporaryDirectory() as d:
        full = os.path.join(d, "full.png")
        x.run("import", "-window", "root", full)
        x.run("/usr/bin/convert", full, "-crop", f"{ww}x{wh}+{wx}+{wy}", "+repage", out)


def render_page(page, png, width, height):
    """A page as headless Chromium shows it in a window of the given size."""
    profile = tempfile.mkdtemp(prefix="pixolune-chromium-")
    args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", f"--user-data-dir={profile}", f"--window-size={width},{height}",
            f"--screenshot={png}", "file://" + page]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    try:
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def render_whole_page(page, png, margin=8):
    """The whole page and no more: rendered in a window larger than it (grown until the content no longer
    reaches its edges), then cut to the content and the page's own margin."""
    size = 1200
    with tempfile.TemporaryDirectory() as d:
        shot = os.path.join(d, "shot.png")
        while True:
            render_page(page, shot, size, size)
            # The content's box, as width height x y, once the page's white is trimmed away.
            box = subprocess.run(["/usr/bin/convert", shot, "-trim", "-format", "%w %h %X %Y", "info:"],
                                 check=True, capture_output=True, text=True).stdout.split()
            w, h, bx, by = (int(v.lstrip("+")) for v in box)
            if bx + w < size and by + h < size:
                break
            if size >= 8000:
                raise SystemExit(f"{page} is larger than {size} pixels")
            size *= 2
        x.run("/usr/bin/convert", shot, "-crop", f"{w + 2 * margin}x{h + 2 * margin}+{max(0, bx - margin)}+"
              f"{max(0, by - margin)}", "+repage", png)


def ball(px, py):
    """A lit ball before a sky that fades into sand: shapes that character art shows well."""
    dx, dy = (px - 50) / 27.0, (py - 36) / 27.0
    if dx * dx + dy * dy <= 1.0:
        dz = (1.0 - dx * dx - dy * dy) ** 0.5
        light = max(0.0, -0.5 * dx - 0.6 * dy + 0.62 * dz)
        return (int(70 + 185 * light), int(30 + 150 * light), int(20 + 90 * light))
    t = py / 74.0
    return (int(60 + 170 * t), int(90 + 130 * t), int(170 - 10 * t))


def character_art(convert, work, out_dir):
    small = os.path.join(work, "small.bmp")
    x.write_bmp24(small, 100, 75, ball)
    text_page = os.path.join(work, "sixteen")
    subprocess.run([convert, "-q", "--op", "16", "--width-correction", "-f", "html", "-o", text_page, small],
                   check=True)
    render_whole_page(text_page + ".html", os.path.join(out_dir, "sixteen-levels-text.png"))
    page = os.path.join(work, "page")
    subprocess.run([convert, "-q", "-f", "hi-html", "-o", page, small], check=True)
    render_whole_page(page + ".html", os.path.join(out_dir, "high-grade-page.png"))


# Where the picture seems to lie, so the window's path caption shows a folder like a person's own.
NEUTRAL_HOME = "/home/user"
NEUTRAL_FOLDER = NEUTRAL_HOME + "/Pictures"
# In a mount namespace of the program's own: an empty /home, and the work folder mounted at NEUTRAL_FOLDER.
IN_NEUTRAL_FOLDER = ("unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                     'mount -t tmpfs tmpfs /home && mkdir -p "$0" && mount --bind "$1" "$0" && cd "$0" && exec "$2"',
                     NEUTRAL_FOLDER)


def main(binary, out_dir):
    if subprocess.run(IN_NEUTRAL_FOLDER + (tempfile.gettempdir(), "true"), stderr=subprocess.DEVNULL).returncode:
        raise SystemExit("readme_screenshots: cannot mount the picture's folder at " + NEUTRAL_FOLDER +
                         " (unshare --user --mount is refused here), so the window would show a temporary path")
    work = tempfile.mkdtemp(prefix="pixolune-shots-")
    picture = os.path.join(work, "sample.jpg")
    # A photo-like picture, the same every time.
    subprocess.run(["/usr/bin/convert", "-seed", "7", "-size", "420x320", "plasma:fractal", "-blur", "0x2",
                    "-quality", "92", picture], check=True)
    app = x.Program(binary)
    try:
        app.start(cwd=work, prefix=IN_NEUTRAL_FOLDER + (work,), extra_env={"HOME": NEUTRAL_HOME})
        win = x.wait_main_window(app.proc.pid)
        x.load_through_dialog(app.proc.pid, win, NEUTRAL_FOLDER + "/sample.jpg")
        time.sleep(0.5)
        crop_window(win, os.path.join(out_dir, "main-window.png"))
        x.focus(win)
        x.key("alt+m")
        x.key("f")
        time.sleep(0.8)
        x.key("alt+f")
        x.key("s")
        form3 = x.wait_window("保存設定ダイアログ", pid=app.proc.pid)
        time.sleep(0.5)
        crop_window(form3, os.path.join(out_dir, "settings-dialog.png"))
    finally:
        app.stop()
    character_art(os.path.join(os.path.dirname(binary), "pixolune-convert"), work, out_dir)
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(app.folder, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
