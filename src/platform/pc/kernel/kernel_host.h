// The PC kernel's own side: module failures for tests, what a host program is, the
// hand-off environment of the resident loader, and the failure wait.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/kernel.h"

// Makes the next loads of a module fail with this result (tests); 0 = succeed again.
void kernelFailModule(const char* path, int result);

// ---- Programs and threads (kernel_exec.cpp, program_*.cpp) --------------------------
// A program on the host (the file a device path resolves to): an ELF for this machine runs
// natively; a file with a "#!" line runs by the interpreter that line names (execute bits do
// not matter: neither an image nor a card keeps them); a console (MIPS) ELF runs through
// hostOptions().emulator; anything else cannot be loaded.
enum class HostProgramKind { kNative, kScript, kConsole, kUnloadable };
HostProgramKind hostProgramKind(const char* hostPath);
// The same as if an emulator were set (haveEmulator) or not, whatever the options say.
HostProgramKind hostProgramKindWith(const char* hostPath, bool haveEmulator);
// Why hostProgramKind found no way to run a file, in English (for diagnostics).
std::string hostWhyUnloadable(const char* hostPath);
// The emulator's first word, looked up in PATH as a shell would, but without one: true with
// the program's path in `found` when it is an executable file.
bool hostFindExecutable(const std::string& name, std::string& found);

// The resident loader's first call: takes the hand-off ExecPS2 passed (kHandOffVariable: the
// device mapping, and in a window what the failure screen needs) into hostOptions() and
// removes it from the environment, so the program it starts does not inherit it. Without
// the variable the loader runs on the default options; false, after saying why on standard
// error, when the variable holds no loader hand-off. The loader never opens a window, so its
// SleepThread after a failure ends the run at once, or becomes the failure screen.
bool kernelTakeHandOffEnvironment();

// What SleepThread does after a failure in a window: the host registers its wait for the
// user to close the window (null = none, as in the resident loader and headless runs).
void kernelSetFailureWait(void (*wait)());

// While SleepThread waits for a started program, it calls this (when the run shows a window)
// to serve the window for at most ms milliseconds; true means the user closed the window,
// which ends the program (asked, then killed after a grace time) and the run (status 0).
// An interrupt does the same.
void kernelSetChildWait(bool (*wait)(int ms));

// Method 1 in a window: the resident loader has no window of its own, so when it cannot
// start the program it hands its failure to the menu's executable, which shows the picture
// the menu left with the failure's panel. The host registers what ExecPS2 passes for that:
// a function that fills the hand-off's menuExecutable and window (descriptors that ExecPS2
// leaves open across exec), and returns false when it cannot.
struct LoaderHandOff;
void kernelSetFailureScreen(bool (*prepare)(LoaderHandOff& handOff));

// Why the last program could not be loaded or started, in English ("" when none failed): the
// text of the "gantrova: " diagnostic, for the host to show the user.
const std::string& kernelLaunchFailure();

// In a child just forked by `parent`: the child is killed (SIGKILL) when its parent ends, however
// it ends, SIGKILL included. This stays across exec (but for set-user-ID programs), so a child
// that becomes another program keeps it. When the parent has already ended, the child ends
// here. Fork from a thread that lives as long as its process: the kernel watches that thread.
void kernelEndWithParent(pid_t parent);

// ---- Process groups of started programs (process_group.cpp) ---------------------------
// A started program runs in a process group of its own (its id is the program's process id),
// and whatever it starts stays in that group. Ending the launch ends the whole group.

// How long a program told to end has before it is killed, in milliseconds (2000; a test build
// shortens it).
int kernelEndGraceMs();
void kernelSetEndGraceMs(int ms);
// Whether a process of the group still runs (an ended one its parent has not reaped does not).
bool processGroupRunning(pid_t group);
// Ends every process of the group: SIGTERM, then SIGKILL to what is left after the grace time.
// A leader > 0 that is a child of this process is reaped, its wait status stored in *raw.
void endProcessGroup(pid_t group, pid_t leader, int* raw);
// Starts a guard that ends the group once this process has ended (however it ends, and
// whatever program it has become by then), or when the guard itself is interrupted. Returns
// the descriptor releaseGroupGuard takes, -1 when no guard could be started (said on
// standard error).
int startGroupGuard(pid_t group);
// The group was ended (or is left as it is) by this process: the guard goes without a word.
void releaseGroupGuard(int& release);
// A windowed run registers its executable (a descriptor open for exec): guards then become it
// and are handed a GuardHandOff (platform/pc/handoff/handoff_protocol.h), to read the game
// controller and the keyboard too. -1: guards stay as forked.
void kernelSetGuardExecutable(int fd);
// The guard's life on the descriptors a GuardHandOff names: until the owner ends (or this
// process is interrupted), then the group is ended; a byte on release ends it quietly.
[[noreturn]] void runGroupGuard(pid_t group, int owner, int release);
// For a guard that watches more: SIGINT, SIGTERM and SIGHUP become kInterrupted, and the
// wait for the next of these (release is set to -1 once the owner can no longer send it, as
// when it became the program; other may be -1; timeoutMs -1 waits without end).
enum class GuardEvent { kOwnerEnded, kReleased, kInterrupted, kOtherReady, kTimedOut };
void guardCatchInterrupts();
GuardEvent waitForGuardEvent(int owner, int& release, int other, int timeoutMs);
