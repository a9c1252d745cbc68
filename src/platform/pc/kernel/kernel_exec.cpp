// Programs and threads on the host. SifLoadElf records a program file, CreateThread and
// StartThread run it as a child process and SleepThread waits for it; ExecPS2 (the placed
// resident loader) and LoadExecPS2 (a program file) replace this process.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/kernel/kernel_service.h"
#include "platform/pc/kernel/programs.h"
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run.h"

static constexpr int kNoSuchThread = -1;  // unknown thread id, or no program at that entry
// Load result tokens: the host loads nothing into memory, so entry, global pointer and stack
// pointer only name the recorded program (never 0, which means "nothing loaded").
static constexpr uint32_t kEntryTokenBase = 0x00100008;
static constexpr uint32_t kGlobalPointerTokenBase = 0x00108000;
static constexpr uint32_t kStackPointerToken = 0x01FFFF00;
static constexpr uint32_t kTokenStride = 0x00010000;
// How often a wait for a program looks for an interrupt when no window wakes it.
static constexpr long kPollNs = 50000000;

static KernelService& kernel() { return coreServices().kernel(); }

void reportLaunchFailure(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "gantrova: %s\n", text);
    kernel().launchFailure = text;
}

// Whether descriptors stay open across the next exec (-1 ones are skipped).
static void keepAcrossExec(std::initializer_list<int> descriptors, bool keep) {
    for (int fd : descriptors)
        if (fd >= 0) fcntl(fd, F_SETFD, keep ? 0 : FD_CLOEXEC);
}

// The resident loader of a windowed run stopped: the menu's executable takes over this
// process to show the failure in a window. Returns when it cannot.
static void showFailureThroughMenu() {
    FailureHandOff failure;
    failure.window = kernel().failureWindow;
    failure.reason = kernel().launchFailure.empty() ? "the resident loader could not start the program"
                                                    : kernel().launchFailure;
    std::string encoded;
    HandOffError error = handOffToHex(failure, encoded);
    if (error != HandOffError::kNone) {
        std::fprintf(stderr, "gantrova: cannot show the failure in a window: %s\n", handOffErrorText(error));
        return;
    }
    std::vector<std::string> environment = childEnvironment({std::string(kHandOffVariable) + "=" + encoded});
    std::vector<std::string> words = {"gantrova"};
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(environment);
    std::fflush(nullptr);
    keepAcrossExec({kernel().failureWindow.picture, kernel().failureWindow.noticePipe}, true);
    fexecve(kernel().failureScreenExe, argv.data(), envp.data());
    std::fprintf(stderr, "gantrova: cannot show the failure in a window: %s\n", std::strerror(errno));
    keepAcrossExec({kernel().failureWindow.picture, kernel().failureWindow.noticePipe}, false);
}

// ---- Kernel calls --------------------------------------------------------------------

// Waits for a started program, keeping the window serviced; false when the user closed the
// window or an interrupt came first (the program's group was then ended). What the program
// leaves running in its group when it ends is ended with it.
static bool waitForChild(pid_t pid, int& raw) {
    bool windowShown = !hostHeadless() && !kernel().windowless && kernel().childWait;
    while (true) {
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            if (processGroupRunning(pid)) endProcessGroup(pid, -1, nullptr);
            return true;
        }
        bool closed = windowShown ? kernel().childWait(static_cast<int>(kPollNs / 1000000)) : false;
        if (closed || hostInterrupted()) {
            endProcessGroup(pid, pid, &raw);
            return false;
        }
        if (!windowShown) {
            struct timespec pause = {0, kPollNs};
            nanosleep(&pause, nullptr);
        }
    }
}

void SleepThread() {
    std::fflush(nullptr);
    bool waited = false;
    int status = 0;
    for (UserThread& thread : kernel().userThreads) {
        if (thread.pid <= 0) continue;
        int raw = 0;
        bool ended = waitForChild(thread.pid, raw);
        releaseGroupGuard(thread.guard);
        thread.pid = -1;
        // On the console the program's start code clears this word when the program ends.
        if (thread.args && thread.args->userThreadId) *thread.args->userThreadId = 0;
        // Closing the window (or an interrupt) ends the run as it does anywhere else.
        if (!ended) hostEndRun(0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        waited = true;
    }
    if (waited) {
        hostNoticeHandOff(HostHandOff::kChildEnded);
        hostEndRun(status);
    }
    hostNoticeHandOff(HostHandOff::kStopped);
    if (kernel().failureScreenExe >= 0) showFailureThroughMenu();
    // Nothing runs that could wake this thread: the program stopped on a failure. A window
    // stays as it is until the user closes it.
    if (!hostHeadless() && !kernel().windowless && kernel().failureWait) {
        kernel().failureWait();
        hostNoticeHandOff(HostHandOff::kFailureLeft);
    }
    hostEndRun(1);
}

// The host's caches are coherent and its loader writes no code behind our back.
void FlushCache(int) {}

void Exit(int status) { hostEndRun(status); }

// Resets the main processor's DMA and graphics units before a program takes over; the host
// gives the next program a fresh process, which starts with nothing of ours.
void ResetEE(uint32_t) {}

// The end of the run before this process becomes another program: screenshot, sound file
// and window are finished, and nothing buffered is lost or written twice.
static void finishBeforeReplacing() {
    hostFinishRun();
    std::fflush(nullptr);
}

int ExecPS2(uint32_t, uint32_t, int argc, char** argv) {
    // The entry point is the placed file's own: the host's program loader reads it from the
    // file header, as the console's loader would jump to it.
    if (placedImage() < 0 || argc < 1 || !argv) {
        reportLaunchFailure("cannot start the resident loader: it was not placed");
        return kNotLoadable;
    }
    std::vector<std::string> words;
    for (int i = 0; i < argc && argv[i]; ++i) words.push_back(argv[i]);
    LoaderHandOff handOff;
    handOff.discPath = handedDiscPath();
    handOff.cardPath = handedCardPath();
    handOff.emulator = hostOptions().emulator;
    handOff.headless = hostHeadless();
    handOff.endGraceMs = kernelEndGraceMs();
    if (!hostHeadless() && kernel().failureScreenPrepare && !kernel().failureScreenPrepare(handOff)) {
        handOff.menuExecutable = -1;
        handOff.window = FailureWindow{};
    }
    std::string encoded;
    HandOffError error = handOffToHex(handOff, encoded);
    if (error != HandOffError::kNone) {
        reportLaunchFailure("cannot start the resident loader: its hand-off: %s", handOffErrorText(error));
        return kNotLoadable;
    }
    // The loader's environment is this one without any hand-off, plus its own.
    std::vector<std::string> environment = childEnvironment({});
    std::vector<std::string> withHandOff = environment;
    withHandOff.push_back(std::string(kHandOffVariable) + "=" + encoded);
    std::vector<char*> argvPointers = pointersTo(words);
    std::vector<char*> envp = pointersTo(withHandOff);
    HostCommand command;
    command.imageFd = placedImage();
    hostNoticeHandOff(HostHandOff::kReplacing);
    finishBeforeReplacing();
    std::initializer_list<int> handed = {handOff.menuExecutable, handOff.window.picture, handOff.window.noticePipe};
    keepAcrossExec(handed, true);
    int result = execCommand(command, argvPointers.data(), envp.data());
    if (execRefused(-result)) execNamedCopy(placedImage(), argvPointers.data(), environment, handOff);
    keepAcrossExec(handed, false);
    reportLaunchFailure("cannot start the resident loader: %s", std::strerror(-result));
    return result;
}

// A program's file as seen from any folder: the program runs in its own.
static std::string absoluteHostPath(const char* hostPath) {
    if (hostPath[0] == '/') return hostPath;
    char here[4096];
    return getcwd(here, sizeof here) ? std::string(here) + "/" + hostPath : hostPath;
}

// Resolves and classifies a program file; negative when it cannot be loaded.
static int loadProgram(const char* path, LoadedProgram& program) {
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
    program = {path, absoluteHostPath(hostPath), hostProgramKind(hostPath)};
    if (program.kind == HostProgramKind::kUnloadable)
        reportLaunchFailure("cannot load %s (%s): %s", path, hostPath, hostWhyUnloadable(hostPath).c_str());
    return program.kind == HostProgramKind::kUnloadable ? kNotLoadable : 0;
}

int LoadExecPS2(const char* path, int argc, char** argv) {
    LoadedProgram program;
    int result = loadProgram(path, program);
    if (result < 0) return result;
    HostCommand command;
    result = prepareCommand(program, argc, argv, command);
    if (result < 0) return result;
    // An emulator or an interpreter reads the program after this process is gone, and a
    // native program is executed after the end of the run. A file taken out of an image goes
    // with the end of the run (nothing may stay behind), so it is then handed over as a
    // descriptor, which keeps the file there for as long as it runs.
    int inherited = open(program.hostPath.c_str(), O_RDONLY | O_NONBLOCK);
    struct stat info;
    if (inherited >= 0 && (fstat(inherited, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(inherited);
        inherited = -1;
    }
    std::vector<std::string> variables = programVariables(2, program.hostPath);
    hostNoticeHandOff(HostHandOff::kReplacing);
    finishBeforeReplacing();
    if (inherited >= 0 && access(program.hostPath.c_str(), F_OK) != 0) {
        program.hostPath = "/dev/fd/" + std::to_string(inherited);
        variables = programVariables(2, program.hostPath);
        if (program.kind == HostProgramKind::kNative) {
            // Executed through the descriptor unless already copied to memory (no execute bit).
            if (command.imageFd < 0) command.imageFd = fcntl(inherited, F_DUPFD_CLOEXEC, 0);
        } else {
            command = HostCommand{};
            prepareCommand(program, argc, argv, command);
        }
    } else if (inherited >= 0) {
        close(inherited);
        inherited = -1;
    }
    std::vector<std::string> environment = childEnvironment(variables);
    std::vector<char*> argvPointers = pointersTo(command.words);
    std::vector<char*> envp = pointersTo(environment);
    // The program runs in its own folder; this process goes back to its own if it stays.
    int here = command.directory.empty() ? -1 : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0 && chdir(command.directory.c_str()) != 0) {
    }
    // The program leads a process group of its own (this process already does in a session),
    // and a guard ends that group when the program ends or is killed.
    pid_t formerGroup = getpgrp();
    setpgid(0, 0);
    int guard = startGroupGuard(getpid());
    result = execCommand(command, argvPointers.data(), envp.data());
    releaseGroupGuard(guard);
    if (getpgrp() != formerGroup) setpgid(0, formerGroup);
    if (here >= 0 && fchdir(here) != 0) {
    }
    if (here >= 0) close(here);
    reportLaunchFailure("cannot start %s (%s): %s", program.devicePath.c_str(), command.file.c_str(),
                        std::strerror(-result));
    if (command.imageFd >= 0) close(command.imageFd);
    if (inherited >= 0) close(inherited);
    return result;
}

int SifLoadElf(const char* path, ExecData* data) {
    data->entryPoint = data->globalPointer = data->stackPointer = 0;
    LoadedProgram program;
    int result = loadProgram(path, program);
    if (result < 0) return result;
    uint32_t index = static_cast<uint32_t>(kernel().loadedPrograms.size());
    kernel().loadedPrograms.push_back(program);
    data->entryPoint = kEntryTokenBase + index * kTokenStride;
    data->globalPointer = kGlobalPointerTokenBase + index * kTokenStride;
    data->stackPointer = kStackPointerToken;
    return 0;
}

int CreateThread(const ThreadParam* param) {
    if (!param || param->entryPoint < kEntryTokenBase) return kNoSuchThread;
    uint32_t offset = param->entryPoint - kEntryTokenBase;
    size_t index = offset / kTokenStride;
    if (offset % kTokenStride != 0 || index >= kernel().loadedPrograms.size()) return kNoSuchThread;
    UserThread thread{kernel().nextThreadId++, index};
    kernel().userThreads.push_back(thread);
    return thread.id;
}

static UserThread* findThread(int threadId) {
    for (UserThread& thread : kernel().userThreads)
        if (thread.id == threadId) return &thread;
    return nullptr;
}

int StartThread(int threadId, void* args) {
    UserThread* thread = findThread(threadId);
    auto* start = static_cast<StartArgs*>(args);
    if (!thread || thread->pid > 0 || !start || !start->path) return kNoSuchThread;
    // The console's convention: the program's argument list is exactly its path.
    char* argv[] = {start->path, nullptr};
    const LoadedProgram& program = kernel().loadedPrograms[thread->program];
    HostCommand command;
    int result = prepareCommand(program, 1, argv, command);
    if (result < 0) return result;
    std::vector<std::string> environment = childEnvironment(
        programVariables(kernel().childBootMethod, program.hostPath));
    pid_t pid = -1;
    int guard = -1;
    result = spawnCommand(command, environment, pid, &guard);
    if (command.imageFd >= 0) close(command.imageFd);
    if (result < 0)
        reportLaunchFailure("cannot start %s (%s): %s", start->path, command.file.c_str(), std::strerror(-result));
    if (result < 0) {
        releaseGroupGuard(guard);
        return result;
    }
    thread->pid = pid;
    thread->args = start;
    thread->guard = guard;
    thread->starter = getpid();
    return threadId;
}

int DeleteThread(int threadId) {
    for (size_t i = 0; i < kernel().userThreads.size(); ++i) {
        if (kernel().userThreads[i].id != threadId) continue;
        if (kernel().userThreads[i].pid > 0) return kNoSuchThread;  // a running thread is not deleted
        kernel().userThreads.erase(kernel().userThreads.begin() + static_cast<long>(i));
        return 0;
    }
    return kNoSuchThread;
}

// ---- Host side ---------------------------------------------------------------------

bool kernelTakeHandOffEnvironment() {
    LoaderHandOff handOff;
    if (const char* value = std::getenv(kHandOffVariable)) {
        HandOffMessage message;
        HandOffError error = expectHandOff(handOffFromHex(value, message), message, handOff);
        if (error != HandOffError::kNone) {
            std::fprintf(stderr, "gantrova: the resident loader's hand-off (%s) is unusable: %s\n", kHandOffVariable,
                         handOffErrorText(error));
            return false;
        }
    }
    HostOptions options = hostOptions();
    if (!handOff.discPath.empty()) options.discPath = handOff.discPath;
    if (!handOff.cardPath.empty()) options.cardPath = handOff.cardPath;
    options.emulator = handOff.emulator;
    options.headless = handOff.headless;
    hostSetOptions(options);
    kernelSetEndGraceMs(handOff.endGraceMs);
    if (!handOff.loaderCopy.empty()) removeLoaderCopy(handOff.loaderCopy);
    // The handed descriptors are kept out of the programs this loader starts; the failure
    // screen is only there when its executable and picture are open.
    int exe = handOff.menuExecutable, picture = handOff.window.picture, notices = handOff.window.noticePipe;
    bool exeOpen = exe >= 0 && fcntl(exe, F_SETFD, FD_CLOEXEC) == 0;
    bool pictureOpen = picture >= 0 && fcntl(picture, F_SETFD, FD_CLOEXEC) == 0;
    bool noticesOpen = notices >= 0 && fcntl(notices, F_SETFD, FD_CLOEXEC) == 0;
    // The guard of the program started here becomes the menu's executable too.
    if (exeOpen && !options.headless) kernelSetGuardExecutable(exe);
    if (exeOpen && pictureOpen && !options.headless) {
        kernel().failureScreenExe = exe;
        kernel().failureWindow = handOff.window;
        if (!noticesOpen) kernel().failureWindow.noticePipe = -1;
    }
    for (const char* name : kHandOffVariables) unsetenv(name);
    kernel().childBootMethod = 1;
    kernel().windowless = true;
    return true;
}

void kernelSetFailureWait(void (*wait)()) { kernel().failureWait = wait; }

void kernelSetChildWait(bool (*wait)(int ms)) { kernel().childWait = wait; }

void kernelSetFailureScreen(bool (*prepare)(LoaderHandOff& handOff)) { kernel().failureScreenPrepare = prepare; }

const std::string& kernelLaunchFailure() { return kernel().launchFailure; }

KernelService::~KernelService() {
    // A process forked from this one holds a copy of these records, of programs it cannot
    // wait for: only their starter ends them.
    for (UserThread& thread : userThreads)
        if (thread.pid > 0 && thread.starter == getpid()) {
            kill(-thread.pid, SIGKILL);
            while (waitpid(thread.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            releaseGroupGuard(thread.guard);
        }
    if (placedImageFd >= 0) close(placedImageFd);
}
