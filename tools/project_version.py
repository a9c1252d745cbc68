#!/usr/bin/python3
"""The program's version as CMakeLists.txt states it (project(gantrova VERSION x.y)): the one place
it is written, read by the generators that draw or print it."""
import os
import re

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(gantrova VERSION ([0-9.]+)", f.read(), re.MULTILINE)
    if not found:
        raise SystemExit("CMakeLists.txt: no project(gantrova VERSION ...) line")
    return found.group(1)


VERSION = project_version()
