#!/usr/bin/env python3
"""The window on a real (virtual) X server, with a window manager (openbox) and without one.

Every way of leaving -- SQUARE after some page turns, closing the window, SIGTERM -- ends
with status 0 and no X error on standard error, run after run. F11 shows the whole menu
over the whole screen, and F11 again gives the window back its place, size and picture;
started with --fullscreen it covers the screen too.

Usage: window_x_server_check.py GANTROVA DEMO_DISC
Exit status 77 (skipped) when Xvfb, openbox or the X tools are not installed.
"""
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

RUNS = 8  # leavings by SQUARE for each display
SCREEN = (1280, 1024)
TOOLS = ["Xvfb", "openbox", "xdotool", "xwd", "xprop", "xwininfo"]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


class XServer:
    """An Xvfb on a display it picks itself, optionally with openbox managing it."""

    def __init__(self, scratch, with_manager):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", "%dx%dx24" % SCREEN],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 60
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], max(0, deadline - time.monotonic()))[0]:
                fail("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(),
                        HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, "no-config"),
                        XDG_DATA_HOME=os.path.join(scratch, "data"),
                        XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                        SDL_AUDIODRIVER="dummy")
        self.env.pop("SDL_VIDEODRIVER", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.manager = None
        if with_manager:
            self.manager = subprocess.Popen(["openbox"], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "window id" in self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                     60, "openbox to manage the display")

    def tool(self, *arguments):
        result = subprocess.run(list(arguments), env=self.env, capture_output=True, timeout=60)
        return result.stdout.decode(errors="replace")

    def stop(self):
        for process in (self.manager, self.xvfb):
            if process:
                process.terminate()
                process.wait(timeout=30)


class Run:
    """gantrova in a window on the server, its output kept in files."""

    def __init__(self, server, scratch, gantrova, disc, options=()):
        self.server = server
        self.out_path = os.path.join(scratch, "out.txt")
        self.err_path = os.path.join(scratch, "err.txt")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(
                [gantrova, "--disc", disc, "--card", os.path.join(scratch, "card")] + list(options),
                env=server.env, stdout=out, stderr=err)
        # The menu is up once its file is read and the window is there.
        wait_for(lambda: "Cargado" in self.read(self.out_path) or self.process.poll() is not None,
                 90, "the menu")
        self.window = wait_for(lambda: server.tool("xdotool", "search", "--name", "^Gantrova$").split(),
                               60, "the window")[0]
        server.tool("xdotool", "windowfocus", "--sync", self.window)

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")

    def keys(self, *names, pause=0.15):
        for name in names:
            self.server.tool("xdotool", "key", name)
            time.sleep(pause)

    def end(self, what, leave, seconds=60, repeat=True):
        """Leaves with leave() (again every second until the program is gone, unless repeat is
        off: a second interrupt ends the program at once, by design); checks the end."""
        deadline = time.monotonic() + seconds
        left = False
        while self.process.poll() is None and time.monotonic() < deadline:
            if repeat or not left:
                leave()
                left = True
            try:
                self.process.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            fail(what + ": the program did not end")
        err = self.read(self.err_path)
        if self.process.returncode != 0 or "X Error" in err:
            fail("%s: status %d\n%s" % (what, self.process.returncode, err[-2000:]))

    def geometry(self):
        text = self.server.tool("xwininfo", "-id", self.window)
        values = {}
        for line in text.splitlines():
            name, _, value = line.strip().partition(":")
            if name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                values[name] = int(value)
        return (values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"),
                values.get("Width"), values.get("Height"))

    def picture(self, root=False):
        """The window's (or the whole screen's) pixels as (width, height, rows of (r, g, b))."""
        data = subprocess.run(["xwd", "-silent"] + (["-root"] if root else ["-id", self.window]),
                              env=self.server.env, capture_output=True, timeout=60).stdout
        return decode_xwd(data)


def decode_xwd(data):
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    masks, colours = header[14:17], header[19]
    if bits_per_pixel not in (24, 32):
        fail("unexpected xwd picture: %d bits a pixel" % bits_per_pixel)
    size = bits_per_pixel // 8
    start = header_size + colours * 12
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * size]
        pixels = (int.from_bytes(line[x:x + size], order) for x in range(0, width * size, size))
        rows.append([tuple((pixel >> shift) & 0xFF for shift in shifts) for pixel in pixels])
    return width, height, rows


def block_means(picture, box, grid=(32, 24)):
    """Mean colours of a grid of blocks over box (x, y, w, h) of the picture."""
    _, _, rows = picture
    x0, y0, w, h = box
    means = []
    for by in range(grid[1]):
        for bx in range(grid[0]):
            total, count = [0, 0, 0], 0
            for y in range(y0 + by * h // grid[1], y0 + (by + 1) * h // grid[1], 2):
                for x in range(x0 + bx * w // grid[0], x0 + (bx + 1) * w // grid[0], 2):
                    for c in range(3):
                        total[c] += rows[y][x][c]
                    count += 1
            means.append(tuple(t / count for t in total))
    return means


def share_alike(first, second, tolerance=20):
    """Share of blocks whose mean colours differ by at most tolerance in every channel."""
    alike = sum(1 for a, b in zip(first, second) if max(abs(p - q) for p, q in zip(a, b)) <= tolerance)
    return alike / len(first)


def share_of_equal_pixels(first, second):
    if first[:2] != second[:2]:
        return 0.0
    equal = sum(1 for a, b in zip(first[2], second[2]) for p, q in zip(a, b) if p == q)
    return equal / (first[0] * first[1])


def check_display(gantrova, disc, with_manager):
    label = "with openbox" if with_manager else "without a window manager"
    scratch = tempfile.mkdtemp(prefix="gantrova-window-")
    server = XServer(scratch, with_manager)
    try:
        for run in range(RUNS):
            menu = Run(server, scratch, gantrova, disc)
            menu.keys("e", "e", "q", "e")  # page turns: R1, R1, L1, R1
            menu.end("%s, SQUARE, run %d" % (label, run + 1), lambda: menu.keys("s"))

        menu = Run(server, scratch, gantrova, disc)
        menu.keys("e", "q")
        menu.end(label + ", SIGTERM", lambda: menu.process.send_signal(signal.SIGTERM), repeat=False)

        if with_manager:
            menu = Run(server, scratch, gantrova, disc)
            menu.keys("e", "q")
            menu.end(label + ", closing the window", lambda: menu.keys("alt+F4"))

        # F11 twice: the whole menu over the screen, then the window as it was.
        menu = Run(server, scratch, gantrova, disc)
        time.sleep(1)
        place, before = menu.geometry(), menu.picture()
        menu.keys("F11", pause=2)
        full_place, full = menu.geometry(), menu.picture(root=True)
        menu.keys("F11", pause=2)
        back_place, after = menu.geometry(), menu.picture()
        menu.end(label + ", after F11", lambda: menu.keys("s"))
        if full_place[2:] != SCREEN:
            fail("%s: fullscreen window is %s, not the screen %s" % (label, full_place, SCREEN))
        if back_place != place:
            fail("%s: window back at %s, it was at %s" % (label, back_place, place))
        # The menu is a 4:3 picture: in the window it fills it, on the screen it is letterboxed.
        width, height = SCREEN
        letterboxed = (0, (height - width * 3 // 4) // 2, width, width * 3 // 4)
        alike = share_alike(block_means(before, (0, 0, before[0], before[1])), block_means(full, letterboxed))
        if alike < 0.9:
            fail("%s: the fullscreen picture is not the whole menu (%.0f%% alike)" % (label, 100 * alike))
        equal = share_of_equal_pixels(before, after)
        # Only the menu's ticker line moves meanwhile.
        if equal < 0.95:
            fail("%s: the window's picture after F11 twice differs (%.1f%% equal)" % (label, 100 * equal))
        # Started fullscreen: over the whole screen, and F11 gives the window its size.
        menu = Run(server, scratch, gantrova, disc, ["--fullscreen"])
        started_place = menu.geometry()
        menu.keys("F11", pause=2)
        windowed_place = menu.geometry()
        menu.end(label + ", started fullscreen", lambda: menu.keys("s"))
        if started_place[2:] != SCREEN or windowed_place[2:] != place[2:]:
            fail("%s: started fullscreen the window is %s, after F11 %s" % (label, started_place, windowed_place))
        print("%s: %d runs left by SQUARE, SIGTERM%s and F11 twice ended cleanly; "
              "fullscreen %.0f%% alike, picture back %.1f%% equal"
              % (label, RUNS, ", closing" if with_manager else "", 100 * alike, 100 * equal))
    finally:
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 77
    gantrova, disc = sys.argv[1], sys.argv[2]
    check_display(gantrova, disc, with_manager=True)
    check_display(gantrova, disc, with_manager=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
