// Programs in a browser: nothing can be started there, so each boot method runs up to its
// hand-off (the program found and classified as the PC would, its failures said as the PC
// says them) and then ends the run, telling the page what would start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/kernel/programs.h"
#include "platform/pc/run/run.h"
#include "platform/pc/web/kernel/web_hand_off.h"

namespace {

constexpr int kNoSuchThread = -1;
// Load result tokens, as the PC's: they only name the recorded program (never 0).
constexpr uint32_t kEntryTokenBase = 0x00100008;
constexpr uint32_t kGlobalPointerTokenBase = 0x00108000;
constexpr uint32_t kStackPointerToken = 0x01FFFF00;
constexpr uint32_t kTokenStride = 0x00010000;
constexpr int kFirstUserThreadId = 2;

// Boot methods as the menu numbers them (handOffArgs for 1 and 2, StartArgs for 3).
constexpr int kMethodResidentLoader = 1;
constexpr int kMethodLoadExec = 2;
constexpr int kMethodUserThread = 3;

struct UserThread {
    int id;
    size_t program;  // index into the programs' list
    bool started;
};

// Everything the kernel keeps for the run; a run is one module instance, made fresh.
struct WebKernel {
    std::vector<LoadedProgram> programs;
    std::vector<UserThread> threads;
    int nextThreadId = kFirstUserThreadId;
    bool loaderPlaced = false;
    std::string launchFailure;
    void (*handOffListener)(const WebHandOff&) = nullptr;
    WebHandOff startedThread;  // method 3: what SleepThread hands over
    bool threadStarted = false;
};
WebKernel kernel;

// What the PC would make of the file. A "#!" script is one whatever its interpreter: the
// page has none of the PC's programs to look for.
HostProgramKind programKind(const char* hostPath) {
    std::string interpreter, argument;
    if (scriptInterpreter(hostPath, interpreter, argument)) return HostProgramKind::kScript;
    return hostProgramKind(hostPath);
}

std::string absolutePath(const char* hostPath) {
    if (hostPath[0] == '/') return hostPath;
    char here[4096];
    return getcwd(here, sizeof here) ? std::string(here) + "/" + hostPath : hostPath;
}

int loadProgram(const char* path, LoadedProgram& program) {
    char hostPath[4096];
    struct stat info;
    if (path && std::strncmp(path, "cdrom0:", 7) == 0 && hostOptions().discPath.empty()) {
        reportLaunchFailure("cannot load %s: no disc was given (--disc)", path);
        return kNotFound;
    }
    if (!path || !fioHostPath(path, hostPath, sizeof hostPath) || stat(hostPath, &info) != 0) {
        reportLaunchFailure("cannot load %s: no such file", path ? path : "(no path)");
        return kNotFound;
    }
    program = {path, absolutePath(hostPath), programKind(hostPath)};
    if (program.kind == HostProgramKind::kUnloadable)
        reportLaunchFailure("cannot load %s (%s): %s", path, hostPath, hostWhyUnloadable(hostPath).c_str());
    return program.kind == HostProgramKind::kUnloadable ? kNotLoadable : 0;
}

std::vector<std::string> wordsOf(int argc, char* const* argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc && argv && argv[i]; ++i) words.emplace_back(argv[i]);
    return words;
}

[[noreturn]] void handOver(const WebHandOff& handOff) {
    hostNoticeHandOff(HostHandOff::kReplacing);
    if (kernel.handOffListener) kernel.handOffListener(handOff);
    hostEndRun(0);
}

}  // namespace

const char* webProgramKindName(HostProgramKind kind) {
    switch (kind) {
        case HostProgramKind::kNative: return "a program for this machine";
        case HostProgramKind::kScript: return "a script";
        case HostProgramKind::kConsole: return "a console program, for the emulator";
        case HostProgramKind::kUnloadable: break;
    }
    return "nothing that can run";
}

void webSetHandOffListener(void (*listener)(const WebHandOff& handOff)) { kernel.handOffListener = listener; }

void reportLaunchFailure(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    kernel.launchFailure = text;
    std::fprintf(stderr, "gantrova: %s\n", text);
}

const std::string& kernelLaunchFailure() { return kernel.launchFailure; }

void SleepThread() {
    std::fflush(nullptr);
    if (kernel.threadStarted) handOver(kernel.startedThread);
    // Stopped on a failure: the page shows the picture as it is until the user goes back.
    hostNoticeHandOff(HostHandOff::kStopped);
    hostEndRun(1);
}

void FlushCache(int) {}

void Exit(int status) { hostEndRun(status); }

void ResetEE(uint32_t) {}

// The resident loader is placed as the PC places it; only its start differs.
int placeProgramImage(const void*, uint32_t) {
    kernel.loaderPlaced = true;
    return 0;
}

int ExecPS2(uint32_t, uint32_t, int argc, char** argv) {
    if (!kernel.loaderPlaced || argc < 1 || !argv || !argv[0]) {
        reportLaunchFailure("cannot start the resident loader: it was not placed");
        return kNotLoadable;
    }
    // The loader would load the program its first argument names; a missing one fails there,
    // after the hand-off, as it does on the PC.
    WebHandOff handOff;
    handOff.bootMethod = kMethodResidentLoader;
    handOff.devicePath = argv[0];
    char hostPath[4096];
    if (fioHostPath(argv[0], hostPath, sizeof hostPath)) handOff.hostPath = hostPath;
    handOff.kind = handOff.hostPath.empty() ? "not found" : webProgramKindName(programKind(hostPath));
    handOff.arguments = wordsOf(argc, argv);
    handOver(handOff);
}

int LoadExecPS2(const char* path, int argc, char** argv) {
    LoadedProgram program;
    int result = loadProgram(path, program);
    if (result < 0) return result;
    WebHandOff handOff;
    handOff.bootMethod = kMethodLoadExec;
    handOff.devicePath = program.devicePath;
    handOff.hostPath = program.hostPath;
    handOff.kind = webProgramKindName(program.kind);
    handOff.arguments = wordsOf(argc, argv);
    handOver(handOff);
}

int SifLoadElf(const char* path, ExecData* data) {
    data->entryPoint = data->globalPointer = data->stackPointer = 0;
    LoadedProgram program;
    int result = loadProgram(path, program);
    if (result < 0) return result;
    auto index = static_cast<uint32_t>(kernel.programs.size());
    kernel.programs.push_back(program);
    data->entryPoint = kEntryTokenBase + index * kTokenStride;
    data->globalPointer = kGlobalPointerTokenBase + index * kTokenStride;
    data->stackPointer = kStackPointerToken;
    return 0;
}

int CreateThread(const ThreadParam* param) {
    if (!param || param->entryPoint < kEntryTokenBase) return kNoSuchThread;
    uint32_t offset = param->entryPoint - kEntryTokenBase;
    size_t index = offset / kTokenStride;
    if (offset % kTokenStride != 0 || index >= kernel.programs.size()) return kNoSuchThread;
    kernel.threads.push_back({kernel.nextThreadId++, index, false});
    return kernel.threads.back().id;
}

int StartThread(int threadId, void* args) {
    auto* start = static_cast<StartArgs*>(args);
    for (UserThread& thread : kernel.threads) {
        if (thread.id != threadId) continue;
        if (thread.started || !start || !start->path || kernel.threadStarted) return kNoSuchThread;
        const LoadedProgram& program = kernel.programs[thread.program];
        thread.started = true;
        // The program would run beside the menu, which goes on to SleepThread: the hand-off
        // happens there.
        kernel.threadStarted = true;
        kernel.startedThread.bootMethod = kMethodUserThread;
        kernel.startedThread.devicePath = program.devicePath;
        kernel.startedThread.hostPath = program.hostPath;
        kernel.startedThread.kind = webProgramKindName(program.kind);
        kernel.startedThread.arguments = {start->path};
        return threadId;
    }
    return kNoSuchThread;
}

int DeleteThread(int threadId) {
    for (size_t i = 0; i < kernel.threads.size(); ++i) {
        if (kernel.threads[i].id != threadId) continue;
        if (kernel.threads[i].started) return kNoSuchThread;
        kernel.threads.erase(kernel.threads.begin() + static_cast<long>(i));
        return 0;
    }
    return kNoSuchThread;
}

void kernelSetFailureWait(void (*)()) {}
void kernelSetChildWait(bool (*)(int)) {}
