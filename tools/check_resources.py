#!/usr/bin/python3
"""Checks the committed resources under resources/ against the rules their generators enforce,
without regenerating anything: picture sizes and kind, PCX palettes and rows, font layouts and the
two fixed 8x8 glyphs, the song's layout and length, the icon model, the module image and the about
texts. Prints one line per file and exits non-zero on the first failure."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_preview  # noqa: E402
import make_about  # noqa: E402
import make_fonts  # noqa: E402
import make_irx  # noqa: E402
import make_pcx  # noqa: E402
import make_pictures  # noqa: E402
import make_song  # noqa: E402

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")

PICTURES = {
    "splash.jpg": make_pictures.BACKGROUND_SIZE,
    "main_background.jpg": make_pictures.BACKGROUND_SIZE,
    "about_background.jpg": make_pictures.BACKGROUND_SIZE,
    "loading_background.jpg": make_pictures.BACKGROUND_SIZE,
    "legend_left_es.jpg": make_pictures.LEGEND_SIZE,
    "legend_left_en.jpg": make_pictures.LEGEND_SIZE,
    "legend_right_es.jpg": make_pictures.LEGEND_SIZE,
    "legend_right_en.jpg": make_pictures.LEGEND_SIZE,
    "loading_caption_es.jpg": make_pictures.LOADING_CAPTION_SIZE,
    "loading_caption_en.jpg": make_pictures.LOADING_CAPTION_SIZE,
    "about_header_es.jpg": make_pictures.ABOUT_HEADER_SIZE,
    "about_header_en.jpg": make_pictures.ABOUT_HEADER_SIZE,
    "default_thumb.jpg": make_pictures.THUMB_SIZE,
}


def read(*parts):
    with open(os.path.join(RES, *parts), "rb") as f:
        return f.read()


def main():
    for name, size in sorted(PICTURES.items()):
        make_pictures.check_jpeg(read("pictures", name), size)
        print("ok  pictures/%s %dx%d" % (name, size[0], size[1]))
    for name, _, _, _, colours in make_pcx.ARROWS:
        data = read("pcx", name)
        width, height, rows, palette, far = make_pcx.decode_like_the_menu(data)
        assert (width, height) == make_pcx.SIZE and far == width and len(palette) == colours
        assert max(max(row) for row in rows) < colours
        print("ok  pcx/%s %d colours" % (name, colours))
    make_fonts.check_8x8(read("fonts", "font8x8.bin"))
    make_fonts.check_16x16(read("fonts", "font16x16.bin"))
    print("ok  fonts/font8x8.bin fonts/font16x16.bin")
    song = read("music", "song.mod")
    seconds = make_song.check(song, make_song.instruments())
    print("ok  music/song.mod %.1f s" % seconds)
    make_irx.check(read("music", "amigamod.irx"))
    print("ok  music/amigamod.irx")
    icon = icon_preview.parse(read("card", "gantrova.icn"))
    assert icon["shapes"] == 1 and icon["texture_type"] == 0x07
    print("ok  card/gantrova.icn %d vertices" % icon["vertex_count"])
    for name, newlines in (("about_en.txt", 38), ("about_es.txt", 40)):
        text = read("text", name)
        make_about.render(text.decode("ascii").split("\n")[:-1], newlines)
        print("ok  text/%s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
