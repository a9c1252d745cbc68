#!/usr/bin/python3
"""Writes the demo disc's menu file, installation list, thumbnails and tour script.

Output: demo/disc/GANTROVA.XML, demo/disc/INSTALL.CNF, demo/disc/README.TXT,
demo/disc/THUMBS/*.JPG (130 x 155) and demo/tour.input. Rerunning gives the same bytes.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DISC = os.path.join(TOP, "demo", "disc")
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# (name, program path, thumbnail file or None, colours, glyph, description lines)
ITEMS = [
    ("Gantrova Demo", "cdrom0:\\APPS\\DEMO.ELF;1", "DEMO", ((24, 73, 218), (90, 170, 255)), "G",
     ["Our own demo program. It opens a window that",
      "shows the arguments it received and the boot",
      "method that started it. Any key or button quits."]),
    ("Hello Script", "cdrom0:\\APPS\\HELLO.SH;1", "HELLO", ((20, 110, 70), (120, 220, 150)), "#!",
     ["A shell script with its execute bit: it runs",
      "natively and writes a greeting to the log."]),
    ("Boot Method 1", "cdrom0:\\APPS\\DEMO.ELF;1", "M1", ((110, 60, 20), (240, 170, 90)), "1",
     ["The menu's first boot method (MODE v1.02): the",
      "resident loader takes over and starts the program."]),
    ("Demo From Card", "mc0:/GANTROVA/DEMO.ELF", "CARD", ((120, 40, 160), (230, 140, 255)), "MC",
     ["The demo program again, started from the",
      "memory card, where the installation list of",
      "this disc copies it at every start."]),
    ("Arguments", "cdrom0:\\APPS\\DEMO.ELF;1", "ARGS", ((200, 90, 20), (255, 190, 90)), "a[]",
     ["Runs the demo program: press CIRCLE first to",
      "pick a boot method and compare what it receives."]),
    ("Boot Method 2", "cdrom0:\\APPS\\DEMO.ELF;1", "M2", ((30, 120, 160), (110, 210, 240)), "2",
     ["Press CIRCLE once (MODE v1.33), then CROSS:",
      "the menu process becomes the program."]),
    ("Boot Method 3", "cdrom0:\\APPS\\DEMO.ELF;1", "M3", ((150, 30, 60), (250, 120, 150)), "3",
     ["Press CIRCLE twice (MODE v1.41), then CROSS:",
      "the program runs while the menu waits."]),
    ("Page Two", "cdrom0:\\APPS\\DEMO.ELF;1", "PAGE2", ((60, 60, 60), (180, 180, 180)), "R1",
     ["The second page starts here. L1 goes back."]),
    ("Music Check", "cdrom0:\\APPS\\DEMO.ELF;1", "MUSIC", ((20, 90, 140), (80, 200, 200)), "♪",
     ["TRIANGLE mutes the song, L2 and R2 change its",
      "volume in steps of 1000."]),
    ("Credits", "cdrom0:\\APPS\\DEMO.ELF;1", "INFO", ((90, 70, 20), (230, 200, 90)), "i",
     ["SELECT shows the credits screen and back; the",
      "selection and the ticker are kept."]),
    ("No Thumbnail", "cdrom0:\\APPS\\DEMO.ELF;1", None, None, None,
     ["An item without a picture gets the default",
      "thumbnail."]),
    ("Last Item", "cdrom0:\\APPS\\DEMO.ELF;1", "LAST", ((40, 140, 40), (170, 240, 120)), "12",
     ["The twelfth item: the last place of page two."]),
]


def thumbnail(colours, glyph, name):
    top, bottom = colours
    image = Image.new("RGB", (130, 155))
    pixels = image.load()
    for y in range(155):
        t = y / 154
        for x in range(130):
            shade = 0.05 * math.sin((x + y) / 9.0)
            pixels[x, y] = tuple(
                max(0, min(255, int(top[i] * (1 - t) + bottom[i] * t + 255 * shade)))
                for i in range(3))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((12, 14, 117, 112), radius=14, outline=(255, 255, 255), width=3)
    size = 54 if len(glyph) <= 2 else 38
    font = ImageFont.truetype(FONT_BOLD, size)
    box = draw.textbbox((0, 0), glyph, font=font)
    draw.text((65 - (box[0] + box[2]) / 2, 63 - (box[1] + box[3]) / 2), glyph, font=font,
              fill=(255, 255, 255))
    for points in range(13, 7, -1):
        label = ImageFont.truetype(FONT_BOLD, points)
        box = draw.textbbox((0, 0), name, font=label)
        if box[2] - box[0] <= 118:
            break
    draw.text((65 - (box[0] + box[2]) / 2, 126), name, font=label, fill=(255, 255, 255))
    return image


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def main():
    os.makedirs(os.path.join(DISC, "THUMBS"), exist_ok=True)
    lines = ['<?xml version="1.0" encoding="ISO-8859-1"?>', "<gantrova>",
             "<!-- The demo disc's menu: one tag a line, each value on the next line. -->"]
    for name, path, thumb, colours, glyph, description in ITEMS:
        lines += ["  <item>", "    <name>", "    " + name, "    <path>", "    " + path]
        lines.append("    <description>")
        lines += ["    " + text for text in description]
        lines.append("    </description>")
        if thumb:
            lines += ["    <image>", "    cdrom0:\\THUMBS\\%s.JPG;1" % thumb]
            if colours:
                thumbnail(colours, glyph, name.upper()[:16]).save(
                    os.path.join(DISC, "THUMBS", thumb + ".JPG"), quality=90, optimize=False)
        else:
            lines += ["    <image>", "    cdrom0:\\THUMBS\\NONE.JPG;1"]
        lines.append("  </item>")
    lines.append("</gantrova>")
    with open(os.path.join(DISC, "GANTROVA.XML"), "wb") as out:
        out.write(crlf(lines))
    with open(os.path.join(DISC, "INSTALL.CNF"), "wb") as out:
        out.write(crlf(["cdrom0:\\README.TXT;1 mc0:/GANTROVA/README.TXT",
                        "cdrom0:\\APPS\\DEMO.ELF;1 mc0:/GANTROVA/DEMO.ELF", ""]))
    with open(os.path.join(DISC, "README.TXT"), "wb") as out:
        out.write(crlf(["Gantrova demo disc.",
                        "GANTROVA.XML is the menu; INSTALL.CNF lists what is copied to the card."]))
    with open(os.path.join(TOP, "demo", "tour.input"), "w") as out:
        out.write("# A short tour of the demo menu, in virtual milliseconds.\n"
                  "# Each line holds the buttons that are down from that time on.\n"
                  "4000 RIGHT\n4100 -\n4600 DOWN\n4700 -\n5200 LEFT\n5300 -\n"
                  "6000 SELECT\n6100 -\n7000 SELECT\n7100 -\n7600 UP\n7700 -\n")


if __name__ == "__main__":
    main()
