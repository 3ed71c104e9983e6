#!/usr/bin/env python3
"""Makes the README's pictures: the main window with a picture loaded, and the settings dialog.
Run through scripts/make-screenshots (it provides the X display)."""

import os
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


def main(binary, out_dir):
    work = tempfile.mkdtemp(prefix="pixolune-shots-")
    picture = os.path.join(work, "sample.jpg")
    # A photo-like picture, the same every time.
    subprocess.run(["/usr/bin/convert", "-seed", "7", "-size", "420x320", "plasma:fractal", "-blur", "0x2",
                    "-quality", "92", picture], check=True)
    app = x.Program(binary)
    try:
        app.start(cwd=work)
        win = x.wait_window(r"^Pixolune\[2\.00\]$", pid=app.proc.pid)
        x.focus(win)
        x.key("Return")
        dialog = x.wait_window(".", pid=app.proc.pid)
        x.focus(dialog)
        x.type_text(picture)
        x.key("Return")
        x.wait_gone(dialog)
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


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
