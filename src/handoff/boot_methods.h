// The three boot methods: how the hand-off starts the program the user chose.
// Method 1 places the resident loader and replaces the menu by it, method 2 has the
// kernel load and start the program file, method 3 runs it in a new thread.
#pragma once
#include <cstdint>

#include "state/gantrova_state.h"

// User thread parameters (method 3, and the same in the resident loader).
constexpr int kUserThreadStackSize = 0x4000;
constexpr int kUserThreadPriority = 64;

// Shutdown, boot method 1: checks loaderElf's identification (the program stops, with
// nothing logged, when it is not an ELF file), logs each loadable segment and puts the
// file where ExecPS2 starts it.
void placeResidentLoader();
// The same work on any loader image (placeResidentLoader passes loaderElf).
void placeResidentLoaderImage(const unsigned char* bytes, uint32_t size);

// Method 1: ExecPS2 of the placed loader with handOffArgs. Returns only on failure.
int bootResidentLoader();
// Method 2: ResetEE, then LoadExecPS2 of launchPath with handOffArgs. Returns only on failure.
int bootLoadExec();
// Method 3: loads path and starts it in a user thread; >= 0 once started, -1 otherwise.
int execUserProgram(const char* path);
// Loads path and creates its user thread: the thread id, or -1.
int loadUserProgram(const char* path);
