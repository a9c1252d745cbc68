#!/usr/bin/python3
"""Writes resources/desktop/gantrova.png: the 256x256 desktop icon (hicolor theme), the same
emblem the menu and the card icon carry."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gantrova_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "desktop", "gantrova.png")
ICON_SIZE = 256


def main():
    icon = art.emblem(ICON_SIZE)
    assert icon.size == (ICON_SIZE, ICON_SIZE) and icon.mode == "RGBA"
    # no time or text chunks, so a rerun gives the same bytes
    icon.save(OUT, "PNG", optimize=True)
    print("%s: %dx%d" % (os.path.relpath(OUT, os.path.join(HERE, "..")), ICON_SIZE, ICON_SIZE))


if __name__ == "__main__":
    main()
