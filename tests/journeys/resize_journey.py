#!/usr/bin/env python3
"""A person loads a 1000 x 800 picture through the real dialog and makes it fit the view with the resize
dialog by its access keys alone (Alt+S, Z, Enter): the view then shows the whole picture at 300 x 240,
pixel for pixel what pixolune-convert --op resize=300,240 -f bmp writes. Then "16値化" and a TXT export
give exactly the converter's bytes for the same steps."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402

W, H = 1000, 800


def colour(px, py):
    # Fine detail that an area mean changes, so a nearest-pixel shortcut would not pass.
    return ((px * 7 + py) % 256, (py * 5 + (px // 3)) % 256, (px * py) % 253)




def main(binary, shot_dir):
    converter = os.path.join(os.path.dirname(binary), "pixolune-convert")
    work = x.scratch_folder("pixolune-pictures-")
    picture = os.path.join(work, "large.bmp")
    x.write_bmp24(picture, W, H, colour)
    expected_bmp = os.path.join(work, "expected.bmp")
    expected_txt = os.path.join(work, "expected.txt")
    subprocess.run([converter, "-q", "--op", "resize=300,240", "-f", "bmp", "-o", expected_bmp, picture],
                   check=True)
    subprocess.run([converter, "-q", "--op", "resize=300,240", "--op", "16", "-f", "txt", "-o", expected_txt,
                    picture], check=True)
    ew, eh, expected = x.read_bmp(expected_bmp)
    if (ew, eh) != (300, 240):
        raise SystemExit(f"the converter wrote {ew} x {eh}")

    app = x.Program(binary)
    try:
        app.start(cwd=work)
        win = x.wait_main_window(app.proc.pid)
        x.load_through_dialog(app.proc.pid, win, picture)

        x.focus(win)
        x.key("alt+s")
        x.key("z")
        dialog = x.wait_window("サイズ変更", pid=app.proc.pid)
        x.screenshot(os.path.join(shot_dir, "resize-dialog.png"))
        x.focus(dialog)
        x.key("Return")
        x.wait_gone(dialog)
        time.sleep(1.0)
        wx, wy, _, _ = x.geometry(win)
        shot = x.screenshot(os.path.join(shot_dir, "after-resize.png"))
        if x.find_picture(shot, 300, 240, expected, wx + 10, wy + 40) is None:
            raise SystemExit("the view does not show the whole picture at 300 x 240 as the converter makes it")
        print("the view shows the converter's 300 x 240 pixels")

        x.focus(win)
        x.key("alt+m")
        x.key("f")
        time.sleep(1.5)
        x.save_as_txt(app.proc.pid, "art")
        target = os.path.join(work, "art.txt")
        x.wait_file(target)
        got = open(target, "rb").read()
        want = open(expected_txt, "rb").read()
        if got != want:
            raise SystemExit(f"art.txt differs from the converter's ({len(got)} bytes, want {len(want)})")
        print("TXT export matches the converter byte for byte")
    finally:
        app.stop()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir())
