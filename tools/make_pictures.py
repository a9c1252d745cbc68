#!/usr/bin/python3
"""Writes the built-in JPEG pictures under resources/pictures/.

Backgrounds are drawn at a fixed screen offset, so every layout number below is a screen position
converted with that offset. Pictures that the menu lays over a background (legends, captions,
headings) are cut from the background they sit on and drawn over, so their edges disappear into it.
"""
import hashlib
import io
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gantrova_art as art  # noqa: E402
from project_version import VERSION  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "resources", "pictures")

BACKGROUND_SIZE = (530, 530)
MAIN_OFFSET = (-10, -11)        # where the main and loading backgrounds are drawn
ABOUT_OFFSET = (-11, -10)       # the about background is drawn one pixel differently
SPLASH_OFFSET = (0, 0)

LEGEND_LEFT_AT, LEGEND_RIGHT_AT, LEGEND_SIZE = (145, 484), (278, 484), (99, 15)
LOADING_CAPTION_AT, LOADING_CAPTION_SIZE = (7, 200), (497, 55)
ABOUT_HEADER_AT, ABOUT_HEADER_SIZE = (56, 25), (400, 45)
ABOUT_TEXT_BOX = (56, 100, 466, 445)      # the taller (Spanish) text box, 40 lines
TICKER_BOX = (50, 36, 440, 53)
TOP_BAR_BOTTOM = 31                        # screen rows 0-30 hold the title and the page arrows
BOTTOM_BAR_TOP = 474                       # the bar with the button symbols (PAL screens)
THUMB_SIZE = (130, 155)

JPEG_QUALITY = 92


def to_picture(offset, x, y):
    """Screen position -> position in a picture drawn at offset."""
    return (x - offset[0], y - offset[1])


def box_to_picture(offset, box):
    x0, y0 = to_picture(offset, box[0], box[1])
    x1, y1 = to_picture(offset, box[2], box[3])
    return (x0, y0, x1, y1)


def crop_at(picture, offset, at, size):
    x, y = to_picture(offset, *at)
    return picture.crop((x, y, x + size[0], y + size[1]))


# ------------------------------------------------------------------------ main screen

def top_bar_stops():
    return [(0.0, art.NAVY_DEEP), (1.0, (0x0E, 0x2A, 0x94))]


def main_background():
    w, h = BACKGROUND_SIZE
    img = art.backdrop(w, h, seed=1141, glow=(0.5, 0.42))
    o = MAIN_OFFSET

    # Top bar: smooth (no texture), so the page arrows cut from it match it exactly.
    bar_bottom = to_picture(o, 0, TOP_BAR_BOTTOM)[1]
    art.fill_gradient_rect(img, (0, 0, w, bar_bottom), top_bar_stops())
    draw = ImageDraw.Draw(img)
    draw.line([(0, bar_bottom), (w, bar_bottom)], fill=art.BLUE_LIGHT)
    draw.line([(0, bar_bottom + 1), (w, bar_bottom + 1)], fill=art.NAVY)

    # Title between the two page arrows (screen x 49..460).
    title_face = art.font(art.SANS_BOLD, 26)
    cx, cy = to_picture(o, 256, 15)
    img = art.draw_text(img, "GANTROVA", title_face, (cx, cy), spacing=5,
                        glow=(art.BLUE_LIGHT, 4), shadow=(art.NAVY_DEEP, 2, 1))
    half = art.text_size("GANTROVA", title_face, 5) / 2.0
    ov = art.Overlay(img.size)
    for x0, x1 in ((to_picture(o, 64, 0)[0], cx - half - 16), (cx + half + 16, to_picture(o, 446, 0)[0])):
        ov.line([(x0, cy), (x1, cy)], fill=art.BLUE_LIGHT + (220,), width=1.5)
        for x in (x0, x1):
            ov.ellipse((x - 2.5, cy - 2.5, x + 2.5, cy + 2.5), fill=art.BLUE_PALE + (255,))
    img = ov.apply(img)

    # Frame just outside the ticker box; its inside is the ticker's own blue.
    x0, y0, x1, y1 = box_to_picture(o, TICKER_BOX)
    img = art.soft_shadow(img, (x0 - 3, y0 - 3, x1 + 3, y1 + 3), 3, 2, 2, 140)
    draw = ImageDraw.Draw(img)
    draw.rectangle((x0 - 3, y0 - 3, x1 + 2, y1 + 2), fill=art.NAVY_DEEP)
    draw.rectangle((x0 - 2, y0 - 2, x1 + 1, y1 + 1), fill=art.BLUE_PALE)
    draw.rectangle((x0 - 1, y0 - 1, x1, y1), fill=art.BLUE_DARK)
    draw.rectangle((x0, y0, x1 - 1, y1 - 1), fill=art.MENU_BLUE)

    # Bottom bar with the SELECT and CROSS symbols beside the legends.
    bar_top = to_picture(o, 0, BOTTOM_BAR_TOP)[1]
    art.fill_gradient_rect(img, (0, bar_top, w, h), bottom_bar_stops(h - bar_top))
    draw = ImageDraw.Draw(img)
    draw.line([(0, bar_top), (w, bar_top)], fill=art.BLUE_LIGHT)
    draw.line([(0, bar_top + 1), (w, bar_top + 1)], fill=art.NAVY_DEEP)

    ov = art.Overlay(img.size)
    # SELECT: the pad's small flat key, with its name on it.
    sx0, sy0 = to_picture(o, LEGEND_LEFT_AT[0] - 42, 485)
    ov.rounded_rect((sx0, sy0, sx0 + 37, sy0 + 13), 6.5, fill=(0x2B, 0x38, 0x62, 255),
                    outline=art.BLUE_PALE + (255,), width=1.2)
    # CROSS: a round key with the cross in the console's light blue.
    ccx, ccy = to_picture(o, LEGEND_RIGHT_AT[0] - 12, 491.5)
    ov.ellipse((ccx - 9, ccy - 9, ccx + 9, ccy + 9), fill=(0x12, 0x1C, 0x48, 255),
               outline=art.BLUE_PALE + (255,), width=1.3)
    for dx in (-4.2, 4.2):
        ov.line([(ccx - 4.2, ccy - dx), (ccx + 4.2, ccy + dx)], fill=art.CROSS_BLUE + (255,), width=2.2)
    img = ov.apply(img)
    label_face = art.font(art.SANS_CONDENSED_BOLD, 7)
    img = art.draw_text(img, "SELECT", label_face, (sx0 + 18.5, sy0 + 6.5), spacing=0.6)
    return img


def bottom_bar_stops(height):
    return [(0.0, (0x0C, 0x26, 0x8A)), (1.0, art.NAVY_DEEP)]


def legend(background, at, word):
    img = crop_at(background, MAIN_OFFSET, at, LEGEND_SIZE)
    face = art.font(art.SANS_BOLD, 11)
    width = art.text_size(word, face, 0.3)
    return art.draw_text(img, word, face, (3 + width / 2.0, 7.5), spacing=0.3,
                         shadow=(art.NAVY_DEEP, 1, 0))


# ----------------------------------------------------------------------- about screen

def about_background():
    w, h = BACKGROUND_SIZE
    img = art.backdrop(w, h, seed=2141, glow=(0.5, 0.15))
    o = ABOUT_OFFSET
    hx0, hy0 = to_picture(o, *ABOUT_HEADER_AT)
    img = art.soft_shadow(img, (hx0, hy0, hx0 + ABOUT_HEADER_SIZE[0], hy0 + ABOUT_HEADER_SIZE[1]),
                          10, 4, 4, 150)
    x0, y0, x1, y1 = box_to_picture(o, ABOUT_TEXT_BOX)
    img = art.soft_shadow(img, (x0 - 4, y0 - 4, x1 + 4, y1 + 4), 8, 5, 5, 170)
    ov = art.Overlay(img.size)
    ov.rounded_rect((x0 - 4, y0 - 4, x1 + 3, y1 + 3), 7, fill=art.NAVY_DEEP + (255,))
    ov.rounded_rect((x0 - 3, y0 - 3, x1 + 2, y1 + 2), 6, fill=art.BLUE_PALE + (255,))
    ov.rounded_rect((x0 - 2, y0 - 2, x1 + 1, y1 + 1), 5, fill=art.BLUE_DARK + (255,))
    img = ov.apply(img)
    ImageDraw.Draw(img).rectangle((x0, y0, x1 - 1, y1 - 1), fill=art.MENU_BLUE)
    return img


def about_header(background, word):
    img = crop_at(background, ABOUT_OFFSET, ABOUT_HEADER_AT, ABOUT_HEADER_SIZE)
    w, h = ABOUT_HEADER_SIZE
    plate = art.vertical_gradient(w, h, [(0.0, (0x24, 0x5C, 0xEC)), (0.5, art.MENU_BLUE),
                                         (1.0, art.NAVY)])
    mask = Image.new("L", (w * 4, h * 4), 0)
    ImageDraw.Draw(mask).rounded_rectangle((4, 4, w * 4 - 5, h * 4 - 5), 40, fill=255)
    mask = mask.resize((w, h), Image.LANCZOS)
    img = Image.composite(plate, img, mask)
    ov = art.Overlay((w, h))
    ov.rounded_rect((1, 1, w - 2, h - 2), 10, outline=art.BLUE_PALE + (255,), width=1.6)
    ov.rounded_rect((3, 3, w - 4, h - 4), 8, outline=art.NAVY + (200,), width=1)
    img = ov.apply(img)
    face = art.font(art.SANS_BOLD, 24)
    img = art.draw_text(img, word, face, (w / 2.0, h / 2.0), spacing=4,
                        glow=(art.BLUE_LIGHT, 3), shadow=(art.NAVY_DEEP, 2, 1))
    half = art.text_size(word, face, 4) / 2.0
    ov = art.Overlay((w, h))
    for cx in (w / 2.0 - half - 22, w / 2.0 + half + 22):
        ov.polygon([(cx, h / 2.0 - 5), (cx + 5, h / 2.0), (cx, h / 2.0 + 5), (cx - 5, h / 2.0)],
                   fill=art.BLUE_PALE + (255,))
    return ov.apply(img)


# --------------------------------------------------------------------- loading screen

LOADING_BAND = (0, 194, 512, 261)


def loading_background():
    w, h = BACKGROUND_SIZE
    img = art.backdrop(w, h, seed=3141, glow=(0.5, 0.45))
    o = MAIN_OFFSET
    emblem = art.emblem(72)
    ex, ey = to_picture(o, 256 - 36, 86)
    img.paste(emblem, (ex, ey), emblem)
    cx, cy = to_picture(o, 256, 180)
    img = art.draw_text(img, "GANTROVA", art.font(art.SANS_BOLD, 20), (cx, cy), spacing=6,
                        shadow=(art.NAVY_DEEP, 2, 1))
    x0, y0, x1, y1 = box_to_picture(o, LOADING_BAND)
    art.fill_gradient_rect(img, (0, y0, w, y1 + 2),
                           [(0.0, art.NAVY_DEEP), (0.5, (0x0D, 0x2B, 0x9A)), (1.0, art.NAVY_DEEP)])
    draw = ImageDraw.Draw(img)
    draw.line([(0, y0), (w, y0)], fill=art.BLUE_LIGHT)
    draw.line([(0, y1 + 1), (w, y1 + 1)], fill=art.BLUE_LIGHT)
    # a row of dots under the band, brightening towards the right
    ov = art.Overlay(img.size)
    for i in range(7):
        dx, dy = to_picture(o, 256 - 60 + 20 * i, 290)
        alpha = 90 + 25 * i
        ov.ellipse((dx - 4, dy - 4, dx + 4, dy + 4), fill=art.BLUE_PALE + (alpha,))
    return ov.apply(img)


def loading_caption(background, word):
    img = crop_at(background, MAIN_OFFSET, LOADING_CAPTION_AT, LOADING_CAPTION_SIZE)
    w, h = LOADING_CAPTION_SIZE
    return art.draw_text(img, word, art.font(art.SANS_BOLD, 30), (w / 2.0, h / 2.0), spacing=2,
                         glow=(art.BLUE_LIGHT, 4), shadow=(art.NAVY_DEEP, 2, 1))


# ------------------------------------------------------------------ splash, thumbnail

def splash():
    w, h = BACKGROUND_SIZE
    img = art.backdrop(w, h, seed=4141, glow=(0.48, 0.36),
                       stops=[(0.0, art.NAVY_DEEP), (0.45, art.MENU_BLUE), (1.0, art.NAVY)])
    emblem = art.emblem(132)
    img = art.soft_shadow(img, (190, 96, 322, 228), 28, 6, 6, 170)
    img.paste(emblem, (190, 96), emblem)
    img = art.draw_text(img, "GANTROVA", art.font(art.SANS_BOLD, 48), (256, 278), spacing=8,
                        glow=(art.BLUE_LIGHT, 6), shadow=(art.NAVY_DEEP, 3, 2))
    ov = art.Overlay(img.size)
    ov.line([(96, 318), (416, 318)], fill=art.BLUE_PALE + (200,), width=1.5)
    ov.ellipse((252, 314, 260, 322), fill=art.WHITE + (255,))
    img = ov.apply(img)
    img = art.draw_text(img, VERSION, art.font(art.SANS_BOLD, 20), (256, 348), spacing=3,
                        fill=art.BLUE_PALE, shadow=(art.NAVY_DEEP, 2, 1))
    return img


def default_thumb():
    """No picture: a picture symbol crossed out, without words, so it reads the same in every
    language."""
    w, h = THUMB_SIZE
    img = art.vertical_gradient(w, h, [(0.0, (0x3C, 0xD6, 0xCB)), (0.55, art.TURQUOISE),
                                       (1.0, art.TURQUOISE_DARK)])
    ov = art.Overlay((w, h))
    # a picture symbol centred in the box: frame, hills and a sun
    ov.rounded_rect((29, 46, 101, 100), 6, outline=(255, 255, 255, 150), width=3)
    ov.polygon([(35, 95), (56, 69), (69, 83), (78, 74), (95, 95)], fill=(255, 255, 255, 120))
    ov.ellipse((76, 54, 89, 67), fill=(255, 255, 255, 150))
    # a diagonal stroke: there is no picture
    ov.line([(22, 109), (108, 37)], fill=(0x0A, 0x5E, 0x66, 180), width=4)
    return ov.apply(img)


# ----------------------------------------------------------------------------- output

def jpeg_bytes(img):
    out = io.BytesIO()
    img.convert("RGB").save(out, "JPEG", quality=JPEG_QUALITY, subsampling=0, optimize=True,
                            progressive=False)
    return out.getvalue()


def frame_header(data):
    """Walks the marker segments up to the first frame header: (marker, height, width,
    components)."""
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    pos = 2
    while pos + 4 <= len(data):
        assert data[pos] == 0xFF, "marker expected at %d" % pos
        marker = data[pos + 1]
        length = (data[pos + 2] << 8) | data[pos + 3]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height = (data[pos + 5] << 8) | data[pos + 6]
            width = (data[pos + 7] << 8) | data[pos + 8]
            return marker, height, width, data[pos + 9]
        pos += 2 + length
    raise AssertionError("no frame header")


def check_jpeg(data, size):
    marker, height, width, components = frame_header(data)
    assert marker == 0xC0, "not baseline (SOF%d)" % (marker - 0xC0)
    assert (width, height) == size and components == 3
    decoded = Image.open(io.BytesIO(data))
    assert decoded.size == size, (decoded.size, size)
    assert decoded.mode == "RGB" and len(decoded.getbands()) == 3


def build_all():
    main = main_background()
    about = about_background()
    loading = loading_background()
    return [
        ("splash.jpg", splash(), BACKGROUND_SIZE),
        ("main_background.jpg", main, BACKGROUND_SIZE),
        ("legend_left_es.jpg", legend(main, LEGEND_LEFT_AT, "Créditos"), LEGEND_SIZE),
        ("legend_left_en.jpg", legend(main, LEGEND_LEFT_AT, "Credits"), LEGEND_SIZE),
        ("legend_right_es.jpg", legend(main, LEGEND_RIGHT_AT, "Ejecutar"), LEGEND_SIZE),
        ("legend_right_en.jpg", legend(main, LEGEND_RIGHT_AT, "Run"), LEGEND_SIZE),
        ("about_background.jpg", about, BACKGROUND_SIZE),
        ("loading_background.jpg", loading, BACKGROUND_SIZE),
        ("loading_caption_es.jpg", loading_caption(loading, "Cargando..."), LOADING_CAPTION_SIZE),
        ("loading_caption_en.jpg", loading_caption(loading, "Loading..."), LOADING_CAPTION_SIZE),
        ("about_header_es.jpg", about_header(about, "CRÉDITOS"), ABOUT_HEADER_SIZE),
        ("about_header_en.jpg", about_header(about, "CREDITS"), ABOUT_HEADER_SIZE),
        ("default_thumb.jpg", default_thumb(), THUMB_SIZE),
    ]


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, img, size in build_all():
        assert img.size == size, (name, img.size, size)
        data = jpeg_bytes(img)
        check_jpeg(data, size)
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)
        print("resources/pictures/%s: %dx%d, %d bytes, sha256 %s"
              % (name, size[0], size[1], len(data), hashlib.sha256(data).hexdigest()[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
