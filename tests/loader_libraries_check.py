#!/usr/bin/python3
"""Checks that the resident loader needs no library it never uses: reads the dynamic section
(readelf -d) of the built loader and fails naming any NEEDED entry of SDL, libopenmpt, libpng,
zlib or libjpeg.

    loader_libraries_check.py LOADER"""
import subprocess
import sys

FORBIDDEN = ("libSDL", "libopenmpt", "libpng", "libz.", "libjpeg")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    result = subprocess.run(["readelf", "-d", sys.argv[1]], capture_output=True, text=True)
    if result.returncode != 0:
        print(f"readelf failed on {sys.argv[1]}: {result.stderr.strip()}")
        return 1
    needed = [line.split("[", 1)[1].rstrip("]") for line in result.stdout.splitlines()
              if "(NEEDED)" in line and "[" in line]
    if not needed:
        print(f"{sys.argv[1]}: no NEEDED entries found; not a dynamic executable?")
        return 1
    print("loader needs:", " ".join(needed))
    wrong = [name for name in needed if name.startswith(FORBIDDEN)]
    for name in wrong:
        print(f"{sys.argv[1]}: links {name}, which the loader never uses")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
