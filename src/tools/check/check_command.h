// gantrova check: reads a disc and a memory card the way the menu reads them and
// reports every problem, one a line, as a compiler does.
#pragma once

// argv[0] is "check". 0 without errors, 1 with one or more, 2 on a usage error.
int checkCommand(int argc, char** argv);
// Prints the usage of gantrova check on standard output; 0.
int checkHelp();
