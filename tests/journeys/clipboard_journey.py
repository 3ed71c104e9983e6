#!/usr/bin/env python3
"""The settings dialog's "クリップボードにコピー" in a real X window: after 16値化 the button puts the
standard art on the X clipboard, read back with xclip, and the text is the converter's art of the same
picture in UTF-8 with LF; the dialog closes as after OK and no file dialog appears."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402


def colour(px, py):
    return ((px * 5) % 256, (py * 7) % 256, (px + py) % 256)


def clipboard():
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return r.stdout if r.returncode == 0 else None


def main(binary, shot_dir):
    if not shutil.which("xclip"):
        raise SystemExit("xclip is missing: scripts/install-deps test installs it")
    converter = os.path.join(os.path.dirname(binary), "pixolune-convert")
    work = x.scratch_folder("pixolune-pictures-")
    picture = os.path.join(work, "journey.bmp")
    x.write_bmp24(picture, 40, 30, colour)
    want = subprocess.run([converter, "--op", "16", "-f", "txt", "--encoding", "utf-8", "--line-ends", "lf",
                           "-o", "-", picture], capture_output=True, check=True).stdout
    if not want.endswith(b"\n") or b"\r" in want or want.count(b"\n") != 30:
        raise SystemExit("the converter's art is not 30 lines ended by LF")

    app = x.Program(binary)
    try:
        app.start(cwd=work)
        pid = app.proc.pid
        win = x.wait_main_window(pid)
        x.load_through_dialog(pid, win, picture)
        x.focus(win)
        x.key("alt+m")
        x.key("f")  # "16値化": a gray kind, so HTML with standard art is the default
        time.sleep(1.0)
        subprocess.run(["xclip", "-selection", "clipboard", "/dev/null"], check=True)  # nothing on it yet

        x.key("alt+f")
        x.key("s")
        dialog = x.wait_window("保存設定ダイアログ", pid=pid)
        x.focus(dialog)
        fx, fy, _, _ = x.geometry(dialog)
        time.sleep(0.5)
        x.screenshot(os.path.join(shot_dir, "settings-dialog-copy.png"))
        x.mouse(fx + 140, fy + 226 + 16, "click", "1")  # クリップボードにコピー, under OK and Cancel
        x.wait_gone(dialog)
        end = time.time() + 10
        got = clipboard()
        while got != want and time.time() < end:
            time.sleep(0.3)
            got = clipboard()
        if got != want:
            raise SystemExit(f"the clipboard holds {got!r}, not the converter's art {want[:60]!r}...")
        for w in subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                                capture_output=True, text=True).stdout.split():
            if w != win:
                raise SystemExit("a window besides the main window is shown after the copy")
        print(f"the clipboard holds the converter's art: {len(got)} bytes, UTF-8 with LF")
    finally:
        app.stop()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir())
