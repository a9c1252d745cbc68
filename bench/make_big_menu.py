#!/usr/bin/python3
"""Writes a disc directory whose menu file holds COUNT items (about 140 bytes each), for
timing how long the menu takes to load: make_big_menu.py DIRECTORY COUNT.

Then: /usr/bin/time build/gantrova --headless --disc DIRECTORY --card CARD --until 4000
"""
import os
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_big_menu.py DIRECTORY COUNT")
    directory, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "GANTROVA.XML"), "w", encoding="latin-1", newline="\n") as out:
        out.write('<?xml version="1.0" encoding="ISO-8859-1"?>\n<gantrova>\n')
        for n in range(count):
            out.write("  <item>\n    <name>\n    Program %06d\n    <path>\n"
                      "    cdrom0:\\APPS\\P%06d.ELF;1\n    <description>\n"
                      "    Item %d of a long menu.\n    </description>\n  </item>\n" % (n, n, n))
        out.write("</gantrova>\n")


if __name__ == "__main__":
    main()
