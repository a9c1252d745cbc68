// The kernel's state for one run: the module link, the programs loaded and the threads that
// run them, what a failure shows, and the process groups' settings. Owned by the run's
// CoreServices; the kernel calls (kernel.cpp, kernel_exec.cpp, process_group.cpp,
// program_image.cpp) keep it here.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/programs.h"

// A started user thread: the child process that runs a loaded program.
struct UserThread {
    int id;
    size_t program;             // index into KernelService::loadedPrograms
    pid_t pid = -1;             // the running child, -1 before StartThread and after it ended
    StartArgs* args = nullptr;  // its start record: userThreadId is cleared when it ends
    int guard = -1;             // the guard of its process group (startGroupGuard)
    pid_t starter = -1;         // the process that started it, the only one that can wait for it
};

// Thread 1 is the calling program's main thread.
inline constexpr int kFirstUserThreadId = 2;
// How long a program told to end has before it is killed, unless the hand-off says otherwise.
inline constexpr int kDefaultEndGraceMs = 2000;

class KernelService {
public:
    KernelService() = default;
    // Ends the programs this process started and still runs (killed at once, as a console
    // reset would), and closes the placed loader's image.
    ~KernelService();
    KernelService(const KernelService&) = delete;
    KernelService& operator=(const KernelService&) = delete;

    // ---- The IOP link and modules (kernel.cpp)
    bool rpcReady = false;                      // SifInitRpc done, SifExitRpc not since
    std::map<std::string, int> failingModules;  // module path -> the result its loads give
    int nextModuleId = 1;                       // the identifier of the next loaded module

    // ---- Programs and threads (kernel_exec.cpp)
    std::vector<LoadedProgram> loadedPrograms;  // by SifLoadElf, in order
    std::vector<UserThread> userThreads;        // by CreateThread, until DeleteThread
    int nextThreadId = kFirstUserThreadId;
    // The boot method started programs learn through GANTROVA_BOOT_METHOD: 3 (a thread of the
    // menu) unless this process is the resident loader, whose programs are method 1's.
    int childBootMethod = 3;
    bool windowless = false;              // the resident loader shows no window of its own
    void (*failureWait)() = nullptr;      // the host's wait for the user to close the window
    bool (*childWait)(int ms) = nullptr;  // the host's service of its window while a program runs
    bool (*failureScreenPrepare)(LoaderHandOff& handOff) = nullptr;  // fills the loader's failure screen
    std::string launchFailure;  // why the last program could not start; "" when none
    // In the resident loader of a windowed run: the menu's executable, and what its failure
    // screen needs (the picture the menu left, the window's options, the session's pipe).
    int failureScreenExe = -1;
    FailureWindow failureWindow;

    // ---- Process groups (process_group.cpp)
    int endGraceMs = kDefaultEndGraceMs;  // a program told to end has this long before it is killed
    // In a windowed run: the menu's executable, which a guard becomes to read the game
    // controller and the keyboard while the program runs (-1: guards stay as forked).
    int guardExecutable = -1;

    // ---- The placed resident loader (program_image.cpp)
    int placedImageFd = -1;  // its in-memory image, -1 when none was placed
};
