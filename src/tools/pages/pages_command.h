// `gantrova pages`: pictures of every menu page and the about screen, as the menu shows them.
#pragma once

// argv[0] is "pages". Returns the exit status: 0 done, 1 failed, 2 usage error.
// `pages --help` prints the usage on standard output.
int pagesCommand(int argc, char** argv);
