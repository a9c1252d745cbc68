#!/usr/bin/python3
"""Writes resources/pcx/next_page.pcx and prev_page.pcx, the page arrows of the main screen.

Each is a 44x30 ZSoft PCX picture, 8 bits per pixel, one plane, run-length encoded, with the
256-colour palette trailer (0x0C and 256 RGB entries). The menu copies a palette into its colour
table only up to the first black entry and draws every pixel opaquely, so:
  - the picture is cut from the main background at the place it is drawn, with a key chip laid
    over it, and reduced to exactly COLOURS colours, none of them black;
  - palette entry COLOURS is black (it ends the palette) and no pixel uses an index at or after it;
  - runs never cross a row's end (the drawer draws a long run on the current row whole), and a
    value of 0xC0 or more is always written as a run of one.
"""
import hashlib
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gantrova_art as art  # noqa: E402
import make_pictures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "resources", "pcx")

SIZE = (44, 30)
ARROWS = (
    # file name, screen position, key label, arrow direction, colours before the first black
    ("next_page.pcx", (460, 0), "R1", +1, 53),
    ("prev_page.pcx", (5, 0), "L1", -1, 27),
)
MAX_RUN = 63


def draw_arrow_picture(background, at, label, direction):
    img = make_pictures.crop_at(background, make_pictures.MAIN_OFFSET, at, SIZE)
    w, h = SIZE
    ov = art.Overlay(SIZE)
    ov.rounded_rect((1.5, 3.5, w - 2.5, h - 3.5), 6, fill=art.NAVY_DEEP + (255,))
    ov.rounded_rect((2, 4, w - 3, h - 4), 5.5, fill=(0x1E, 0x52, 0xE6, 255),
                    outline=art.BLUE_PALE + (255,), width=1.2)
    # arrow on the outer side, label on the inner side
    if direction > 0:
        tip, back, label_x = w - 6.5, w - 15.5, 14.5
    else:
        tip, back, label_x = 6.5, 15.5, w - 14.5
    cy = h / 2.0
    ov.polygon([(back, cy - 7), (tip, cy), (back, cy + 7)], fill=art.WHITE + (255,))
    img = ov.apply(img)
    face = art.font(art.SANS_BOLD, 12)
    return art.draw_text(img, label, face, (label_x, cy), shadow=(art.NAVY_DEEP, 1, 0))


def quantize(img, colours):
    """Exactly `colours` palette entries, none black; returns (indices, palette list)."""
    q = img.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    raw = q.getpalette()[:3 * colours]
    palette = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
    while len(palette) < colours:
        palette.append(palette[-1])      # unused filler entries, still not black
    palette = [(r, g, b) if r + g + b else (0, 0, 1) for r, g, b in palette]
    return list(q.getdata()), palette


def encode_rows(indices, width, height):
    out = bytearray()
    for y in range(height):
        row = indices[y * width:(y + 1) * width]
        x = 0
        while x < width:
            value = row[x]
            run = 1
            while x + run < width and run < MAX_RUN and row[x + run] == value:
                run += 1
            if run > 1 or value >= 0xC0:
                out += bytes([0xC0 | run, value])
            else:
                out.append(value)
            x += run
    return bytes(out)


def build_pcx(indices, palette, colours):
    w, h = SIZE
    header = bytearray(128)
    header[0] = 0x0A                  # ZSoft
    header[1] = 5                     # version 3.0 and later: 256-colour palette at the end
    header[2] = 1                     # run-length encoding
    header[3] = 8                     # bits per pixel per plane
    struct.pack_into("<HHHH", header, 4, 0, 0, w - 1, h - 1)
    struct.pack_into("<HH", header, 12, 72, 72)
    header[65] = 1                    # one colour plane
    struct.pack_into("<HH", header, 66, w, 1)   # bytes per line (even), colour palette
    trailer = bytearray([0x0C])
    for k in range(256):
        trailer += bytes(palette[k] if k < colours else (0, 0, 0))
    return bytes(header) + encode_rows(indices, w, h) + bytes(trailer)


def decode_like_the_menu(data):
    """Reads the file the way the menu does: returns (width, height, rows of indices, palette
    entries before the first black one, farthest column drawn)."""
    xmin, ymin, xmax, ymax = struct.unpack_from("<HHHH", data, 4)
    width, height = xmax - xmin + 1, ymax - ymin + 1
    assert data[65] == 1 and data[len(data) - 769] == 0x0C
    palette = []
    for k in range(256):
        r, g, b = data[len(data) - 768 + 3 * k:len(data) - 768 + 3 * k + 3]
        if r + g + b == 0:
            break
        palette.append((r, g, b))
    pos, rows, far = 128, [], 0
    for _ in range(height):
        row, count = [], 0
        while count < width:
            byte = data[pos]
            pos += 1
            if byte >= 0xC0:
                n, value = byte - 0xC0, data[pos]
                pos += 1
            else:
                n, value = 1, byte
            row += [value] * n
            count += n
        far = max(far, count)
        rows.append(row)
    assert pos <= len(data) - 769, "pixel data runs into the palette"
    return width, height, rows, palette, far


def check(data, colours, original_indices):
    width, height, rows, palette, far = decode_like_the_menu(data)
    assert (width, height) == SIZE
    assert far == width, "a run crosses a row's end"
    assert len(palette) == colours, "first black entry at %d, wanted %d" % (len(palette), colours)
    flat = [v for row in rows for v in row]
    assert max(flat) < colours, "a pixel uses an index at or after the first black entry"
    assert flat == original_indices


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    background = make_pictures.main_background()
    for name, at, label, direction, colours in ARROWS:
        img = draw_arrow_picture(background, at, label, direction)
        indices, palette = quantize(img, colours)
        data = build_pcx(indices, palette, colours)
        check(data, colours, indices)
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)
        print("resources/pcx/%s: %d bytes, %d colours, sha256 %s"
              % (name, len(data), colours, hashlib.sha256(data).hexdigest()[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
