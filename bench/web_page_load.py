#!/usr/bin/python3
"""The page's load, measured (not a test): bytes transferred (the page's files, raw and gzip -9,
with and without the demo disc) and, in headless Chromium from a server on 127.0.0.1, the time
from the navigation to the first frame on the canvas and to the menu's first frame (its grid as
the PC program draws it), cold (a new profile) and warm (the same profile, loaded again).

    web_page_load.py GANTROVA WEB_BUILD DEMO_DISC SCRATCH_DIR"""
import functools
import gzip
import http.server
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import web_page_check as page  # noqa: E402

FILES = ["index.html", "gantrova_page.js", "gantrova.js", "gantrova.wasm", "gantrova.data"]


def sizes(web_build):
    total_raw = total_gzip = 0
    for name in FILES:
        with open(os.path.join(web_build, name), "rb") as f:
            data = f.read()
        packed = len(gzip.compress(data, 9))
        print(f"{name:18} {len(data):9} bytes  gzip {packed:9}")
        if name != "gantrova.data":
            total_raw, total_gzip = total_raw + len(data), total_gzip + packed
    print(f"{'without the disc':18} {total_raw:9} bytes  gzip {total_gzip:9}")


def load(browser, url, menu_grid):
    started = time.monotonic()
    browser.call("Page.navigate", url=url)
    first = None
    while time.monotonic() - started < page.STEP_TIMEOUT_S:
        drawn = browser.evaluate("(c => c ? c.getContext('2d').getImageData(0, 0, c.width, c.height).data"
                                 ".some((v, i) => i % 4 != 3 && v != 0) : false)(document.getElementById('screen'))")
        if drawn and first is None:
            first = time.monotonic() - started
        png = browser.canvas_png() if drawn else None
        if png and page.grid_of_png(png)[0] == menu_grid:
            return first, time.monotonic() - started
        time.sleep(0.05)
    return first, None


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, web_build, disc, scratch = (os.path.abspath(argument) for argument in sys.argv[1:])
    sizes(web_build)
    os.makedirs(scratch, exist_ok=True)
    frames = page.native_frames(program, disc, scratch, "")
    with open(frames[-1], "rb") as png:
        menu_grid = page.grid_of_png(png.read())[0]

    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=web_build))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = page.Browser(scratch)
    try:
        browser.call("Page.enable")
        url = f"http://127.0.0.1:{server.server_port}/index.html?language=en"
        for kind in ("cold", "warm"):
            first, menu = load(browser, url, menu_grid)
            print(f"{kind}: first frame {first:.2f} s, first menu frame {menu:.2f} s" if menu else
                  f"{kind}: the menu did not show")
    finally:
        browser.close()
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
