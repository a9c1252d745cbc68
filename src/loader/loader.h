// The resident loader: started by boot method 1 in place of the menu, with the chosen
// program's path as its first argument; loads that program and runs it in a user thread.
#pragma once

// The loader's main routine; returns only when the program's thread could not be started.
int loaderMain(int argc, char** argv);
// Loads path and creates its user thread: the thread id, or -1.
int pkoLoadElf(const char* path);
