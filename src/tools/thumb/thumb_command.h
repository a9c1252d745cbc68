// `gantrova thumb`: any JPEG or PNG picture made into a thumbnail the menu shows.
#pragma once

// argv[0] is "thumb", then IN and OUT. Returns the exit status: 0 done, 1 bad input or
// write failure, 2 usage error. `thumb --help` prints the usage on standard output.
int thumbCommand(int argc, char** argv);
