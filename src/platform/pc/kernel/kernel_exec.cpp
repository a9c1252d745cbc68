// Programs and threads on the host. SifLoadElf records a program file, CreateThread and
// StartThread run it as a child process and SleepThread waits for it; ExecPS2 (the placed
// resident loader) and LoadExecPS2 (a program file) replace this process. A program path
// never reaches a shell: commands are split into words here and exec'd directly.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/kernel/kernel_host.h"

extern char** environ;

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // linux/memfd.h, Linux 6.3
#endif

// ELF identification and header fields this file reads (class at 4, data at 5, machine at 18).
static constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
static constexpr int kElfHeaderPrefix = 20;
static constexpr uint16_t kMachineMips = 8;  // the console's main processor
#if defined(__x86_64__)
static constexpr uint16_t kHostMachine = 62;
static constexpr unsigned char kHostClass = 2;
#elif defined(__aarch64__)
static constexpr uint16_t kHostMachine = 183;
static constexpr unsigned char kHostClass = 2;
#elif defined(__i386__)
static constexpr uint16_t kHostMachine = 3;
static constexpr unsigned char kHostClass = 1;
#elif defined(__riscv) && __riscv_xlen == 64
static constexpr uint16_t kHostMachine = 243;
static constexpr unsigned char kHostClass = 2;
#else
#error "unknown host machine: add its ELF e_machine value"
#endif

// Results of the calls here, as the console's kernel reports failures: negative numbers.
static constexpr int kNotFound = -ENOENT;       // the path resolves to no file
static constexpr int kNotLoadable = -ENOEXEC;   // a file, but no program this host can run
static constexpr int kNoSuchThread = -1;        // unknown thread id, or no program at that entry
// Load result tokens: the host loads nothing into memory, so entry, global pointer and stack
// pointer only name the recorded program (never 0, which means "nothing loaded").
static constexpr uint32_t kEntryTokenBase = 0x00100008;
static constexpr uint32_t kGlobalPointerTokenBase = 0x00108000;
static constexpr uint32_t kStackPointerToken = 0x01FFFF00;
static constexpr uint32_t kTokenStride = 0x00010000;
static constexpr int kFirstUserThreadId = 2;  // thread 1 is the calling program's main thread
static constexpr int kChildExecFailed = 127;

// Environment of a program replaced by ExecPS2 (the resident loader) and of every program
// started: how it was started, and the device mapping the loader takes over.
static const char* const kEnvBootMethod = "GANTROVA_BOOT_METHOD";
static const char* const kEnvDisc = "GANTROVA_DISC";
static const char* const kEnvCard = "GANTROVA_CARD";
static const char* const kEnvEmulator = "GANTROVA_EMULATOR";
static const char* const kEnvHeadless = "GANTROVA_HEADLESS";
// The on-disk copy of the resident loader, which removes it as it starts (see execNamedCopy).
static const char* const kEnvLoaderCopy = "GANTROVA_LOADER_COPY";
static const char* const kHandOffVariables[] = {kEnvBootMethod, kEnvDisc, kEnvCard, kEnvEmulator,
                                                kEnvHeadless, kEnvLoaderCopy};
// "unnamed" or "named": act as if executing an in-memory file were refused (and, for
// "named", an unnamed file too), so that the fallbacks can be exercised anywhere.
static const char* const kEnvExecFallback = "GANTROVA_EXEC_FALLBACK";
static const char kLoaderCopyDirectoryPrefix[] = "gantrova-loader-";
static const char kLoaderCopyName[] = "gantrova-loader";

struct LoadedProgram {
    std::string devicePath;  // as the caller named it; the program's own argument
    std::string hostPath;    // the file it resolved to
    HostProgramKind kind;
};

struct UserThread {
    int id;
    size_t program;             // index into loadedPrograms
    pid_t pid = -1;             // the running child, -1 before StartThread and after it ended
    StartArgs* args = nullptr;  // its start record: userThreadId is cleared when it ends
};

// A command ready to exec: the file (or an in-memory image) and its argument words.
struct HostCommand {
    std::string file;
    int imageFd = -1;  // when >= 0, exec this descriptor instead of file
    std::vector<std::string> words;
};

static std::vector<LoadedProgram> loadedPrograms;
static std::vector<UserThread> userThreads;
static int nextThreadId = kFirstUserThreadId;
static int placedImageFd = -1;
// The boot method started programs learn through GANTROVA_BOOT_METHOD: 3 (a thread of the
// menu) unless this process is the resident loader, whose programs are method 1's.
static int childBootMethod = 3;
static bool windowless = false;
// The host's wait for the user to close the window; the resident loader registers none.
static void (*failureWait)() = nullptr;

static constexpr size_t kScriptLineMax = 256;
static constexpr uint16_t kElfTypeExecutable = 2;
static constexpr uint16_t kElfTypeShared = 3;

static uint16_t readMachine(const unsigned char* header) {
    bool bigEndian = header[5] == 2;
    return bigEndian ? static_cast<uint16_t>(header[18] << 8 | header[19])
                     : static_cast<uint16_t>(header[19] << 8 | header[18]);
}

HostProgramKind hostProgramKind(const char* hostPath) {
    // Not blocking: a pipe in a program's place is no program, and must not hang the run.
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return HostProgramKind::kUnloadable;
    struct stat info;
    // Enough for an ELF header's identification, type and machine, or a "#!" line.
    unsigned char header[kScriptLineMax] = {};
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = read(fd, header, sizeof header - 1);
    close(fd);
    if (got >= 2 && header[0] == '#' && header[1] == '!') {
        // A script runs when it may be run and its interpreter is there to run it.
        const char* line = reinterpret_cast<const char*>(header) + 2;
        size_t start = std::strspn(line, " \t");
        size_t length = std::strcspn(line + start, " \t\r\n");
        std::string interpreter(line + start, length);
        bool runnable = access(hostPath, X_OK) == 0 && !interpreter.empty() &&
                        access(interpreter.c_str(), X_OK) == 0;
        return runnable ? HostProgramKind::kNative : HostProgramKind::kUnloadable;
    }
    if (got < kElfHeaderPrefix || std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0)
        return HostProgramKind::kUnloadable;
    // Only executables (fixed or position-independent): an object file or a core dump
    // is an ELF for this machine that nothing can start.
    uint16_t type = header[5] == 2 ? static_cast<uint16_t>(header[16] << 8 | header[17])
                                   : static_cast<uint16_t>(header[17] << 8 | header[16]);
    if (type != kElfTypeExecutable && type != kElfTypeShared) return HostProgramKind::kUnloadable;
    uint16_t machine = readMachine(header);
    if (machine == kMachineMips)
        return hostOptions().emulator.empty() ? HostProgramKind::kUnloadable
                                              : HostProgramKind::kConsole;
    if (machine == kHostMachine && header[4] == kHostClass) return HostProgramKind::kNative;
    return HostProgramKind::kUnloadable;
}

// ---- Running an in-memory image ---------------------------------------------------------
// Some systems refuse to execute in-memory files (vm.memfd_noexec, a security policy). The
// image then runs from a copy on disk that is never left behind: an unnamed file (O_TMPFILE),
// or for the resident loader, a private file that the loader removes as it starts.

// 0: in memory first; 1: an unnamed file first; 2: the named copy only. When forced, no
// in-memory file is made either.
static int firstExecStage() {
    const char* forced = std::getenv(kEnvExecFallback);
    if (forced && std::strcmp(forced, "unnamed") == 0) return 1;
    if (forced && std::strcmp(forced, "named") == 0) return 2;
    return 0;
}

// What a refusal to execute an in-memory file looks like (ENOENT and ENOSYS: no /proc or no
// execveat for fexecve to work through; ETXTBSY: an unnamed file still open for writing).
static bool execRefused(int error) {
    return error == EACCES || error == EPERM || error == ENOENT || error == ENOSYS || error == ETXTBSY;
}

// Directories a copy may go in: the user's runtime directory, then the temporary ones.
static int copyDirectories(const char* directories[4]) {
    int count = 0;
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] == '/') directories[count++] = value;
    }
    directories[count++] = "/tmp";
    directories[count++] = "/var/tmp";
    return count;
}

// Copies the whole image into `to`; no allocation, so a forked child may call it.
static bool copyImage(int imageFd, int to) {
    char buffer[16384];
    off_t at = 0;
    while (true) {
        ssize_t got = pread(imageFd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
        at += got;
    }
}

// Runs the image from an unnamed file, which vanishes with its last descriptor whatever
// happens; returns when no directory allows it.
static void execUnnamedCopy(int imageFd, char* const* argv, char* const* envp) {
    const char* directories[4];
    int count = copyDirectories(directories);
    for (int i = 0; i < count; ++i) {
        int fd = open(directories[i], O_TMPFILE | O_RDWR | O_CLOEXEC, 0700);
        if (fd < 0) continue;
        if (!copyImage(imageFd, fd)) {
            close(fd);
            continue;
        }
        // A file open for writing cannot be executed: run it through a read-only descriptor.
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        int readFd = open(self, O_RDONLY | O_CLOEXEC);
        close(fd);
        if (readFd < 0) continue;
        fexecve(readFd, argv, envp);
        close(readFd);
    }
}

// The resident loader's last resort: a private file in a fresh directory, executed by name
// and told its own name, so that it removes both as it starts.
static void execNamedCopy(int imageFd, char* const* argv, const std::vector<std::string>& environment) {
    const char* directories[4];
    int count = copyDirectories(directories);
    for (int i = 0; i < count; ++i) {
        std::string directory = std::string(directories[i]) + "/" + kLoaderCopyDirectoryPrefix + "XXXXXX";
        if (!mkdtemp(directory.data())) continue;
        std::string path = directory + "/" + kLoaderCopyName;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        bool written = fd >= 0 && copyImage(imageFd, fd);
        if (fd >= 0 && close(fd) != 0) written = false;
        if (written) {
            std::vector<std::string> named = environment;
            named.push_back(std::string(kEnvLoaderCopy) + "=" + path);
            std::vector<char*> envp;
            for (auto& entry : named) envp.push_back(entry.data());
            envp.push_back(nullptr);
            execve(path.c_str(), argv, envp.data());
        }
        unlink(path.c_str());
        rmdir(directory.c_str());
    }
}

// Removes this program's own on-disk copy: only a file of the expected name, in a directory
// of the expected name, that belongs to this user.
static void removeLoaderCopy(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(slash + 1, std::string::npos, kLoaderCopyName) != 0) return;
    std::string directory = path.substr(0, slash);
    size_t parentSlash = directory.rfind('/');
    if (parentSlash == std::string::npos ||
        directory.compare(parentSlash + 1, sizeof kLoaderCopyDirectoryPrefix - 1, kLoaderCopyDirectoryPrefix) != 0)
        return;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) return;
    unlink(path.c_str());
    rmdir(directory.c_str());
}

static bool writeAll(int fd, const void* bytes, size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = write(fd, next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// An unnamed file on disk holding bytes, open read-only where /proc allows (a file open for
// writing cannot be executed); -1 when no directory allows one.
static int makeUnnamedFile(const void* bytes, size_t size) {
    const char* directories[4];
    int count = copyDirectories(directories);
    for (int i = 0; i < count; ++i) {
        int fd = open(directories[i], O_TMPFILE | O_RDWR | O_CLOEXEC, 0700);
        if (fd < 0) continue;
        bool written = writeAll(fd, bytes, size);
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        int readFd = written ? open(self, O_RDONLY | O_CLOEXEC) : -1;
        if (written && readFd < 0) return fd;  // no /proc: still a copy the named file is made from
        close(fd);
        if (readFd >= 0) return readFd;
    }
    return -1;
}

// An anonymous in-memory file holding bytes, sealed against change; where in-memory files
// cannot be made (vm.memfd_noexec=2 on some kernels, a policy), an unnamed file on disk.
// -1 on failure.
static int makeMemoryFile(const char* name, const void* bytes, size_t size) {
    // Asked for executable outright: with vm.memfd_noexec=1 a memfd is otherwise sealed
    // against execution. Kernels before 6.3 do not know the flag.
    int fd = -1;
    if (firstExecStage() == 0) {
        fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
        if (fd < 0 && errno == EINVAL) fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    }
    if (fd < 0) return makeUnnamedFile(bytes, size);
    if (!writeAll(fd, bytes, size)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

int placeProgramImage(const void* bytes, uint32_t size) {
    int fd = makeMemoryFile("gantrova-loader", bytes, size);
    if (fd < 0) return -errno;
    if (placedImageFd >= 0) close(placedImageFd);
    placedImageFd = fd;
    return 0;
}

// A native ELF without execute permission (a file taken out of a disc image, for one) runs
// from an in-memory copy, which is executable.
static int copyFileToMemory(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    std::vector<char> bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    close(fd);
    if (got < 0) return -1;
    return makeMemoryFile("gantrova-program", bytes.data(), bytes.size());
}

// The emulator's first word, looked up in PATH as a shell would, but without one.
static bool findExecutable(const std::string& name, std::string& found) {
    if (name.find('/') != std::string::npos) {
        found = name;
        return access(name.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::string directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The emulator command for a console ELF: words split on whitespace, every "{}" replaced by
// the host path, which stays one word whatever it contains. No "{}": the path comes last.
static std::vector<std::string> emulatorWords(const std::string& command,
                                              const std::string& hostPath) {
    std::vector<std::string> words;
    bool placed = false;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && std::isspace(static_cast<unsigned char>(command[i]))) ++i;
        size_t start = i;
        while (i < command.size() && !std::isspace(static_cast<unsigned char>(command[i]))) ++i;
        if (i == start) break;
        std::string word = command.substr(start, i - start);
        for (size_t at = word.find("{}"); at != std::string::npos; at = word.find("{}", at)) {
            word.replace(at, 2, hostPath);
            at += hostPath.size();
            placed = true;
        }
        words.push_back(word);
    }
    if (!words.empty() && !placed) words.push_back(hostPath);
    return words;
}

// How to run a program with its own argument list; a negative result when it cannot run.
static int prepareCommand(const LoadedProgram& program, int argc, char* const* argv,
                          HostCommand& command) {
    if (program.kind == HostProgramKind::kConsole) {
        // The emulator gets the file; the console program's own arguments have no place in
        // a command line of the user's making.
        command.words = emulatorWords(hostOptions().emulator, program.hostPath);
        if (command.words.empty() || !findExecutable(command.words[0], command.file)) {
            std::fprintf(stderr,
                         "gantrova: cannot start %s: the emulator '%s' is not an executable "
                         "program (looked up in PATH)\n",
                         program.devicePath.c_str(),
                         command.words.empty() ? "" : command.words[0].c_str());
            return kNotFound;
        }
        return 0;
    }
    if (program.kind != HostProgramKind::kNative) return kNotLoadable;
    for (int i = 0; i < argc && argv && argv[i]; ++i) command.words.push_back(argv[i]);
    if (command.words.empty()) command.words.push_back(program.devicePath);
    command.file = program.hostPath;
    if (access(program.hostPath.c_str(), X_OK) != 0) {
        command.imageFd = copyFileToMemory(program.hostPath);
        if (command.imageFd < 0) {
            std::fprintf(stderr, "gantrova: cannot start %s (%s): %s\n", program.devicePath.c_str(),
                         program.hostPath.c_str(), std::strerror(errno));
            return kNotLoadable;
        }
    }
    return 0;
}

// This process's environment without the hand-off variables, plus those given.
static std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        bool handOff = false;
        for (const char* name : kHandOffVariables) {
            size_t length = std::strlen(name);
            if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') handOff = true;
        }
        if (!handOff) environment.push_back(*entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

static std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

static std::string bootMethodVariable(int method) {
    return std::string(kEnvBootMethod) + "=" + std::to_string(method);
}

// Replaces this process; returns only on failure, with a negative errno.
static int execCommand(const HostCommand& command, char* const* argv, char* const* envp) {
    if (command.imageFd < 0) {
        execve(command.file.c_str(), argv, envp);
        return -errno;
    }
    int stage = firstExecStage();
    int error = EACCES;
    if (stage == 0) {
        fexecve(command.imageFd, argv, envp);
        error = errno;
        if (!execRefused(error)) return -error;
    }
    if (stage <= 1) execUnnamedCopy(command.imageFd, argv, envp);
    return -error;
}

// Starts a child process running the command. A pipe closed on exec tells whether the exec
// itself worked: the child writes its errno there only when it failed.
static int spawnCommand(HostCommand& command, std::vector<std::string>& environment, pid_t& pid) {
    std::vector<char*> argv = pointersTo(command.words);
    std::vector<char*> envp = pointersTo(environment);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -errno;
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return -error;
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close(report[0]);
        int error = -execCommand(command, argv.data(), envp.data());
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(kChildExecFailed);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof error) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        pid = -1;
        return -error;
    }
    return 0;
}

// The end of the run before this process becomes another program: screenshot, sound file
// and window are finished, and nothing buffered is lost or written twice.
static void finishBeforeReplacing() {
    hostFinishRun();
    std::fflush(nullptr);
}

// ---- Kernel calls --------------------------------------------------------------------

void SleepThread() {
    std::fflush(nullptr);
    bool waited = false;
    int status = 0;
    for (UserThread& thread : userThreads) {
        if (thread.pid <= 0) continue;
        int raw = 0;
        while (waitpid(thread.pid, &raw, 0) < 0 && errno == EINTR) {}
        thread.pid = -1;
        // On the console the program's start code clears this word when the program ends.
        if (thread.args && thread.args->userThreadId) *thread.args->userThreadId = 0;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        waited = true;
    }
    if (waited) {
        hostNoticeHandOff(HostHandOff::kChildEnded);
        hostEndRun(status);
    }
    hostNoticeHandOff(HostHandOff::kStopped);
    // Nothing runs that could wake this thread: the program stopped on a failure. A window
    // stays as it is until the user closes it.
    if (!hostOptions().headless && !windowless && failureWait) failureWait();
    hostEndRun(1);
}

// The host's caches are coherent and its loader writes no code behind our back.
void FlushCache(int) {}

void Exit(int status) { hostEndRun(status); }

// Resets the main processor's DMA and graphics units before a program takes over; the host
// gives the next program a fresh process, which starts with nothing of ours.
void ResetEE(uint32_t) {}

int ExecPS2(uint32_t, uint32_t, int argc, char** argv) {
    // The entry point is the placed file's own: the host's program loader reads it from the
    // file header, as the console's loader would jump to it.
    if (placedImageFd < 0 || argc < 1 || !argv) return kNotLoadable;
    std::vector<std::string> words;
    for (int i = 0; i < argc && argv[i]; ++i) words.push_back(argv[i]);
    const HostOptions& options = hostOptions();
    std::vector<std::string> extra = {bootMethodVariable(1)};
    if (!options.discPath.empty()) extra.push_back(std::string(kEnvDisc) + "=" + options.discPath);
    if (!options.cardPath.empty()) extra.push_back(std::string(kEnvCard) + "=" + options.cardPath);
    if (!options.emulator.empty())
        extra.push_back(std::string(kEnvEmulator) + "=" + options.emulator);
    if (options.headless) extra.push_back(std::string(kEnvHeadless) + "=1");
    std::vector<std::string> environment = childEnvironment(extra);
    std::vector<char*> argvPointers = pointersTo(words);
    std::vector<char*> envp = pointersTo(environment);
    HostCommand command;
    command.imageFd = placedImageFd;
    hostNoticeHandOff(HostHandOff::kReplacing);
    finishBeforeReplacing();
    int result = execCommand(command, argvPointers.data(), envp.data());
    if (execRefused(-result)) execNamedCopy(placedImageFd, argvPointers.data(), environment);
    return result;
}

std::string hostWhyUnloadable(const char* hostPath) {
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    unsigned char header[kScriptLineMax] = {};
    struct stat info;
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = read(fd, header, sizeof header - 1);
    close(fd);
    if (got < 0) return "not a regular file";
    if (got >= 2 && header[0] == '#' && header[1] == '!') {
        if (access(hostPath, X_OK) != 0)
            return "a #! script without execute permission "
                   "(files on a card or in an image have none)";
        const char* line = reinterpret_cast<const char*>(header) + 2;
        size_t start = std::strspn(line, " \t");
        std::string interpreter(line + start, std::strcspn(line + start, " \t\r\n"));
        return "its interpreter '" + interpreter + "' cannot be run";
    }
    if (got < kElfHeaderPrefix || std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0)
        return "neither an ELF program nor a #! script";
    uint16_t machine = readMachine(header);
    if (machine == kMachineMips) return "a console (MIPS) program, and no --emulator is given";
    if (machine == kHostMachine && header[4] == kHostClass)
        return "an ELF file that is not a program (an object file or a core dump)";
    return "an ELF program for another machine (machine " + std::to_string(machine) + ")";
}

// Resolves and classifies a program file; negative when it cannot be loaded.
static int loadProgram(const char* path, LoadedProgram& program) {
    char hostPath[4096];
    if (!path || !fioHostPath(path, hostPath, sizeof hostPath)) {
        std::fprintf(stderr, "gantrova: cannot load %s: no such file\n", path ? path : "(no path)");
        return kNotFound;
    }
    struct stat info;
    if (stat(hostPath, &info) != 0) return kNotFound;
    program = {path, hostPath, hostProgramKind(hostPath)};
    if (program.kind == HostProgramKind::kUnloadable)
        std::fprintf(stderr, "gantrova: cannot load %s (%s): %s\n", path, hostPath,
                     hostWhyUnloadable(hostPath).c_str());
    return program.kind == HostProgramKind::kUnloadable ? kNotLoadable : 0;
}

int LoadExecPS2(const char* path, int argc, char** argv) {
    LoadedProgram program;
    int result = loadProgram(path, program);
    if (result < 0) return result;
    HostCommand command;
    result = prepareCommand(program, argc, argv, command);
    if (result < 0) return result;
    // An emulator reads the program after this process is gone. A file taken out of an image
    // goes with the end of the run (nothing may stay behind), so the emulator then gets it as
    // a descriptor it inherits, which keeps the file readable for as long as it runs.
    int inherited = -1;
    if (program.kind == HostProgramKind::kConsole) {
        inherited = open(program.hostPath.c_str(), O_RDONLY | O_NONBLOCK);
        struct stat info;
        if (inherited >= 0 && (fstat(inherited, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(inherited);
            inherited = -1;
        }
    }
    std::vector<std::string> environment = childEnvironment({bootMethodVariable(2)});
    hostNoticeHandOff(HostHandOff::kReplacing);
    finishBeforeReplacing();
    if (inherited >= 0 && access(program.hostPath.c_str(), F_OK) != 0) {
        program.hostPath = "/dev/fd/" + std::to_string(inherited);
        command = HostCommand{};
        prepareCommand(program, argc, argv, command);
    } else if (inherited >= 0) {
        close(inherited);
        inherited = -1;
    }
    std::vector<char*> argvPointers = pointersTo(command.words);
    std::vector<char*> envp = pointersTo(environment);
    result = execCommand(command, argvPointers.data(), envp.data());
    std::fprintf(stderr, "gantrova: cannot start %s (%s): %s\n", program.devicePath.c_str(),
                 command.file.c_str(), std::strerror(-result));
    if (command.imageFd >= 0) close(command.imageFd);
    if (inherited >= 0) close(inherited);
    return result;
}

int SifLoadElf(const char* path, ExecData* data) {
    data->entryPoint = data->globalPointer = data->stackPointer = 0;
    LoadedProgram program;
    int result = loadProgram(path, program);
    if (result < 0) return result;
    uint32_t index = static_cast<uint32_t>(loadedPrograms.size());
    loadedPrograms.push_back(program);
    data->entryPoint = kEntryTokenBase + index * kTokenStride;
    data->globalPointer = kGlobalPointerTokenBase + index * kTokenStride;
    data->stackPointer = kStackPointerToken;
    return 0;
}

int CreateThread(const ThreadParam* param) {
    if (!param || param->entryPoint < kEntryTokenBase) return kNoSuchThread;
    uint32_t offset = param->entryPoint - kEntryTokenBase;
    size_t index = offset / kTokenStride;
    if (offset % kTokenStride != 0 || index >= loadedPrograms.size()) return kNoSuchThread;
    UserThread thread{nextThreadId++, index};
    userThreads.push_back(thread);
    return thread.id;
}

static UserThread* findThread(int threadId) {
    for (UserThread& thread : userThreads)
        if (thread.id == threadId) return &thread;
    return nullptr;
}

int StartThread(int threadId, void* args) {
    UserThread* thread = findThread(threadId);
    auto* start = static_cast<StartArgs*>(args);
    if (!thread || thread->pid > 0 || !start || !start->path) return kNoSuchThread;
    // The console's convention: the program's argument list is exactly its path.
    char* argv[] = {start->path, nullptr};
    HostCommand command;
    int result = prepareCommand(loadedPrograms[thread->program], 1, argv, command);
    if (result < 0) return result;
    std::vector<std::string> environment = childEnvironment({bootMethodVariable(childBootMethod)});
    pid_t pid = -1;
    result = spawnCommand(command, environment, pid);
    if (command.imageFd >= 0) close(command.imageFd);
    if (result < 0)
        std::fprintf(stderr, "gantrova: cannot start %s (%s): %s\n", start->path,
                     command.file.c_str(), std::strerror(-result));
    if (result < 0) return result;
    thread->pid = pid;
    thread->args = start;
    return threadId;
}

int DeleteThread(int threadId) {
    for (size_t i = 0; i < userThreads.size(); ++i) {
        if (userThreads[i].id != threadId) continue;
        if (userThreads[i].pid > 0) return kNoSuchThread;  // a running thread is not deleted
        userThreads.erase(userThreads.begin() + static_cast<long>(i));
        return 0;
    }
    return kNoSuchThread;
}

// ---- Host side ---------------------------------------------------------------------

void kernelTakeHandOffEnvironment() {
    HostOptions& options = hostOptions();
    if (const char* disc = std::getenv(kEnvDisc)) options.discPath = disc;
    if (const char* card = std::getenv(kEnvCard)) options.cardPath = card;
    if (const char* emulator = std::getenv(kEnvEmulator)) options.emulator = emulator;
    const char* headless = std::getenv(kEnvHeadless);
    options.headless = headless && std::strcmp(headless, "1") == 0;
    if (const char* copy = std::getenv(kEnvLoaderCopy)) removeLoaderCopy(copy);
    for (const char* name : kHandOffVariables) unsetenv(name);
    childBootMethod = 1;
    windowless = true;
}

void kernelSetFailureWait(void (*wait)()) { failureWait = wait; }

void kernelExecResetForTests() {
    for (UserThread& thread : userThreads)
        if (thread.pid > 0) {
            kill(thread.pid, SIGKILL);
            while (waitpid(thread.pid, nullptr, 0) < 0 && errno == EINTR) {}
        }
    userThreads.clear();
    loadedPrograms.clear();
    nextThreadId = kFirstUserThreadId;
    if (placedImageFd >= 0) close(placedImageFd);
    placedImageFd = -1;
    childBootMethod = 3;
    windowless = false;
}
