#!/usr/bin/python3
"""Writes docs/contact_sheet.png: every built-in picture, both page arrows (drawn the way the menu
draws PCX pictures, enlarged), both fonts (all glyphs of every bank, and a line of text at the
menu's advance), the memory-card icon, and the screens put together from them as the menu lays them out."""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_preview  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
RES = os.path.join(ROOT, "resources")
OUT = os.path.join(ROOT, "docs", "contact_sheet.png")

CAPTION_FONT = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13)
SHEET_BG = (0x2B, 0x2E, 0x36)
CAPTION = (0xE8, 0xEA, 0xF0)


def res(*parts):
    with open(os.path.join(RES, *parts), "rb") as f:
        return f.read()


def picture(name):
    return Image.open(os.path.join(RES, "pictures", name)).convert("RGB")


# --- the menu's own drawing rules, on a PIL image as the frame buffer -----------------

def draw_pcx(screen, data, x, y, color_table, offset):
    xmin, ymin, xmax, ymax = struct.unpack_from("<HHHH", data, 4)
    width, height = xmax - xmin + 1, ymax - ymin + 1
    pos = 128
    for r in range(height):
        count = 0
        while count < width:
            byte = data[pos]
            pos += 1
            n, value = (byte - 192, data[pos]) if byte >= 192 else (1, byte)
            if byte >= 192:
                pos += 1
            for _ in range(n):
                put(screen, x + count, y + r, color_table[offset + value])
                count += 1


def load_pcx_palette(data, color_table):
    if data[65] != 1 or data[len(data) - 769] != 12:
        return
    for k in range(256):
        rgb = tuple(data[len(data) - 768 + 3 * k:len(data) - 768 + 3 * k + 3])
        if sum(rgb) == 0:
            break
        color_table.append(rgb)


def put(screen, x, y, rgb):
    if 0 <= x < screen.width and 0 <= y < screen.height:
        screen.putpixel((x, y), rgb)


def draw_char8(screen, font8, code, x, y, rgb):
    if not 32 <= code <= 159:
        return
    glyph = font8[(code - 32) * 8:(code - 32) * 8 + 8]
    for r in range(8):
        for k in range(8):
            if glyph[r] & (0x80 >> k):
                put(screen, x + k, y + r, rgb)


def draw_char16(screen, font16, code, x, y, bank, rgb):
    if not 32 <= code <= 159:
        return
    base = ((1 if bank else 0) * 128 + code - 32) * 32
    for r in range(16):
        word = font16[base + 2 * r] | font16[base + 2 * r + 1] << 8
        for k in range(16):
            if word & (0x8000 >> k):
                put(screen, x + k, y + r, rgb)


def fill(screen, x0, y0, x1, y1, rgb):
    ImageDraw.Draw(screen).rectangle((x0, y0, x1 - 1, y1 - 1), fill=rgb)


def draw_label8(screen, font8, text, x, y, w, h, rgb):
    fill(screen, x, y, x + w, y + h, rgb)
    col = x + (w - 8 * len(text)) // 2
    for ch in text.encode("latin-1"):
        draw_char8(screen, font8, ch, col, y + h // 2 - 4, (255, 255, 255))
        col += 8


def draw_text_box8(screen, font8, text, x, y, w, rgb):
    lines = text.count(b"\n")
    fill(screen, x, y, x + w + 10, y + 8 * lines + 25, rgb)
    px, py = x + 5, y + 5
    for ch in text:
        if ch == 10:
            px, py = x + 5, py + 8
        elif ch != 9:
            draw_char8(screen, font8, ch, px, py, (255, 255, 255))
            px += 8


def paste(screen, img, x, y):
    screen.paste(img, (x, y))


# --- composed screens ------------------------------------------------------------------

MENU_BLUE = (0x18, 0x49, 0xDA)
NAME_BLUE = (0x22, 0x1E, 0xD3)


def main_screen(font8, english):
    screen = Image.new("RGB", (512, 512), MENU_BLUE)
    paste(screen, picture("main_background.jpg"), -10, -11)
    suffix = "en" if english else "es"
    paste(screen, picture("legend_left_%s.jpg" % suffix), 145, 484)
    paste(screen, picture("legend_right_%s.jpg" % suffix), 278, 484)
    thumb = picture("default_thumb.jpg")
    names = ["Homebrew Demo", "Media Player", "Emulator", "Disc Tools", "Card Manager",
             "Settings"]
    for s, name in enumerate(names):
        c, r = s % 3, s // 3
        paste(screen, thumb, 160 * c + 30, 75 + 200 * r)
        draw_label8(screen, font8, name, 160 * c + 26, 240 + 200 * r, 138, 25, NAME_BLUE)
        top, bottom = 71 + 200 * r, 234 + 200 * r
        frame = (255, 255, 255) if s == 1 else (0, 0, 0)
        fill(screen, 160 * c + 26, top, 160 * c + 30, bottom, frame)
        fill(screen, 160 * c + 160, top, 160 * c + 164, bottom, frame)
        fill(screen, 160 * c + 26, top, 160 * c + 160, top + 4, frame)
        fill(screen, 160 * c + 26, bottom - 4, 160 * c + 164, bottom, frame)
    table = [MENU_BLUE, MENU_BLUE, (255, 255, 255), (0x9C, 0x9C, 0x9C)]
    next_pcx, prev_pcx = res("pcx", "next_page.pcx"), res("pcx", "prev_page.pcx")
    next_offset = len(table)
    load_pcx_palette(next_pcx, table)
    prev_offset = len(table)
    load_pcx_palette(prev_pcx, table)
    draw_pcx(screen, next_pcx, 460, 0, table, next_offset)
    draw_pcx(screen, prev_pcx, 5, 0, table, prev_offset)
    fill(screen, 50, 36, 440, 53, MENU_BLUE)
    ticker = "A media player for videos and music on the disc"
    for k, ch in enumerate(ticker[:48]):
        draw_char8(screen, font8, ord(ch), 54 + 8 * k, 40, (0xFA, 0xFE, 0xFE))
    return screen


def about_screen(font8, english):
    screen = Image.new("RGB", (512, 512), MENU_BLUE)
    paste(screen, picture("about_background.jpg"), -11, -10)
    suffix = "en" if english else "es"
    paste(screen, picture("about_header_%s.jpg" % suffix), 56, 25)
    draw_text_box8(screen, font8, res("text", "about_%s.txt" % suffix), 56, 100, 400, MENU_BLUE)
    return screen


def loading_screen(english):
    screen = Image.new("RGB", (512, 512), MENU_BLUE)
    paste(screen, picture("loading_background.jpg"), -10, -11)
    paste(screen, picture("loading_caption_%s.jpg" % ("en" if english else "es")), 7, 200)
    return screen


def message_screen(font16):
    screen = Image.new("RGB", (512, 512), MENU_BLUE)
    paste(screen, picture("main_background.jpg"), -10, -11)
    text = b"Couldn't load GANTROVA.XML"
    fill(screen, 66, 236, 66 + 380, 276, (0xCA, 0x66, 0x0D))
    col = 66 + (380 - 12 * len(text)) // 2
    for ch in text:
        draw_char16(screen, font16, ch, col, 236 + 20 - 6, 1, (255, 255, 255))
        col += 12
    return screen


# --- font sheets -------------------------------------------------------------------------

def font8_sheet(font8, scale=3):
    img = Image.new("RGB", (16 * 10, 8 * 10), (0x18, 0x49, 0xDA))
    for i in range(128):
        draw_char8(img, font8, 32 + i, (i % 16) * 10 + 1, (i // 16) * 10 + 1, (255, 255, 255))
    return img.resize((img.width * scale, img.height * scale), Image.NEAREST)


def font16_sheet(font16, bank, scale=2):
    img = Image.new("RGB", (16 * 18, 8 * 18), (0x18, 0x49, 0xDA))
    for i in range(128):
        draw_char16(img, font16, 32 + i, (i % 16) * 18 + 1, (i // 16) * 18 + 1, bank,
                    (255, 255, 255))
    return img.resize((img.width * scale, img.height * scale), Image.NEAREST)


def text_sample(font8, font16, scale=2):
    lines16 = ["The quick brown fox jumps over the lazy dog.",
               "0123456789 Couldn't load GANTROVA.XML"]
    img = Image.new("RGB", (12 * 45 + 8, 10 + 8 * 2 + 4 * 20), (0x18, 0x49, 0xDA))
    for k, ch in enumerate(b"The quick brown fox jumps over the lazy dog. 0123456789"):
        draw_char8(img, font8, ch, 4 + 8 * k, 4, (255, 255, 255))
    y = 18
    for bank in (0, 1):
        for line in lines16:
            for k, ch in enumerate(line.encode("ascii")):
                draw_char16(img, font16, ch, 4 + 12 * k, y, bank, (255, 255, 255))
            y += 19
    return img.resize((img.width * scale, img.height * scale), Image.NEAREST)


# --- sheet layout --------------------------------------------------------------------------

class Sheet:
    def __init__(self, width):
        self.width = width
        self.items = []       # (image, caption, x, y)
        self.x = self.y = 16
        self.row_height = 0

    def add(self, img, caption):
        if self.x + img.width > self.width - 16 and self.x > 16:
            self.newline()
        self.items.append((img, caption, self.x, self.y))
        self.x += img.width + 16
        self.row_height = max(self.row_height, img.height + 22)

    def newline(self):
        self.x = 16
        self.y += self.row_height + 12
        self.row_height = 0

    def render(self):
        height = self.y + self.row_height + 16
        out = Image.new("RGB", (self.width, height), SHEET_BG)
        draw = ImageDraw.Draw(out)
        for img, caption, x, y in self.items:
            out.paste(img, (x, y))
            draw.text((x, y + img.height + 4), caption, font=CAPTION_FONT, fill=CAPTION)
        return out


def main():
    font8, font16 = res("fonts", "font8x8.bin"), res("fonts", "font16x16.bin")
    sheet = Sheet(2200)
    sheet.add(main_screen(font8, True), "main screen (PAL, English), composed")
    sheet.add(main_screen(font8, False).crop((0, 0, 512, 448)), "main screen (NTSC, Spanish)")
    sheet.add(about_screen(font8, True), "about screen, English")
    sheet.add(about_screen(font8, False), "about screen, Spanish")
    sheet.newline()
    sheet.add(loading_screen(True).crop((0, 0, 512, 448)), "loading screen, English")
    sheet.add(message_screen(font16).crop((0, 0, 512, 448)), "load-failure message (16x16 bank 1)")
    for name in ("splash.jpg", "main_background.jpg"):
        sheet.add(picture(name), name)
    sheet.newline()
    for name in ("about_background.jpg", "loading_background.jpg"):
        sheet.add(picture(name), name)
    for name in ("default_thumb.jpg",):
        sheet.add(picture(name).resize((260, 310), Image.NEAREST), name + " (x2)")
    for name in ("about_header_en.jpg", "about_header_es.jpg", "loading_caption_en.jpg",
                 "loading_caption_es.jpg"):
        sheet.add(picture(name), name)
    sheet.newline()
    for name in ("legend_left_en.jpg", "legend_left_es.jpg", "legend_right_en.jpg",
                 "legend_right_es.jpg"):
        img = picture(name)
        sheet.add(img.resize((img.width * 3, img.height * 3), Image.NEAREST), name + " (x3)")
    for name in ("next_page.pcx", "prev_page.pcx"):
        data = res("pcx", name)
        table = []
        load_pcx_palette(data, table)
        img = Image.new("RGB", (44, 30), (255, 0, 255))
        draw_pcx(img, data, 0, 0, table, 0)
        sheet.add(img.resize((44 * 6, 30 * 6), Image.NEAREST),
                  "%s (x6, %d colours)" % (name, len(table)))
    sheet.newline()
    sheet.add(font8_sheet(font8), "font8x8, codes 32-159 (x3)")
    sheet.add(font16_sheet(font16, 0), "font16x16 bank 0, sans (x2)")
    sheet.add(font16_sheet(font16, 1), "font16x16 bank 1, serif (x2)")
    sheet.newline()
    sheet.add(text_sample(font8, font16), "8x8 at 8 px, then banks 0 and 1 at the 12 px advance (x2)")
    icon = icon_preview.parse(res("card", "gantrova.icn"))
    sheet.add(icon_preview.render(icon), "gantrova.icn, rendered by tools/icon_preview.py")
    sheet.add(icon["texture"].resize((256, 256), Image.NEAREST), "gantrova.icn texture (x2)")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    sheet.render().save(OUT, optimize=True)
    print("docs/contact_sheet.png written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
