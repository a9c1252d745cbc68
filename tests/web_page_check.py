#!/usr/bin/python3
"""The page in a real browser: headless Chromium loads build-web/index.html from a server on
127.0.0.1, keys are pressed through the DevTools protocol, and the canvas's grid (thumbnails,
frames and names) must be the PC program's, pixel for pixel, once each step has settled: the
menu at start, after RIGHT, after DOWN. Then CROSS launches the selected item and the page must
say what would start; any key brings the menu back on the same item. Skipped (status 77)
without a web build, chromium or python3-websocket.

    web_page_check.py GANTROVA WEB_BUILD DEMO_DISC SCRATCH_DIR"""
import base64
import functools
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import threading
import time

SKIPPED = 77
# The grid: three columns 160 pixels apart from x = 26, two rows 200 lines apart from y = 71,
# each place's frame, thumbnail and name box (ui/screens.cpp); the ticker and legends move.
GRID = (26, 71, 485, 466)
# How long a step may take to show in the page, at most (the page runs in real time).
STEP_TIMEOUT_S = 60


def skip(why):
    print(f"skipped: {why}")
    return SKIPPED


def native_frames(program, disc, scratch, script):
    """The PC program's last frame after each scripted step, as RGB bytes of the grid."""
    folder = os.path.join(scratch, "native")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "frames"))
    with open(os.path.join(folder, "input.txt"), "w") as out:
        out.write(script)
    subprocess.run([program, "--headless", "--disc", disc, "--card", "card", "--language", "en", "--input",
                    "input.txt", "--until", "9000", "--frames", "frames"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return sorted(os.path.join(folder, "frames", name) for name in os.listdir(os.path.join(folder, "frames")))


def grid_of_png(data):
    from PIL import Image
    image = Image.open(io.BytesIO(data)).convert("RGB")
    return image.crop(GRID).tobytes(), image.size


class Browser:
    def __init__(self, scratch):
        import websocket
        profile = os.path.join(scratch, "profile")
        shutil.rmtree(profile, ignore_errors=True)
        os.makedirs(profile)
        self.process = subprocess.Popen(
            [shutil.which("chromium"), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", f"--user-data-dir={profile}",
             "--autoplay-policy=no-user-gesture-required", "--window-size=1024,768", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("chromium did not open its DevTools port")
            time.sleep(0.1)
        with open(port_file) as lines:
            port = int(lines.readline())
        import urllib.request
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list") as answer:
            page = next(target for target in json.load(answer) if target["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=STEP_TIMEOUT_S)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")

    def press(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=key_code)

    def canvas_png(self):
        """The canvas as PNG bytes; None while the page has none yet."""
        url = self.evaluate("(c => c ? c.toDataURL('image/png') : null)(document.getElementById('screen'))")
        return base64.b64decode(url.split(",", 1)[1]) if url else None

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait()


def wait_for_grid(browser, expected, what):
    deadline = time.monotonic() + STEP_TIMEOUT_S
    while True:
        png = browser.canvas_png()
        grid, size = grid_of_png(png) if png else (None, (0, 0))
        if grid == expected:
            return True
        if time.monotonic() > deadline:
            print(f"{what}: the canvas's grid ({size[0]}x{size[1]}) never became the PC program's")
            return False
        time.sleep(0.2)


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, web_build, disc, scratch = (os.path.abspath(argument) for argument in sys.argv[1:])
    if not os.path.isfile(os.path.join(web_build, "gantrova.wasm")):
        return skip(f"no page in {web_build} (scripts/web.sh builds it)")
    if not shutil.which("chromium"):
        return skip("no chromium")
    try:
        import websocket  # noqa: F401  (Debian: python3-websocket)
        from PIL import Image  # noqa: F401
    except ImportError as missing:
        return skip(f"no {missing.name}")
    os.makedirs(scratch, exist_ok=True)
    # Each step well after the one before has settled: the start, RIGHT, DOWN.
    frames = native_frames(program, disc, scratch, "4000 RIGHT\n4100 -\n6000 DOWN\n6100 -\n")
    by_time = {int(os.path.basename(path)[:6]): path for path in frames}

    def grid_at(ms):
        latest = max(time for time in by_time if time <= ms)
        with open(by_time[latest], "rb") as png:
            return grid_of_png(png.read())[0]

    steps = [("the menu", grid_at(3900)), ("RIGHT", grid_at(5900)), ("DOWN", grid_at(8900))]
    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

    handler = functools.partial(QuietHandler, directory=web_build)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = Browser(scratch)
    failed = False
    try:
        browser.call("Page.enable")
        browser.call("Page.navigate", url=f"http://127.0.0.1:{server.server_port}/index.html?language=en")
        keys = {"RIGHT": ("ArrowRight", "ArrowRight", 39), "DOWN": ("ArrowDown", "ArrowDown", 40)}
        for name, expected in steps:
            if name in keys:
                browser.press(*keys[name])
            if not wait_for_grid(browser, expected, name):
                failed = True
                break
        if not failed:
            browser.press("Enter", "Enter", 13)
            deadline = time.monotonic() + STEP_TIMEOUT_S
            notice = ""
            while time.monotonic() < deadline and "would now start" not in notice:
                notice = browser.evaluate("document.getElementById('notice').textContent") or ""
                time.sleep(0.2)
            if "would now start" not in notice:
                print(f"the launch: the page said no hand-off ({notice!r})")
                failed = True
            else:
                print(f"the launch: {notice.splitlines()[0]}")
                browser.press("x", "KeyX", 88)
                failed = not wait_for_grid(browser, steps[-1][1], "back to the menu")
        png = browser.canvas_png()
        if png:
            with open(os.path.join(scratch, "page.png"), "wb") as out:
                out.write(png)
    finally:
        browser.close()
        server.shutdown()
    if not failed:
        print("the page's grid is the PC program's at start, after RIGHT and DOWN, and after a launch")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
