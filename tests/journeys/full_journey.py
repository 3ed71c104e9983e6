#!/usr/bin/env python3
"""The whole journey of a person with the installed program, in a real X window: load a JPEG through
the dialog, scroll it, "16値化", undo and redo, a colour filter and a turn from the menu by their access
keys, a crop by dragging and pressing, "16値化" again (a filtered picture is a colour picture again,
and text is offered for grey kinds only), a TXT export with "横幅修正" under a name typed without an
extension, a high-grade page with "超緻密", and "シェイプ" as TXT 40 characters wide (the converter's
shape-matched ASCII of the picture the steps left). Every screen state and every written file is checked
against pixolune-convert running the same steps. When run as root, the installed tree is mounted
read-only, as a system-wide install is, so the working files must go to the per-user folder.

usage: full_journey.py <build dir>/bin/pixolune <screenshot dir>"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xjourney as x  # noqa: E402



class Journey:
    def __init__(self, prefix, work, shots):
        self.convert = os.path.join(prefix, "bin", "pixolune-convert")
        self.work = work
        self.shots = shots
        self.picture = os.path.join(work, "photo.jpg")
        self.steps = []

    def expected(self, fmt, *extra):
        out = os.path.join(self.work, "expected")
        args = [self.convert, "-q", "-f", fmt, "-o", out]
        for step in self.steps:
            args += ["--op", step]
        subprocess.run(args + list(extra) + [self.picture], check=True)
        return out + {"bmp": ".bmp", "txt": ".txt", "hi-html": ".html"}[fmt]

    def check_view(self, win, name):
        """The view shows exactly what the converter makes of the steps so far."""
        time.sleep(0.6)
        width, height, colour_at = x.read_bmp(self.expected("bmp"))
        wx, wy, _, _ = x.geometry(win)
        shot = x.screenshot(os.path.join(self.shots, f"journey-{name}.png"))
        found = x.find_picture(shot, width, height, colour_at, wx + 10, wy + 40, spread=30)
        if found is None:
            raise SystemExit(f"step {name}: the window does not show the expected {width}x{height} picture")
        print(f"step {name}: the view shows the expected {width}x{height} picture")
        return found



def export(app, journey, win, clicks, name, typed=None):
    x.focus(win)
    x.key("alt+f")
    x.key("s")
    form3 = x.wait_window("保存設定ダイアログ", pid=app.proc.pid)
    fx, fy, _, _ = x.geometry(form3)
    for cx, cy in clicks:
        x.mouse(fx + cx, fy + cy, "click", "1")
    if typed is not None:  # into the control clicked last
        x.key("ctrl+a")
        x.type_text(typed)
    x.screenshot(os.path.join(journey.shots, f"journey-dialog-{name}.png"))
    x.mouse(fx + 76, fy + 204, "click", "1")  # OK
    save = x.wait_window(".", pid=app.proc.pid)
    time.sleep(0.5)
    x.focus(save)
    x.type_text(name)
    x.key("Return")


def main(binary_in_build, shots):
    inner = os.environ.get("PIXOLUNE_JOURNEY_INNER") == "1"
    if inner:
        # The folders of the run that started this one, which removes them when this one is done.
        prefix = os.environ["PIXOLUNE_JOURNEY_PREFIX"]
        work = os.environ["PIXOLUNE_JOURNEY_WORK"]
        user_data = os.environ["XDG_DATA_HOME"]
    else:
        build = os.path.dirname(os.path.dirname(os.path.abspath(binary_in_build)))
        prefix = os.path.join(x.scratch_folder("pixolune-installed-"), "usr")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        work = x.scratch_folder("pixolune-journey-work-")
        user_data = x.scratch_folder("pixolune-user-data-")
        os.environ["XDG_DATA_HOME"] = user_data
    read_only = os.geteuid() == 0 and shutil.which("unshare") is not None
    if read_only and not inner:
        # A new mount namespace where the installed tree is read-only, as under /usr.
        env = dict(os.environ, PIXOLUNE_JOURNEY_INNER="1", PIXOLUNE_JOURNEY_PREFIX=prefix,
                   PIXOLUNE_JOURNEY_WORK=work)
        script = (f"mount --bind '{prefix}' '{prefix}' && mount -o remount,bind,ro '{prefix}' && "
                  f"exec '{sys.executable}' '{os.path.abspath(__file__)}' '{binary_in_build}' '{shots}'")
        sys.exit(subprocess.run(["unshare", "-m", "sh", "-c", script], env=env).returncode)

    journey = Journey(prefix, work, shots)
    subprocess.run(["/usr/bin/convert", "-seed", "11", "-size", "420x320", "plasma:fractal", "-blur", "0x1",
                    "-quality", "90", journey.picture], check=True)
    binary = os.path.join(prefix, "bin", "pixolune")
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    proc = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    app = type("App", (), {"proc": proc})()
    try:
        win = x.wait_main_window(proc.pid)
        x.load_through_dialog(proc.pid, win, journey.picture)
        journey.steps = ["crop=0,0,300,300"]
        journey.check_view(win, "loaded")

        # Scroll both ways to the far end: a click in each trough moves a page.
        wx, wy, _, _ = x.geometry(win)
        found = journey.check_view(win, "loaded-again")
        view_x, view_y = found
        x.mouse(view_x + 250, view_y + 302 + 8, "click", "1")  # HScroll1's trough, right of the thumb
        x.mouse(view_x + 302 + 8, view_y + 277, "click", "1")  # VScroll1's trough, below the thumb
        journey.steps = ["crop=120,20,300,300"]
        journey.check_view(win, "scrolled")

        x.focus(win)
        x.key("alt+m")
        x.key("f")
        journey.steps.append("16")
        journey.check_view(win, "16-levels")
        x.key("alt+f")
        x.key("u")
        journey.steps.pop()
        journey.check_view(win, "undone")
        x.key("alt+f")
        x.key("u")
        journey.steps.append("16")
        journey.check_view(win, "redone")

        x.key("alt+s")
        x.key("f")
        x.key("r")
        journey.steps.append("red")
        journey.check_view(win, "red-filter")
        x.key("alt+s")
        x.key("r")
        x.key("r")
        journey.steps.append("rotate-cw")
        journey.check_view(win, "turned")

        x.mouse(view_x + 20, view_y + 30, "mousedown", "1")
        x.mouse(view_x + 120, view_y + 100)
        x.mouse(view_x + 220, view_y + 180)
        x.mouse(view_x + 220, view_y + 180, "mouseup", "1")
        x.screenshot(os.path.join(shots, "journey-selection.png"))
        x.mouse(view_x + 100, view_y + 100, "click", "1")
        journey.steps.append("crop=20,30,200,150")
        journey.check_view(win, "cropped")

        x.focus(win)
        x.key("alt+m")
        x.key("f")
        journey.steps.append("16")
        journey.check_view(win, "16-levels-again")

        export(app, journey, win, [(116, 60), (31, 118)], "journey_art")  # TXT, 横幅修正
        target = os.path.join(work, "journey_art.txt")
        x.wait_file(target)
        if open(target, "rb").read() != open(journey.expected("txt", "--width-correction"), "rb").read():
            raise SystemExit("journey_art.txt differs from the converter's text for the same steps")
        print("TXT with width correction: byte for byte")

        time.sleep(0.5)
        export(app, journey, win, [(154, 96), (220, 117)], "journey_page")  # ハイグレード, 超緻密
        target = os.path.join(work, "journey_page.html")
        x.wait_file(target)
        if open(target, "rb").read() != open(journey.expected("hi-html", "--fine"), "rb").read():
            raise SystemExit("journey_page.html differs from the converter's page for the same steps")
        print("high-grade page with 1-point squares: byte for byte")

        time.sleep(0.5)
        export(app, journey, win, [(40, 141), (116, 60), (127, 161)], "journey_shape", typed="40")  # シェイプ, TXT
        target = os.path.join(work, "journey_shape.txt")
        x.wait_file(target)
        # The window resizes the picture the steps left: the converter's --columns of that picture.
        shape = os.path.join(work, "expected_shape")
        subprocess.run([journey.convert, "-q", "-f", "txt", "--symbols", "ascii", "--columns", "40", "-o", shape,
                        journey.expected("bmp")], check=True)
        if open(target, "rb").read() != open(shape + ".txt", "rb").read():
            raise SystemExit("journey_shape.txt differs from the converter's shape ASCII of the same picture")
        print("シェイプ TXT of 40 characters: byte for byte")

        snapshot_dir = os.path.join(user_data, "pixolune", "pixolune")
        if read_only:
            if not os.path.exists(os.path.join(snapshot_dir, "tmp,bmp")):
                raise SystemExit("with a read-only program folder the working file is not in the per-user folder")
            print("read-only program folder: working files in", snapshot_dir)

        second = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        box = x.wait_window("２重起動防止", pid=second.pid)
        x.screenshot(os.path.join(shots, "journey-second-copy.png"))
        x.focus(box)
        x.key("Return")
        if second.wait(10) != 0 or proc.poll() is not None:
            raise SystemExit("the second start was not refused cleanly")
        print("second start refused")
    finally:
        if proc.poll() is None:
            proc.terminate()
            proc.wait(5)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
