#!/usr/bin/python3
"""Runs the demo tour headless twice, once with the IOP on its threads and once served inline
(as a platform without threads runs it), and checks that both give the same bytes: every
frame, standard output and error, the WAV, the screenshot and the card.

    inline_iop_tour_check.py GANTROVA_TESTING DEMO_DISC TOUR_INPUT SCRATCH_DIR"""
import filecmp
import os
import shutil
import subprocess
import sys

UNTIL_MS = "20000"


def run_tour(program, disc, tour, folder, inline):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    environment = dict(os.environ)
    environment.pop("GANTROVA_IOP_INLINE", None)
    if inline:
        environment["GANTROVA_IOP_INLINE"] = "1"
    # Paths relative to the run's folder, so that what the runs print is comparable.
    with open(os.path.join(folder, "log.txt"), "wb") as out, open(os.path.join(folder, "err.txt"), "wb") as err:
        result = subprocess.run([program, "--headless", "--disc", disc, "--card", "card", "--input", tour,
                                 "--until", UNTIL_MS, "--frames", "frames", "--audio-out", "tour.wav",
                                 "--screenshot", "end.png"],
                                cwd=folder, env=environment, stdout=out, stderr=err)
    return result.returncode


def differences(left, right, below=""):
    """Paths under left and right whose bytes (or presence) differ."""
    found = []
    compared = filecmp.dircmp(os.path.join(left, below), os.path.join(right, below))
    found += [os.path.join(below, name) for name in compared.left_only + compared.right_only]
    for name in compared.common_files:
        if not filecmp.cmp(os.path.join(left, below, name), os.path.join(right, below, name), shallow=False):
            found.append(os.path.join(below, name))
    for name in compared.common_dirs:
        found += differences(left, right, os.path.join(below, name))
    return found


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, disc, tour, scratch = (os.path.abspath(argument) for argument in sys.argv[1:])
    threads, inline = os.path.join(scratch, "threads"), os.path.join(scratch, "inline")
    statuses = (run_tour(program, disc, tour, threads, False), run_tour(program, disc, tour, inline, True))
    if statuses != (0, 0):
        print(f"the tours ended with statuses {statuses} (threads, inline), not 0")
        return 1
    frames = len(os.listdir(os.path.join(threads, "frames")))
    if frames == 0 or os.path.getsize(os.path.join(threads, "tour.wav")) <= 44:
        print("the tour presented no frame or played no sound: nothing was compared")
        return 1
    found = differences(threads, inline)
    for path in found:
        print(f"{path}: differs between the tour on threads and the tour served inline")
    if not found:
        print(f"the same {frames} frames, logs, WAV, screenshot and card with and without threads")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
