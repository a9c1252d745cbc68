#!/usr/bin/python3
"""Writes resources/fonts/font8x8.bin and font16x16.bin, the menu's two bitmap fonts.

font8x8.bin: 128 glyphs for codes 32-159, 8 bytes each (one per row, top first, bit 7 = leftmost
pixel). The shapes are drawn by hand in font8x8_glyphs.txt beside this script.

font16x16.bin: two banks of 128 glyphs for codes 32-159, 32 bytes each: 16 rows, each a 16-bit
little-endian word with bit 15 the leftmost pixel. Bank 0 is rendered from DejaVu Sans, bank 1 from
DejaVu Serif, both with FreeType's one-bit hinted rasteriser. The menu sets these glyphs 12 pixels
apart, so each glyph's ink is centred on columns 2-13 and squeezed (condensed face, then smaller
sizes) until it fits there and below the cell's top row; only a handful may reach columns 1 and 14. Codes 128-159 hold the
Windows-1252 extras (euro sign at 128); the five codes that Windows-1252 leaves undefined stay blank.
"""
import hashlib
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "resources", "fonts")
GLYPHS_8X8 = os.path.join(HERE, "font8x8_glyphs.txt")
DEJAVU = "/usr/share/fonts/truetype/dejavu/"

FIRST_CODE = 32
GLYPH_COUNT = 128

# (regular face, condensed face, pixel size) per bank.
BANKS_16X16 = (
    ("DejaVuSans.ttf", "DejaVuSansCondensed.ttf", 15),
    ("DejaVuSerif.ttf", "DejaVuSerifCondensed.ttf", 15),
)
BASELINE_ROW = 12          # first row below the baseline: descenders get rows 12-15
INNER_LEFT, INNER_RIGHT = 2, 13
OUTER_LEFT, OUTER_RIGHT = 1, 14
WIDE_GLYPH_ALLOWANCE = 6   # ASCII glyphs per bank that may use columns 1 and 14


def cp1252_char(code):
    try:
        return bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return None


# ---------------------------------------------------------------------------- 8x8

def parse_8x8(path):
    glyphs = {}
    with open(path, encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f]
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line or line.startswith("# ") or line == "#":
            i += 1
            continue
        assert line.startswith("= "), "line %d: expected a glyph header: %r" % (i + 1, line)
        key = line[2:]
        code = int(key[1:]) if key.startswith("#") and len(key) > 1 else ord(key)
        rows = lines[i + 1:i + 9]
        assert len(rows) == 8, "glyph %d is short" % code
        data = bytearray()
        for row in rows:
            assert len(row) == 8 and set(row) <= {".", "#"}, "glyph %d: bad row %r" % (code, row)
            data.append(sum(0x80 >> k for k, ch in enumerate(row) if ch == "#"))
        assert code not in glyphs, "glyph %d defined twice" % code
        glyphs[code] = bytes(data)
        i += 9
    return glyphs


def build_8x8():
    glyphs = parse_8x8(GLYPHS_8X8)
    missing = [c for c in range(FIRST_CODE, FIRST_CODE + GLYPH_COUNT) if c not in glyphs]
    assert not missing, "8x8 glyphs missing for codes %s" % missing
    return b"".join(glyphs[c] for c in range(FIRST_CODE, FIRST_CODE + GLYPH_COUNT))


def check_8x8(font):
    assert len(font) == 1024
    glyph = lambda ch: font[(ord(ch) - FIRST_CODE) * 8:(ord(ch) - FIRST_CODE) * 8 + 8]
    assert glyph("!") == bytes([0x00, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x00])
    assert glyph("A") == bytes([0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x00])
    assert not any(glyph(" "))
    for code in range(33, 160):
        assert any(font[(code - FIRST_CODE) * 8:(code - FIRST_CODE) * 8 + 8]), code


# -------------------------------------------------------------------------- 16x16

def render_ink(face, size, ch):
    """The glyph's ink as a one-bit image cropped to its bounding box, and the box's top row
    relative to the baseline (negative = above)."""
    font = ImageFont.truetype(DEJAVU + face, size)
    canvas = Image.new("1", (64, 64), 0)
    ImageDraw.Draw(canvas).text((16, 40), ch, font=font, fill=1, anchor="ls")
    box = canvas.getbbox()
    if box is None:
        return None, 0
    return canvas.crop(box), box[1] - 40


def render_16x16_glyph(regular, condensed, size, ch):
    """Returns (16 row words, ink box) for one character."""
    limit = INNER_RIGHT - INNER_LEFT + 1
    candidates = [(regular, size), (condensed, size)]
    candidates += [(condensed, s) for s in range(size - 1, size - 4, -1)]
    ink, top = None, 0
    for face, px in candidates:
        ink, top = render_ink(face, px, ch)
        if ink is None or (ink.width <= limit and BASELINE_ROW + top >= 0):
            break
    if ink is None:
        return [0] * 16, None
    width, height = ink.size
    left = INNER_LEFT + (limit - width) // 2
    if left < OUTER_LEFT:
        left = OUTER_LEFT
    row0 = BASELINE_ROW + top
    rows = [0] * 16
    for y in range(height):
        row = row0 + y
        if not 0 <= row < 16:
            continue
        for x in range(width):
            if ink.getpixel((x, y)) and 0 <= left + x < 16:
                rows[row] |= 0x8000 >> (left + x)
    return rows, (left, row0, left + width - 1, row0 + height - 1)


def build_16x16():
    data = bytearray()
    for regular, condensed, size in BANKS_16X16:
        for code in range(FIRST_CODE, FIRST_CODE + GLYPH_COUNT):
            ch = cp1252_char(code) if code >= 128 else chr(code)
            rows = [0] * 16
            if ch is not None and code != 127 and not ch.isspace():
                rows, _ = render_16x16_glyph(regular, condensed, size, ch)
            for word in rows:
                data += word.to_bytes(2, "little")
    return bytes(data)


def glyph16_rows(font, bank, code):
    base = (bank * GLYPH_COUNT + code - FIRST_CODE) * 32
    return [int.from_bytes(font[base + 2 * r:base + 2 * r + 2], "little") for r in range(16)]


def ink_columns(rows):
    mask = 0
    for word in rows:
        mask |= word
    return [c for c in range(16) if mask & (0x8000 >> c)]


def check_16x16(font):
    assert len(font) == 8192
    for bank in (0, 1):
        wide = []
        for code in range(33, 127):
            cols = ink_columns(glyph16_rows(font, bank, code))
            assert cols, "bank %d: %r has no ink" % (bank, chr(code))
            assert cols[0] >= OUTER_LEFT and cols[-1] <= OUTER_RIGHT, (bank, chr(code), cols)
            if cols[0] < INNER_LEFT or cols[-1] > INNER_RIGHT:
                wide.append(chr(code))
        assert len(wide) <= WIDE_GLYPH_ALLOWANCE, "bank %d: too many wide glyphs %s" % (bank, wide)
        assert not any(glyph16_rows(font, bank, 32))
        assert ink_columns(glyph16_rows(font, bank, 128)), "euro sign missing"
        for code in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
            assert not any(glyph16_rows(font, bank, code)), "undefined code %d not blank" % code
        for code in range(128, 160):
            if cp1252_char(code) is not None:
                assert ink_columns(glyph16_rows(font, bank, code)), "code %d has no ink" % code


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    font8 = build_8x8()
    check_8x8(font8)
    font16 = build_16x16()
    check_16x16(font16)
    for name, data in (("font8x8.bin", font8), ("font16x16.bin", font16)):
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)
        print("resources/fonts/%s: %d bytes, sha256 %s" % (name, len(data),
                                                          hashlib.sha256(data).hexdigest()[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
