"""Shared drawing helpers for the picture and PCX generators: the palette around the menu's blue,
the textured backdrop, anti-aliased shapes and text. Everything is deterministic (fixed seeds, no
clock), so the generators reproduce their files byte for byte."""
import math
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
SANS_BOLD = DEJAVU + "DejaVuSans-Bold.ttf"
SANS = DEJAVU + "DejaVuSans.ttf"
SANS_CONDENSED_BOLD = DEJAVU + "DejaVuSansCondensed-Bold.ttf"

# The menu's own colours (its PackedColor values are 0x00BBGGRR; these are R, G, B).
MENU_BLUE = (0x18, 0x49, 0xDA)       # screen clears, ticker box, about text box
NAME_BLUE = (0x22, 0x1E, 0xD3)       # box behind item names
MENU_ORANGE = (0xCA, 0x66, 0x0D)     # message boxes
WHITE = (0xFF, 0xFF, 0xFF)

# Our palette around that blue.
NAVY_DEEP = (0x06, 0x14, 0x52)
NAVY = (0x0B, 0x23, 0x84)
BLUE_DARK = (0x10, 0x35, 0xB2)
BLUE_LIGHT = (0x5C, 0x94, 0xFF)
BLUE_PALE = (0xA9, 0xCC, 0xFF)
CROSS_BLUE = (0x8C, 0xC4, 0xFF)
TURQUOISE = (0x1F, 0xB8, 0xB0)
TURQUOISE_DARK = (0x0E, 0x80, 0x8A)

SUPERSAMPLE = 4


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def gradient_color(stops, t):
    """stops: [(position 0..1, colour), ...] in order."""
    t = min(max(t, 0.0), 1.0)
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return lerp(c0, c1, 0.0 if p1 == p0 else (t - p0) / (p1 - p0))
    return stops[-1][1]


def backdrop(width, height, seed, glow=(0.5, 0.35), stops=None):
    """The blue textured backdrop: a vertical gradient through the menu's blue, a soft glow,
    a fine diagonal weave and a little noise."""
    if stops is None:
        stops = [(0.0, NAVY), (0.38, MENU_BLUE), (1.0, BLUE_DARK)]
    rng = random.Random(seed)
    gx, gy = glow[0] * width, glow[1] * height
    radius = 0.75 * max(width, height)
    rows = [gradient_color(stops, y / (height - 1)) for y in range(height)]
    pixels = []
    for y in range(height):
        base = rows[y]
        for x in range(width):
            d = math.hypot(x - gx, y - gy) / radius
            light = 22.0 * max(0.0, 1.0 - d) ** 2
            weave = 5.0 if (x + y) % 6 == 0 else (2.0 if (x - y) % 6 == 0 else 0.0)
            light += weave + 3.0 * math.sin(x * 0.043 + y * 0.017) + rng.uniform(-2.0, 2.0)
            pixels.append((clamp(base[0] + light * 0.5), clamp(base[1] + light * 0.8),
                           clamp(base[2] + light)))
    img = Image.new("RGB", (width, height))
    img.putdata(pixels)
    return img


def clamp(v):
    return max(0, min(255, int(round(v))))


def vertical_gradient(width, height, stops):
    img = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(img)
    for y in range(height):
        draw.line([(0, y), (width - 1, y)], fill=gradient_color(stops, y / max(1, height - 1)))
    return img


def fill_gradient_rect(img, box, stops):
    """Fills box (x0, y0, x1, y1), x1/y1 exclusive, with a vertical gradient."""
    x0, y0, x1, y1 = box
    img.paste(vertical_gradient(x1 - x0, y1 - y0, stops), (x0, y0))


class Overlay:
    """Anti-aliased shapes: drawn four times larger on a transparent layer, then reduced and
    laid over the picture."""

    def __init__(self, size):
        self.size = size
        self.layer = Image.new("RGBA", (size[0] * SUPERSAMPLE, size[1] * SUPERSAMPLE), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.layer)

    @staticmethod
    def s(values):
        if values and isinstance(values[0], tuple):
            return [(x * SUPERSAMPLE, y * SUPERSAMPLE) for x, y in values]
        return [v * SUPERSAMPLE for v in values]

    def rounded_rect(self, box, radius, fill=None, outline=None, width=1):
        self.draw.rounded_rectangle(self.s(box), radius * SUPERSAMPLE, fill=fill, outline=outline,
                                    width=int(width * SUPERSAMPLE))

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.draw.ellipse(self.s(box), fill=fill, outline=outline, width=int(width * SUPERSAMPLE))

    def line(self, points, fill, width=1):
        self.draw.line(self.s(points), fill=fill, width=int(width * SUPERSAMPLE))

    def polygon(self, points, fill):
        self.draw.polygon(self.s(points), fill=fill)

    def apply(self, img):
        small = self.layer.resize(self.size, Image.LANCZOS)
        base = img.convert("RGBA")
        base.alpha_composite(small)
        return base.convert("RGB")


def font(path, size):
    return ImageFont.truetype(path, size)


def text_size(text, face, spacing=0):
    """Width of the ink run and the font's ascent/descent box for text set with extra letter
    spacing."""
    width = 0
    for i, ch in enumerate(text):
        width += face.getlength(ch) + (spacing if i < len(text) - 1 else 0)
    return width


def draw_text(img, text, face, center, fill=WHITE, spacing=0, shadow=None, glow=None):
    """Draws text centred on center (x, y): x is the middle of the advance box, y the middle of
    the capital height. shadow = (colour, offset, blur); glow = (colour, blur)."""
    width = text_size(text, face, spacing)
    cap_top, cap_bottom = face.getbbox("H", anchor="ls")[1], 0
    x = center[0] - width / 2.0
    baseline = center[1] - (cap_top + cap_bottom) / 2.0

    def mask_for(dx, dy):
        mask = Image.new("L", img.size, 0)
        d = ImageDraw.Draw(mask)
        pen = x + dx
        for ch in text:
            d.text((pen, baseline + dy), ch, font=face, fill=255, anchor="ls")
            pen += face.getlength(ch) + spacing
        return mask

    if glow is not None:
        mask = mask_for(0, 0).filter(ImageFilter.GaussianBlur(glow[1]))
        img = Image.composite(Image.new("RGB", img.size, glow[0]), img, mask)
    if shadow is not None:
        colour, offset, blur = shadow
        mask = mask_for(offset, offset)
        if blur:
            mask = mask.filter(ImageFilter.GaussianBlur(blur))
        img = Image.composite(Image.new("RGB", img.size, colour), img, mask)
    img = Image.composite(Image.new("RGB", img.size, fill), img, mask_for(0, 0))
    return img


def soft_shadow(img, box, radius, offset, blur, strength):
    """Darkens a blurred copy of a rounded box under where a panel will be drawn."""
    mask = Image.new("L", img.size, 0)
    x0, y0, x1, y1 = box
    ImageDraw.Draw(mask).rounded_rectangle((x0 + offset, y0 + offset, x1 + offset, y1 + offset),
                                           radius, fill=strength)
    mask = mask.filter(ImageFilter.GaussianBlur(blur))
    return Image.composite(Image.new("RGB", img.size, NAVY_DEEP), img, mask)


def emblem(size):
    """The Gantrova emblem: a rounded tile in the menu's blues with a white G. RGBA, size x size."""
    ov = Overlay((size, size))
    r = size * 0.22
    ov.rounded_rect((0, 0, size - 1, size - 1), r, fill=NAVY_DEEP + (255,))
    ov.rounded_rect((size * 0.04, size * 0.04, size * 0.96 - 1, size * 0.96 - 1), r * 0.85,
                    fill=BLUE_LIGHT + (255,))
    ov.rounded_rect((size * 0.08, size * 0.08, size * 0.92 - 1, size * 0.92 - 1), r * 0.7,
                    fill=MENU_BLUE + (255,))
    layer = ov.layer.resize((size, size), Image.LANCZOS)
    # a light sheen over the upper half
    sheen = vertical_gradient(size, size, [(0.0, BLUE_PALE), (0.55, MENU_BLUE), (1.0, NAVY)])
    inner = Image.new("L", (size, size), 0)
    inset = int(size * 0.08)
    ImageDraw.Draw(inner).rounded_rectangle((inset, inset, size - 1 - inset, size - 1 - inset),
                                            int(r * 0.7), fill=150)
    rgb = Image.composite(sheen, layer.convert("RGB"), inner)
    face = font(SANS_BOLD, int(size * 0.72))
    rgb = draw_text(rgb, "G", face, (size / 2.0, size / 2.0), fill=WHITE,
                    shadow=(NAVY_DEEP, max(1, size // 40), size / 60.0))
    out = rgb.convert("RGBA")
    out.putalpha(layer.getchannel("A"))
    return out
