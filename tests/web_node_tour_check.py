#!/usr/bin/python3
"""Runs the demo tour headless with the PC program and with the browser flavour's node program
(build-web/gantrova-node.js, made by scripts/web.sh) and checks that both give the same bytes:
every frame, standard output and error, the WAV, the screenshot and the card. Skipped (status
77) when there is no web build or no node.

    web_node_tour_check.py GANTROVA WEB_BUILD DEMO_DISC TOUR_INPUT SCRATCH_DIR"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from inline_iop_tour_check import UNTIL_MS, differences  # noqa: E402

SKIPPED = 77


def run_tour(command, disc, tour, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # Paths relative to the run's folder, so that what the runs print is comparable.
    with open(os.path.join(folder, "log.txt"), "wb") as out, open(os.path.join(folder, "err.txt"), "wb") as err:
        result = subprocess.run(command + ["--headless", "--disc", disc, "--card", "card", "--input", tour,
                                           "--until", UNTIL_MS, "--frames", "frames", "--audio-out", "tour.wav",
                                           "--screenshot", "end.png"],
                                cwd=folder, stdout=out, stderr=err)
    return result.returncode


def main():
    if len(sys.argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, web_build, disc, tour, scratch = (os.path.abspath(argument) for argument in sys.argv[1:])
    node_program = os.path.join(web_build, "gantrova-node.js")
    node = shutil.which("node")
    if not os.path.isfile(node_program) or not node:
        print(f"skipped: no {node_program} (scripts/web.sh builds it)" if node else "skipped: no node")
        return SKIPPED
    native, web = os.path.join(scratch, "native"), os.path.join(scratch, "web")
    statuses = (run_tour([program], disc, tour, native), run_tour([node, node_program], disc, tour, web))
    if statuses != (0, 0):
        print(f"the tours ended with statuses {statuses} (native, node), not 0")
        with open(os.path.join(web, "err.txt"), errors="replace") as err:
            print(err.read()[-2000:])
        return 1
    frames = len(os.listdir(os.path.join(native, "frames")))
    if frames == 0 or os.path.getsize(os.path.join(native, "tour.wav")) <= 44:
        print("the tour presented no frame or played no sound: nothing was compared")
        return 1
    found = differences(native, web)
    for path in found:
        print(f"{path}: differs between the PC program's tour and the node program's")
    if not found:
        print(f"the same {frames} frames, logs, WAV, screenshot and card from the PC program and under node")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
