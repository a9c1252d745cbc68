// The PC kernel's own side: module failures for tests, what a host program is, the
// hand-off environment of the resident loader, and the failure wait.
#pragma once
#include <cstdint>
#include <string>

#include "platform/kernel.h"

// Makes the next loads of a module fail with this result (tests); 0 = succeed again.
void kernelFailModule(const char* path, int result);
void kernelResetForTests();

// ---- Programs and threads (kernel_exec.cpp) ---------------------------------------------
// A program on the host (the file a device path resolves to): an ELF for this machine, or a
// file with a "#!" line and its execute bit, runs natively; a console (MIPS) ELF runs through
// hostOptions().emulator; anything else cannot be loaded.
enum class HostProgramKind { kNative, kConsole, kUnloadable };
HostProgramKind hostProgramKind(const char* hostPath);
// Why hostProgramKind found no way to run a file, in English (for diagnostics).
std::string hostWhyUnloadable(const char* hostPath);

// The resident loader's first call: takes the device mapping that ExecPS2 passed in the
// environment (disc, card, emulator, headless, boot method) into hostOptions() and removes
// it from the environment, so the program it starts does not inherit it. The loader never
// opens a window, so its SleepThread after a failure ends the run at once.
void kernelTakeHandOffEnvironment();

// What SleepThread does after a failure in a window: the host registers its wait for the
// user to close the window (null = none, as in the resident loader and headless runs).
void kernelSetFailureWait(void (*wait)());

// Forgets loaded programs, threads and the placed image; waits for any started program (tests).
void kernelExecResetForTests();
