#!/usr/bin/env python3
"""The console's picture in a window of any shape, by the window's own pixels.

On a 1280x720 screen, with a window manager (openbox) and without one, for each aspect
(tv, square, stretch; given by the settings file, the command line and the default): started
fullscreen, then back in a window resized to 900x500, the picture covers exactly the
rectangle the aspect asks for, centred, every pixel around it is black, and inside it is the
menu the run drew (its --screenshot, compared block by block).

Usage: window_aspect_check.py GANTROVA DEMO_DISC [SHOTS_DIR]
With SHOTS_DIR, the fullscreen screen of each run is kept there as PNG.
Exit status 77 (skipped) when Xvfb, openbox, the X tools or python3-pil are not installed.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_x_server_check as xs  # noqa: E402

SCREEN = (1280, 720)
RESIZED = (900, 500)
FRAME = (512, 512)  # the demo menu's frame buffer (PAL)


def expected_rect(width, height, aspect):
    """Where the picture must be in a width x height window: (x, y, w, h)."""
    if aspect == "stretch":
        return (0, 0, width, height)
    shape = (4, 3) if aspect == "tv" else FRAME
    if width * shape[1] > height * shape[0]:
        w, h = height * shape[0] // shape[1], height
    else:
        w, h = width, width * shape[1] // shape[0]
    return ((width - w) // 2, (height - h) // 2, w, h)


def lit_pixels_outside(picture, rect):
    """Pixels around the rectangle that are not black."""
    width, height, rows = picture
    x0, y0, w, h = rect
    count = 0
    for y in range(height):
        row = rows[y]
        inside_rows = y0 <= y < y0 + h
        for x in range(width):
            if inside_rows and x0 <= x < x0 + w:
                continue
            if row[x] != (0, 0, 0):
                count += 1
    return count


def edge_share_lit(picture, rect):
    """Share of non-black pixels on the rectangle's outermost rows and columns, the
    lowest of the four: a picture that lies inside the rectangle with a black margin
    would show it here."""
    _, _, rows = picture
    x0, y0, w, h = rect
    edges = [[rows[y0][x] for x in range(x0, x0 + w)],
             [rows[y0 + h - 1][x] for x in range(x0, x0 + w)],
             [rows[y][x0] for y in range(y0, y0 + h)],
             [rows[y][x0 + w - 1] for y in range(y0, y0 + h)]]
    return min(sum(1 for p in edge if p != (0, 0, 0)) / len(edge) for edge in edges)


def read_png(path):
    from PIL import Image
    image = Image.open(path).convert("RGB")
    width, height = image.size
    data = list(image.getdata())
    return width, height, [data[y * width:(y + 1) * width] for y in range(height)]


def save_png(picture, path):
    from PIL import Image
    width, height, rows = picture
    image = Image.new("RGB", (width, height))
    image.putdata([p for row in rows for p in row])
    image.save(path)


def check_picture(label, picture, reference, aspect):
    width, height, _ = picture
    rect = expected_rect(width, height, aspect)
    lit = lit_pixels_outside(picture, rect)
    if lit:
        xs.fail("%s: %d pixels around the picture %s are not black" % (label, lit, rect))
    edges = edge_share_lit(picture, rect)
    reference_edges = edge_share_lit(reference, (0, 0, reference[0], reference[1]))
    if edges < reference_edges - 0.1:
        xs.fail("%s: the picture does not reach the edges of %s (%.0f%% of an edge lit, the menu's %.0f%%)"
                % (label, rect, 100 * edges, 100 * reference_edges))
    alike = xs.share_alike(xs.block_means(picture, rect),
                           xs.block_means(reference, (0, 0, reference[0], reference[1])))
    if alike < 0.9:
        xs.fail("%s: the picture in %s is not the menu (%.0f%% alike)" % (label, rect, 100 * alike))
    return rect, alike


def check_aspect(server, scratch, gantrova, disc, aspect, given, label, shots):
    options = ["--fullscreen", "--screenshot", os.path.join(scratch, "frame.png")]
    if given == "command line":
        options += ["--aspect", aspect]
    elif given == "settings file":
        config = os.path.join(scratch, "gantrova.conf")
        with open(config, "w") as f:
            f.write("aspect = %s\n" % aspect)
        options += ["--config", config]
    menu = xs.Run(server, scratch, gantrova, disc, options)
    time.sleep(1)
    full = menu.picture(root=True)
    if full[:2] != SCREEN:
        xs.fail("%s: the screen is %dx%d" % (label, full[0], full[1]))
    menu.keys("F11", pause=2)
    server.tool("xdotool", "windowsize", "--sync", menu.window, str(RESIZED[0]), str(RESIZED[1]))
    time.sleep(1)
    windowed = menu.picture()
    menu.end(label, lambda: menu.keys("s"))
    reference = read_png(os.path.join(scratch, "frame.png"))
    if reference[:2] != FRAME:
        xs.fail("%s: the screenshot is %dx%d" % (label, reference[0], reference[1]))
    if shots:
        save_png(full, os.path.join(shots, "fullscreen-%s-%s.png" % (aspect, label.split(",")[0].replace(" ", "-"))))
    if windowed[:2] != RESIZED:
        xs.fail("%s: the window was not resized (it is %dx%d)" % (label, windowed[0], windowed[1]))
    full_rect, full_alike = check_picture(label + ", fullscreen", full, reference, aspect)
    window_rect, window_alike = check_picture(label + ", resized window", windowed, reference, aspect)
    print("%s: fullscreen picture at %s (%.0f%% alike), in the %dx%d window at %s (%.0f%% alike)"
          % (label, full_rect, 100 * full_alike, RESIZED[0], RESIZED[1], window_rect, 100 * window_alike))


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    missing = [tool for tool in xs.TOOLS if not shutil.which(tool)]
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append("python3-pil")
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 77
    gantrova, disc = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) == 4 else None
    xs.SCREEN = SCREEN
    for with_manager in (True, False):
        scratch = tempfile.mkdtemp(prefix="gantrova-aspect-")
        server = xs.XServer(scratch, with_manager)
        try:
            for aspect, given in (("tv", "default"), ("square", "settings file"), ("stretch", "command line")):
                label = "%s, %s (%s)" % ("with openbox" if with_manager else "without a window manager",
                                         aspect, given)
                check_aspect(server, scratch, gantrova, disc, aspect, given, label, shots)
        finally:
            server.stop()
            shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
