// Kernel calls and the remote-call link to the I/O processor (IOP), as the
// menu and the resident loader call them.
#pragma once
#include <cstdint>
#include <string>

// ---- Kernel ------------------------------------------------------------------------
// Never returns. With a started program it waits for it and ends the run with its
// status; otherwise (a failure) it keeps the window until the user closes it, and
// headless it ends the run at once with status 1.
[[noreturn]] void SleepThread();
void FlushCache(int operation);                       // 0 write back data, 2 invalidate instructions
[[noreturn]] void Exit(int status);                   // back to the system menu: ends the run
void ResetEE(uint32_t mask);
// Replaces the running program with the program at entry (the placed loader); returns only on failure.
int ExecPS2(uint32_t entry, uint32_t globalPointer, int argc, char** argv);
// Replaces the running program with the program file at path; returns only on failure.
int LoadExecPS2(const char* path, int argc, char** argv);

// Load result of SifLoadElf.
struct ExecData {
    uint32_t entryPoint;     // 0 = nothing was loaded
    uint32_t globalPointer;
    uint32_t stackPointer;
};

// Parameters of a new thread.
struct ThreadParam {
    uint32_t entryPoint;
    void* stack;             // stack area of the caller's own
    int stackSize;
    uint32_t globalPointer;
    int initialPriority;
};

// What a started user thread receives: three words on the console.
struct StartArgs {
    int32_t* userThreadId;   // the program's start code writes 0 here when it ends
    int32_t argumentCount;   // 1
    char* path;              // the only argument
};

int SifLoadElf(const char* path, ExecData* data);  // loads a program file; see data->entryPoint
int CreateThread(const ThreadParam* param);        // thread id, or negative
int StartThread(int threadId, void* args);         // negative on failure
int DeleteThread(int threadId);

// The console's configuration word: language in bits 16-20 when the version
// (bits 13-15) is not 0, else bit 4.
int GetOsdConfigParam(uint32_t* word);
// One byte of the boot ROM (the region letter is at 0x1FC7FF52: 'E' = PAL).
uint8_t romReadByte(uint32_t address);
constexpr uint32_t kRomRegionLetterAddress = 0x1FC7FF52;

// ---- IOP link --------------------------------------------------------------------------
void SifInitRpc(int mode);        // does nothing when already set up
void SifExitRpc();
int SifIopSync();                 // 1 while the reset-complete flag is set (clears it), else 0
void SifExitIopHeap();
void SifLoadFileExit();
int sbv_patch_enable_lmb();
int sbv_patch_disable_prefix_check();
// Loads a ROM module by name; the module identifier, negative on failure.
int SifLoadModule(const char* path, int argLength, const char* args);
// Starts a module image held in main memory; negative on failure.
int SifExecModuleBuffer(const void* image, uint32_t size, int argLength, const char* args,
                        int* result);

// ---- Host side -----------------------------------------------------------------------
// Makes the next loads of a module fail with this result (tests); 0 = succeed again.
void kernelFailModule(const char* path, int result);
void kernelResetForTests();

// ---- Host side: programs and threads (kernel_exec.cpp) ---------------------------------
// A program on the host (the file a device path resolves to): an ELF for this machine, or a
// file with a "#!" line and its execute bit, runs natively; a console (MIPS) ELF runs through
// hostOptions().emulator; anything else cannot be loaded.
enum class HostProgramKind { kNative, kConsole, kUnloadable };
HostProgramKind hostProgramKind(const char* hostPath);
// Why hostProgramKind found no way to run a file, in English (for diagnostics).
std::string hostWhyUnloadable(const char* hostPath);

// Puts a whole program file where ExecPS2 starts it: an anonymous in-memory file, so nothing
// is written to disk. Replaces an image placed before; 0, or negative on failure.
int placeProgramImage(const void* bytes, uint32_t size);

// The resident loader's first call: takes the device mapping that ExecPS2 passed in the
// environment (disc, card, emulator, headless, boot method) into hostOptions() and removes
// it from the environment, so the program it starts does not inherit it. The loader never
// opens a window, so its SleepThread after a failure ends the run at once.
void kernelTakeHandOffEnvironment();

// Forgets loaded programs, threads and the placed image; waits for any started program (tests).
void kernelExecResetForTests();
