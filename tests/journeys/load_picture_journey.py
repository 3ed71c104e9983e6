#!/usr/bin/env python3
"""A person starts the program, presses Enter (the default button loads), types a picture's path in the
open dialog, and sees the picture in the view. A second start is refused with a message box."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402


def colour(px, py):
    return ((px * 2) % 256, (py * 3) % 256, (px + py) % 256)


def main(binary, shot_dir):
    work = x.scratch_folder("pixolune-pictures-")
    picture = os.path.join(work, "journey.bmp")
    x.write_bmp24(picture, 120, 80, colour)

    app = x.Program(binary)
    try:
        app.start(cwd=work)
        main_window = x.wait_main_window(app.proc.pid)
        x.load_through_dialog(app.proc.pid, main_window, picture)

        wx, wy, _, _ = x.geometry(main_window)
        shot = x.screenshot(os.path.join(shot_dir, "main-window-loaded.png"))
        found = x.find_picture(shot, 120, 80, colour, wx + 10, wy + 40)
        if found is None:
            raise SystemExit("the view does not show the picture's pixels")
        if found[0] != wx + 10:
            raise SystemExit(f"the view is at x={found[0] - wx} in the window, not 10")
        print(f"picture shown at {found[0] - wx},{found[1] - wy} of the window")

        # A second copy of the same program is refused and leaves the first one running.
        lock = os.path.join(app.folder, "pixolune.lock")
        lock_before = open(lock, "rb").read()
        second = x.Program(binary, folder=app.folder)
        proc2 = second.start(cwd=work)
        box = x.wait_window("２重起動防止", pid=proc2.pid)
        x.screenshot(os.path.join(shot_dir, "second-copy.png"))
        x.focus(box)
        x.key("Return")
        if proc2.wait(10) != 0:
            raise SystemExit("the second copy did not end cleanly")
        if app.proc.poll() is not None:
            raise SystemExit("the first copy ended")
        if open(lock, "rb").read() != lock_before:
            raise SystemExit("the second copy touched the first copy's lock")
        print("second copy refused")
    finally:
        app.stop()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir())
