#!/usr/bin/python3
"""Checks the platform boundary: system code (src/app, menu, ui, handoff, loader, install, pad,
music, state) and the contract headers in src/platform/ include no SDL, POSIX or libopenmpt header
and nothing from the PC back end (platform/pc/) or the PC program (host/); and the system folders
stay acyclic: app -> subsystems -> state -> platform (no subsystem includes app/, state includes
only platform/). Prints FILE:LINE: for each
include that crosses it and exits 1; exits 0 when there is none.

    boundary_check.py SRC_DIR      checks that tree
    boundary_check.py --self-test  shows that planted includes are found, by file and line"""
import os
import re
import sys
import tempfile

SYSTEM_DIRS = ["app", "menu", "ui", "handoff", "loader", "install", "pad", "music", "state"]
# The folders' layers, top to bottom: app -> subsystems -> state -> platform. A folder includes
# only its own layer's or lower layers' headers; state includes nothing but the contract headers.
SUBSYSTEM_DIRS = ["menu", "ui", "handoff", "loader", "install", "pad", "music"]
STATE_MAY_INCLUDE = ("platform/",)
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# POSIX and Linux headers that are not part of the C or C++ standard library.
POSIX_HEADERS = {
    "unistd.h", "fcntl.h", "dirent.h", "strings.h", "pthread.h", "dlfcn.h", "poll.h",
    "termios.h", "spawn.h", "sched.h", "semaphore.h", "pwd.h", "grp.h", "glob.h", "fnmatch.h",
    "libgen.h", "syslog.h", "utime.h", "aio.h", "mqueue.h", "netdb.h", "ifaddrs.h", "wordexp.h",
}
POSIX_PREFIXES = ("sys/", "linux/", "netinet/", "arpa/", "net/", "asm/", "bits/")


def crossing(name):
    """Why including `name` crosses the boundary, or None when it may be included."""
    base = name.split("/")[-1]
    if name.startswith("SDL") or base.startswith("SDL"):
        return "SDL"
    if name.startswith("libopenmpt/") or base.startswith("libopenmpt"):
        return "libopenmpt"
    if name in POSIX_HEADERS or name.startswith(POSIX_PREFIXES):
        return "POSIX"
    if name.startswith("platform/pc/") or "/pc/" in name:
        return "the PC back end"
    if name.startswith("host/"):
        return "the PC program"
    return None


def layer_crossing(folder, name):
    """Why a file of system folder `folder` may not include `name` (a quoted include), or None."""
    top = name.split("/")[0] if "/" in name else None
    if top is None:
        return None
    if folder in SUBSYSTEM_DIRS and top == "app":
        return "a subsystem includes the app layer above it"
    if folder == "state" and top != "state" and not name.startswith(STATE_MAY_INCLUDE):
        return "the state layer includes only the contract headers in platform/"
    return None


def files_to_check(src):
    for folder in SYSTEM_DIRS:
        top = os.path.join(src, folder)
        for root, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(root, name)
    platform = os.path.join(src, "platform")
    if os.path.isdir(platform):
        for name in sorted(os.listdir(platform)):
            if name.endswith((".h", ".hpp")):
                yield os.path.join(platform, name)


def check(src):
    """The FILE:LINE: messages for every crossing include under src."""
    problems = []
    for path in files_to_check(src):
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                reason = crossing(match.group(2))
                if not reason and match.group(1) == '"':
                    relative = os.path.relpath(path, src).split(os.sep)
                    if relative[0] in SYSTEM_DIRS:
                        layered = layer_crossing(relative[0], match.group(2))
                        if layered:
                            shown = os.path.relpath(path, os.path.dirname(os.path.normpath(src)))
                            problems.append(f"{shown}:{number}: includes \"{match.group(2)}\": {layered}")
                        continue
                if reason:
                    shown = os.path.relpath(path, os.path.dirname(os.path.normpath(src)))
                    opening, name = match.group(1), match.group(2)
                    closing = ">" if opening == "<" else '"'
                    problems.append(f"{shown}:{number}: includes {opening}{name}{closing}:"
                                    f" {reason} is outside the system code's boundary")
    return problems


def self_test():
    # A small tree: one clean file per kind, then planted includes at known lines.
    planted = {
        "src/ui/a.cpp": ['#include "ui/draw.h"', "#include <SDL.h>"],
        "src/app/b.h": ["#pragma once", "#include <cstdint>", "  #  include <unistd.h>"],
        "src/music/c.cpp": ['#include "platform/pc/iop/iop_host.h"'],
        "src/loader/d.cpp": ['#include "platform/pc/run/run.h"'],
        "src/install/e.cpp": ["#include <sys/stat.h>"],
        "src/handoff/f.cpp": ["#include <libopenmpt/libopenmpt.h>"],
        "src/platform/g.h": ["#include <SDL2/SDL_audio.h>"],
        "src/menu/clean.cpp": ['#include "platform/fileio.h"', "#include <vector>", "#include <cstdio>"],
        "src/platform/pc/gfx/ok.cpp": ["#include <SDL.h>"],
        "src/host/ok.cpp": ["#include <unistd.h>"],
        "src/ui/h.cpp": ['#include "state/gantrova_state.h"', '#include "app/pictures.h"'],
        "src/state/i.h": ["#pragma once", '#include "platform/iop.h"', '#include "ui/draw.h"'],
        "src/app/ok.cpp": ['#include "ui/draw.h"', '#include "state/gantrova_state.h"'],
    }
    expected = {"src/ui/a.cpp:2:", "src/app/b.h:3:", "src/music/c.cpp:1:", "src/loader/d.cpp:1:",
                "src/install/e.cpp:1:", "src/handoff/f.cpp:1:", "src/platform/g.h:1:",
                "src/ui/h.cpp:2:", "src/state/i.h:3:"}
    with tempfile.TemporaryDirectory() as top:
        for relative, lines in planted.items():
            path = os.path.join(top, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write("\n".join(lines) + "\n")
        found = check(os.path.join(top, "src"))
        places = {problem.split(" ")[0] for problem in found}
        if places != expected:
            print("self-test: expected", sorted(expected), "found", sorted(places))
            return 1
        for relative in ("src/ui/a.cpp", "src/app/b.h", "src/music/c.cpp", "src/loader/d.cpp",
                         "src/install/e.cpp", "src/handoff/f.cpp", "src/platform/g.h",
                         "src/ui/h.cpp", "src/state/i.h"):
            os.remove(os.path.join(top, relative))
        if check(os.path.join(top, "src")):
            print("self-test: a clean tree was refused")
            return 1
    print("self-test: every planted include found by file and line; the clean tree passes")
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("boundary: system code and contract headers include nothing from the PC side;"
          " the folders are layered app -> subsystems -> state -> platform")
    return 0


if __name__ == "__main__":
    sys.exit(main())
