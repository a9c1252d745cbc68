// `gantrova menu`: builds and edits the menu of a disc folder or a memory card without
// writing the menu file by hand.
#pragma once

// argv[0] is "menu". Returns the exit status: 0 done, 1 a file could not be read or
// written or the change would leave an error, 2 usage error or a text the menu cannot
// show. `menu --help` prints the usage on standard output.
int menuCommand(int argc, char** argv);
