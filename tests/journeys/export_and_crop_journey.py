#!/usr/bin/env python3
"""A person loads a picture through the real dialog, presses "16値化", saves it as TXT with a name typed
without an extension in the real save dialog, and gets exactly the bytes of the 16-level ramp. Then they
drag a selection with the mouse (the dotted frame inverts what is under it) and press inside it to crop."""

import math
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402

W, H = 60, 40


def colour(px, py):
    return ((px * 4) % 256, (py * 6) % 256, (px * 2 + py * 3) % 256)


def level16(r, g, b):
    """The 16-level result of a pixel, worked out independently of the program."""
    gray = (r + g + b + 1) // 3
    step = 255 / 15
    return round(step * math.floor(gray / step + 0.5))


RAMP16 = [(15.9, "M"), (31.9, "#"), (47.8, "B"), (63.8, "H"), (79.7, "X"), (95.6, "m"), (111.5, "*"),
          (127.5, "n"), (143.4, "r"), (159.4, "="), (175.2, "j"), (191.3, "-"), (207.1, "i"), (223.1, ":"),
          (239, ".")]


def char16(gray):
    for limit, ch in RAMP16:
        if gray < limit:
            return ch
    return " "


def expected_text():
    rows = []
    for py in range(H):
        rows.append("".join(char16(level16(*colour(px, py))) for px in range(W)) + "\r\n")
    return "".join(rows).encode("ascii")



def main(binary, shot_dir):
    work = x.scratch_folder("pixolune-pictures-")
    picture = os.path.join(work, "journey.bmp")
    x.write_bmp24(picture, W, H, colour)
    app = x.Program(binary)
    try:
        app.start(cwd=work)
        win = x.wait_main_window(app.proc.pid)
        x.load_through_dialog(app.proc.pid, win, picture)

        # "16値化" from the main menu by its access keys.
        x.focus(win)
        x.key("alt+m")
        x.key("f")
        time.sleep(1.0)
        wx, wy, _, _ = x.geometry(win)
        shot = x.screenshot(os.path.join(shot_dir, "after-16-levels.png"))
        grey = lambda px, py: (level16(*colour(px, py)),) * 3  # noqa: E731
        view = x.find_picture(shot, W, H, grey, wx + 10, wy + 40)
        if view is None:
            raise SystemExit("the view does not show the 16-level picture")

        # "各種保存(&S)", TXT, OK, and a name without an extension.
        x.save_as_txt(app.proc.pid, "art", shot=os.path.join(shot_dir, "settings-dialog.png"))
        target = os.path.join(work, "art.txt")
        x.wait_file(target)
        got = open(target, "rb").read()
        want = expected_text()
        if got != want:
            raise SystemExit(f"art.txt differs from the 16-level ramp ({len(got)} bytes, want {len(want)})")
        print("TXT export matches byte for byte")

        # A real drag draws the inverted dotted frame; a press inside crops to it.
        vx, vy = view
        x.mouse(vx + 10, vy + 8, "mousedown", "1")
        x.mouse(vx + 30, vy + 20)
        x.mouse(vx + 45, vy + 30)
        shot = x.screenshot(os.path.join(shot_dir, "selection.png"))
        x.mouse(vx + 45, vy + 30, "mouseup", "1")
        inverted = 0
        for px in range(10, 45):
            r, g, b = shot.at(vx + px, vy + 8)
            want_r, want_g, want_b = grey(px, 8)
            if (r, g, b) == (255 - want_r, 255 - want_g, 255 - want_b):
                inverted += 1
        if not 8 <= inverted <= 30:
            raise SystemExit(f"the selection's top edge is not a dotted inverted line ({inverted} of 35 inverted)")
        x.mouse(vx + 20, vy + 15, "click", "1")
        time.sleep(0.8)
        shot = x.screenshot(os.path.join(shot_dir, "cropped.png"))
        cropped = lambda px, py: grey(px + 10, py + 8)  # noqa: E731
        if x.find_picture(shot, 35, 22, cropped, vx, vy, spread=4) != (vx, vy):
            raise SystemExit("the view does not show the cropped part at its corner")
        print("selection drawn and crop done")
    finally:
        app.stop()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir())
