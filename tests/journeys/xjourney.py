"""Drives the real program in an X window like a person: xdotool for the keyboard and mouse, screenshots
read as PPM. Standard library only. Run the journeys under Xvfb (xvfb-run) when there is no display."""

import atexit
import os
import shutil
import struct
import subprocess
import tempfile
import time


_scratch = []


def scratch_folder(prefix):
    """A new temporary folder, removed with everything in it when the journey's process ends, whether the
    journey passed or not."""
    folder = tempfile.mkdtemp(prefix=prefix)
    _scratch.append(folder)
    return folder


@atexit.register
def _remove_scratch():
    for folder in _scratch:
        shutil.rmtree(folder, ignore_errors=True)


def run(*args, check=True, capture=True):
    r = subprocess.run(args, check=False, capture_output=capture, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"{args}: exit {r.returncode}: {r.stderr}")
    return r.stdout.strip() if capture else ""


def wait_window(name, timeout=20.0, pid=None):
    """The id of the first visible window whose name matches `name` (a regular expression)."""
    end = time.time() + timeout
    while time.time() < end:
        args = ["xdotool", "search", "--onlyvisible", "--name", name]
        if pid is not None:
            args = ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name]
        r = subprocess.run(args, capture_output=True, text=True)
        ids = [w for w in r.stdout.split() if w.strip()]
        if ids:
            return ids[-1]
        time.sleep(0.2)
    raise TimeoutError(f"no window named {name!r} appeared")


# The main window's caption: the program's name and version.
MAIN_CAPTION = r"^Pixolune\[2\.00\]$"


def wait_main_window(pid):
    """The id of the main window of the program running as `pid`."""
    return wait_window(MAIN_CAPTION, pid=pid)


def wait_gone(window, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
        if r.returncode != 0:
            return
        vis = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True)
        if window not in vis.stdout.split():
            return
        time.sleep(0.2)
    raise TimeoutError(f"window {window} is still there")


def geometry(window):
    out = run("xdotool", "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def focus(window):
    run("xdotool", "windowfocus", "--sync", window, check=False)
    time.sleep(0.2)


def key(*keys, window=None):
    args = ["xdotool", "key", "--delay", "60"]
    if window:
        args += ["--window", window]
    run(*args, *keys)
    time.sleep(0.3)


def type_text(text):
    run("xdotool", "type", "--delay", "20", text)
    time.sleep(0.3)


def mouse(x, y, *actions):
    run("xdotool", "mousemove", "--sync", str(x), str(y), *actions)
    time.sleep(0.1)


class Shot:
    """A screenshot as RGB triples."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        # P6 header: magic, width, height, maxval, each followed by whitespace.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        pos += 1
        assert fields[0] == b"P6", fields[0]
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos:]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def screenshot(path_png=None):
    with tempfile.TemporaryDirectory() as d:
        ppm = os.path.join(d, "shot.ppm")
        run("import", "-window", "root", "-depth", "8", "ppm:" + ppm)
        if path_png:
            run("import", "-window", "root", path_png)
        return Shot(ppm)


def write_bmp24(path, width, height, colour_at):
    """A 24-bit bottom-up BMP; colour_at(x, y) -> (r, g, b)."""
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = colour_at(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    image = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


def find_picture(shot, width, height, colour_at, near_x, near_y, spread=80):
    """The screen position (x, y) where the picture's pixels appear, searched near (near_x, near_y)."""
    first = colour_at(0, 0)
    for y in range(max(0, near_y - spread), min(shot.height - height, near_y + spread)):
        for x in range(max(0, near_x - spread), min(shot.width - width, near_x + spread)):
            if shot.at(x, y) != first:
                continue
            if all(shot.at(x + px, y + py) == colour_at(px, py)
                   for px, py in ((width - 1, 0), (0, height - 1), (width - 1, height - 1), (width // 2, height // 2))):
                if all(shot.at(x + px, y + py) == colour_at(px, py)
                       for py in range(0, height, 3) for px in range(0, width, 3)):
                    return x, y
    return None


class Program:
    """The GUI started from a copy of the binary in a private folder, so its snapshot files and its lock
    belong to this journey alone."""

    def __init__(self, binary, folder=None):
        self.folder = folder or scratch_folder("pixolune-journey-")
        self.binary = os.path.join(self.folder, "pixolune")
        if not os.path.exists(self.binary):
            shutil.copy2(binary, self.binary)
        self.proc = None

    def start(self, cwd=None, prefix=(), extra_env=None):
        """`prefix` is a command that ends by running the program given as its last argument."""
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env["LANG"] = env.get("LANG") or "C.UTF-8"
        env.update(extra_env or {})
        self.proc = subprocess.Popen([*prefix, self.binary], cwd=cwd or self.folder, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return self.proc

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def load_through_dialog(pid, main_window, path):
    """Enter in the main window (the default button loads), the path typed in the open dialog, Enter."""
    focus(main_window)
    key("Return")
    dialog = wait_window(".", pid=pid)
    if dialog == main_window:
        raise SystemExit("Enter did not open the open dialog")
    focus(dialog)
    type_text(path)
    key("Return")
    wait_gone(dialog)


def read_bmp(path):
    """(width, height, colour_at) of a 24-bit bottom-up BMP."""
    data = open(path, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) // 4 * 4

    def colour_at(px, py):
        i = offset + (height - 1 - py) * stride + px * 3
        return data[i + 2], data[i + 1], data[i]

    return width, height, colour_at


def wait_file(path, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path):
            time.sleep(0.5)
            return
        time.sleep(0.2)
    raise SystemExit(f"{path} was not written")


def save_as_txt(pid, name, shot=None):
    """"各種保存(&S)" from the File menu, TXT, OK, and `name` typed without an extension in the save
    dialog. `shot`: where to keep a screenshot of the settings dialog."""
    key("alt+f")
    key("s")
    form3 = wait_window("保存設定ダイアログ", pid=pid)
    fx, fy, _, _ = geometry(form3)
    if shot:
        screenshot(shot)
    mouse(fx + 8 + 96 + 12, fy + 32 + 16 + 12, "click", "1")  # TXT
    mouse(fx + 16 + 60, fy + 188 + 16, "click", "1")  # OK
    time.sleep(1.0)
    save = wait_window(".", pid=pid)
    focus(save)
    type_text(name)
    key("Return")
