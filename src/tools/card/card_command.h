// `gantrova card`: makes and manages an emulator's memory-card image from the command line.
#pragma once

// argv[0] is "card", then the card command and its arguments. Returns the exit status:
// 0 done, 1 failed (for `check`: problems found), 2 usage error. `card --help` (what
// `gantrova help card` runs) prints the usage on standard output.
int cardCommand(int argc, char** argv);
