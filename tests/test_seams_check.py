#!/usr/bin/python3
"""Checks that the variables of the tests' seams are read only by the testing program: none
of their names is anywhere in the program's file, and each is in the testing program's (so
that the check itself can see them).

    test_seams_check.py GANTROVA GANTROVA_TESTING"""
import sys

SEAM_VARIABLES = (b"GANTROVA_FAIL_MODULES", b"GANTROVA_WINDOW_PICTURE", b"GANTROVA_WATCH_PAUSE_MS",
                  b"GANTROVA_MENU_STOP_AT_WRITE", b"GANTROVA_CARD_WRITE_FAULT", b"GANTROVA_CARD_LOCK_CLOCK",
                  b"GANTROVA_IOP_INLINE",
                  b"GANTROVA_END_GRACE_MS", b"GANTROVA_GUARD_BUTTONS", b"GANTROVA_END_CHORD_MS",
                  b"GANTROVA_WATCH_LOOK_MS", b"GANTROVA_STEPPED_WALL_CLOCK")


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as shipped_file, open(sys.argv[2], "rb") as testing_file:
        shipped, testing = shipped_file.read(), testing_file.read()
    failed = False
    for name in SEAM_VARIABLES:
        if name in shipped:
            print(f"{sys.argv[1]}: holds {name.decode()}, a variable only the tests may set")
            failed = True
        if name not in testing:
            print(f"{sys.argv[2]}: does not hold {name.decode()}: the check cannot see the seams")
            failed = True
    if not failed:
        print("the seams' variables are only in", sys.argv[2])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
