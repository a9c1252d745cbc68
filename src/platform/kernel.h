// Kernel calls and the remote-call link to the I/O processor (IOP), as the
// menu and the resident loader call them. SleepThread, Exit, ExecPS2, LoadExecPS2
// and busyWaitPasses may end the run (docs/ARCHITECTURE.md).
#pragma once
#include <cstdint>

// ---- Kernel ------------------------------------------------------------------------
// Never returns. With a started program it waits for it and ends the run with its
// status; otherwise (a failure) the run ends with status 1 once the user has left
// the last screen (at once when nobody watches).
[[noreturn]] void SleepThread();
void FlushCache(int operation);  // 0 write back data, 2 invalidate instructions
// Takes as long as `passes` counted passes of an empty wait loop, the console's way
// to pause; may end the run.
void busyWaitPasses(uint32_t passes);
[[noreturn]] void Exit(int status);  // back to the system menu: ends the run
void ResetEE(uint32_t mask);         // resets the EE units the mask names, before a hand-off
// Puts a whole program file where ExecPS2 starts it, replacing one placed before; 0, or
// negative on failure.
int placeProgramImage(const void* bytes, uint32_t size);
// Replaces the running program with the program at entry (the placed loader); returns only on failure.
int ExecPS2(uint32_t entry, uint32_t globalPointer, int argc, char** argv);
// Replaces the running program with the program file at path; returns only on failure.
int LoadExecPS2(const char* path, int argc, char** argv);

// Load result of SifLoadElf.
struct ExecData {
    uint32_t entryPoint;  // 0 = nothing was loaded
    uint32_t globalPointer;
    uint32_t stackPointer;
};

// Parameters of a new thread.
struct ThreadParam {
    uint32_t entryPoint;
    void* stack;  // stack area of the caller's own
    int stackSize;
    uint32_t globalPointer;
    int initialPriority;
};

// What a started user thread receives: three words on the console.
struct StartArgs {
    int32_t* userThreadId;  // the program's start code writes 0 here when it ends
    int32_t argumentCount;  // 1
    char* path;             // the only argument
};

int SifLoadElf(const char* path, ExecData* data);  // loads a program file; see data->entryPoint
int CreateThread(const ThreadParam* param);        // thread id, or negative
int StartThread(int threadId, void* args);         // negative on failure
int DeleteThread(int threadId);                    // negative on failure

// The console's configuration word: language in bits 16-20 when the version
// (bits 13-15) is not 0, else bit 4.
int GetOsdConfigParam(uint32_t* word);
// One byte of the boot ROM (the region letter is at 0x1FC7FF52: 'E' = PAL).
uint8_t romReadByte(uint32_t address);
constexpr uint32_t kRomRegionLetterAddress = 0x1FC7FF52;

// ---- IOP link --------------------------------------------------------------------------
void SifInitRpc(int mode);             // does nothing when already set up
void SifExitRpc();                     // the next SifInitRpc sets the link up again
int SifIopSync();                      // 1 while the reset-complete flag is set (clears it), else 0
void SifExitIopHeap();                 // releases the heap client; the IOP heap itself stays
void SifLoadFileExit();                // releases the module loader client
int sbv_patch_enable_lmb();            // 0: modules can be started from main memory
int sbv_patch_disable_prefix_check();  // 0: modules load from any device
// Loads a ROM module by name; the module identifier, negative on failure.
int SifLoadModule(const char* path, int argLength, const char* args);
// Starts a module image held in main memory; negative on failure.
int SifExecModuleBuffer(const void* image, uint32_t size, int argLength, const char* args, int* result);
