#!/usr/bin/env python3
"""The settings dialog loses the focus to another program's window (xmessage) and gets it back: it stays
shown with the format the user picked, and OK writes that format. Focusing the main window hides it,
straight from the dialog and also on the way back from the other program."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402


def colour(px, py):
    return ((px * 5) % 256, (py * 7) % 256, (px + py) % 256)


def shown(window):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True)
    return window in r.stdout.split()


def open_dialog_with_txt(pid, main_window):
    x.focus(main_window)
    x.key("alt+f")
    x.key("s")
    dialog = x.wait_window("保存設定ダイアログ", pid=pid)
    x.focus(dialog)  # there is no window manager to make the new dialog the active window
    fx, fy, _, _ = x.geometry(dialog)
    x.mouse(fx + 2, fy + 2)  # off TXT first: a --sync move to where the pointer already is waits long
    x.mouse(fx + 8 + 96 + 12, fy + 32 + 16 + 12, "click", "1")  # TXT
    return dialog, fx, fy


def away_to(other, dialog):
    x.focus(other)
    time.sleep(0.8)
    if not shown(dialog):
        raise SystemExit("the settings dialog went away when another program's window took the focus")


def main(binary, shot_dir):
    work = x.scratch_folder("pixolune-pictures-")
    picture = os.path.join(work, "journey.bmp")
    x.write_bmp24(picture, 40, 30, colour)
    app = x.Program(binary)
    other = subprocess.Popen(["xmessage", "-geometry", "+700+500", "another program"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app.start(cwd=work)
        pid = app.proc.pid
        win = x.wait_main_window(pid)
        other_window = x.wait_window("^xmessage$", pid=other.pid)
        x.load_through_dialog(pid, win, picture)
        x.focus(win)
        x.key("alt+m")
        x.key("f")  # "16値化": a gray kind, so TXT is offered
        time.sleep(1.0)

        # Dialog → other program → main window: hidden.
        dialog, _, _ = open_dialog_with_txt(pid, win)
        away_to(other_window, dialog)
        x.focus(win)
        x.wait_gone(dialog)
        print("back from another program into the main window: the dialog is hidden")

        # Dialog → main window: hidden, as by Cancel.
        dialog, _, _ = open_dialog_with_txt(pid, win)
        x.focus(win)
        x.wait_gone(dialog)
        print("the main window taking the focus hides the dialog")

        # Dialog → other program → dialog: still shown, still TXT.
        dialog, fx, fy = open_dialog_with_txt(pid, win)
        away_to(other_window, dialog)
        x.focus(dialog)
        time.sleep(0.5)
        x.screenshot(os.path.join(shot_dir, "settings-dialog-after-another-program.png"))
        if not shown(dialog):
            raise SystemExit("the settings dialog is not shown after coming back to it")
        x.mouse(fx + 16 + 60, fy + 188 + 16, "click", "1")  # OK
        time.sleep(1.0)
        save = x.wait_window(".", pid=pid)
        x.focus(save)
        x.type_text("art")
        x.key("Return")
        target = os.path.join(work, "art.txt")
        end = time.time() + 15
        while not os.path.exists(target) and time.time() < end:
            time.sleep(0.2)
        if not os.path.exists(target):
            written = sorted(n for n in os.listdir(work) if n.startswith("art"))
            raise SystemExit(f"OK after coming back did not write the TXT the user picked (written: {written})")
        if len(open(target, "rb").read()) != 30 * (40 + 2):
            raise SystemExit("art.txt is not 30 rows of 40 characters")
        print("coming back from another program kept TXT: art.txt written")
    finally:
        app.stop()
        other.terminate()
        other.wait(5)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir())
