// Commands for the programs the kernel starts: the emulator's command line, a script's
// interpreter, a native program's own arguments, the folder a program runs in, and the
// environment it gets. A program path never reaches a shell: commands are split into words
// here and exec'd directly.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/kernel/programs.h"
#include "platform/pc/run/run.h"

namespace fs = std::filesystem;

static constexpr int kChildExecFailed = 127;

// Whether path lies inside the directory root (both as they are on disk).
static bool isInside(const fs::path& path, const std::string& root) {
    std::error_code error;
    if (root.empty() || !fs::is_directory(root, error)) return false;
    fs::path base = fs::canonical(root, error);
    if (error) return false;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return false;
    auto mismatch = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    return mismatch.first == base.end();
}

// A program runs in its own folder when that is a folder on this computer: on a directory
// disc or card. One taken out of an image has no folder of its own (its copy sits alone in a
// private one): it keeps this process's folder. Empty: keep.
static std::string programFolder(const std::string& hostPath) {
    fs::path folder = fs::path(hostPath).parent_path();
    const HostOptions& options = hostOptions();
    std::string card = options.cardPath.empty() ? fioCardRoot() : options.cardPath;
    if (isInside(folder, options.discPath) || isInside(folder, card)) return folder.string();
    return "";
}

bool hostFindExecutable(const std::string& name, std::string& found) {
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
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The emulator command for a console ELF: words split on whitespace, every "{}" replaced by
// the host path, which stays one word whatever it contains. No "{}": the path comes last.
static std::vector<std::string> emulatorWords(const std::string& command, const std::string& hostPath) {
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

int prepareCommand(const LoadedProgram& program, int argc, char* const* argv, HostCommand& command) {
    command.directory = programFolder(program.hostPath);
    if (program.kind == HostProgramKind::kConsole) {
        // The emulator gets the file; the console program's own arguments have no place in
        // a command line of the user's making.
        command.words = emulatorWords(hostOptions().emulator, program.hostPath);
        if (command.words.empty() || !hostFindExecutable(command.words[0], command.file)) {
            reportLaunchFailure("cannot start %s: the emulator '%s' is not an executable program (looked up in PATH)",
                                program.devicePath.c_str(), command.words.empty() ? "" : command.words[0].c_str());
            return kNotFound;
        }
        return 0;
    }
    if (program.kind == HostProgramKind::kScript) {
        // As the system's program loader runs a script: the interpreter, the argument of the
        // "#!" line if any, the script's file, then the program's arguments after the first.
        std::string interpreter, argument;
        if (access(program.hostPath.c_str(), R_OK) != 0) {
            reportLaunchFailure("cannot start %s: its interpreter cannot read %s: %s", program.devicePath.c_str(),
                                program.hostPath.c_str(), std::strerror(errno));
            return kNotFound;
        }
        if (!scriptInterpreter(program.hostPath, interpreter, argument)) {
            reportLaunchFailure("cannot start %s (%s): its first line is no longer a \"#!\" line",
                                program.devicePath.c_str(), program.hostPath.c_str());
            return kNotLoadable;
        }
        command.file = interpreter;
        command.words = {interpreter};
        if (!argument.empty()) command.words.push_back(argument);
        command.words.push_back(program.hostPath);
        for (int i = 1; i < argc && argv && argv[i]; ++i) command.words.push_back(argv[i]);
        return 0;
    }
    if (program.kind != HostProgramKind::kNative) return kNotLoadable;
    for (int i = 0; i < argc && argv && argv[i]; ++i) command.words.push_back(argv[i]);
    if (command.words.empty()) command.words.push_back(program.devicePath);
    command.file = program.hostPath;
    if (access(program.hostPath.c_str(), X_OK) != 0) {
        command.imageFd = copyFileToMemory(program.hostPath);
        if (command.imageFd < 0) {
            reportLaunchFailure("cannot start %s (%s): %s", program.devicePath.c_str(), program.hostPath.c_str(),
                                std::strerror(errno));
            return kNotLoadable;
        }
    }
    return 0;
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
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

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A host path as seen from anywhere: a started program may run in another folder.
static std::string absolutePath(const std::string& path) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(path, ignored);
    return absolute.empty() ? path : absolute.lexically_normal().string();
}

std::string handedDiscPath() {
    const std::string& disc = hostOptions().discPath;
    return disc.empty() ? "" : absolutePath(disc);
}

std::string handedCardPath() {
    const std::string& card = hostOptions().cardPath;
    return absolutePath(card.empty() ? fioCardRoot() : card);
}

std::vector<std::string> programVariables(int bootMethod, const std::string& programPath) {
    std::vector<std::string> variables = {std::string(kEnvBootMethod) + "=" + std::to_string(bootMethod)};
    std::string disc = handedDiscPath();
    if (!disc.empty()) variables.push_back(std::string(kEnvDisc) + "=" + disc);
    variables.push_back(std::string(kEnvCard) + "=" + handedCardPath());
    if (!programPath.empty()) variables.push_back(std::string(kEnvProgram) + "=" + absolutePath(programPath));
    return variables;
}

void kernelEndWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended between the fork and the request, which then never fires.
    if (getppid() != parent) raise(SIGKILL);
}

// A started program never outlives this process: killed with it, it goes too (an ending run
// ends its program itself, see SleepThread). It leads a process group of its own, which holds
// all it starts; a terminal's Ctrl-C reaches this process, which then ends that group.
// A pipe closed on exec tells whether the exec itself worked: the child writes its errno
// there only when it failed.
int spawnCommand(HostCommand& command, std::vector<std::string>& environment, pid_t& pid, int* guard) {
    std::vector<char*> argv = pointersTo(command.words);
    std::vector<char*> envp = pointersTo(environment);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -errno;
    // With a guard, the program waits for a byte on this pipe, sent once its guard is up: a
    // kill of this process in between would otherwise leave what the program starts running.
    int go[2] = {-1, -1};
    if (guard && pipe2(go, O_CLOEXEC) != 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return -error;
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        int error = errno;
        for (int fd : {report[0], report[1], go[0], go[1]})
            if (fd >= 0) close(fd);
        return -error;
    }
    if (pid == 0) {
        kernelEndWithParent(parent);
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close(report[0]);
        if (guard) {
            close(go[1]);
            char byte = 0;
            while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
        }
        // A folder that went away since: the program still runs, from this one.
        if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) {
        }
        int error = -execCommand(command, argv.data(), envp.data());
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(kChildExecFailed);
    }
    // Here too, so that the group is there before either side goes on.
    setpgid(pid, pid);
    if (guard) {
        close(go[0]);
        *guard = startGroupGuard(pid);
        char byte = 'g';
        ssize_t sent = write(go[1], &byte, 1);
        (void)sent;
        close(go[1]);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof error) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return -error;
    }
    return 0;
}

// The end of the run before this process becomes another program: screenshot, sound file
