// What a file is to the host: an ELF for this machine, a "#!" script, a console program for
// the emulator, or nothing that can run, and why not in words.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/pc/kernel/programs.h"
#include "platform/pc/run/run.h"

// ELF identification and header fields this file reads (class at 4, data at 5, type at 16,
// machine at 18).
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
#elif defined(__EMSCRIPTEN__)
// A page starts nothing: it says what the PC it stands for (x86-64) would run natively.
static constexpr uint16_t kHostMachine = 62;
static constexpr unsigned char kHostClass = 2;
#elif defined(__riscv) && __riscv_xlen == 64
static constexpr uint16_t kHostMachine = 243;
static constexpr unsigned char kHostClass = 2;
#else
#error "unknown host machine: add its ELF e_machine value"
#endif

// The system's program loader reads at most this much of a "#!" line.
static constexpr size_t kScriptLineMax = 256;
static constexpr uint16_t kElfTypeExecutable = 2;
static constexpr uint16_t kElfTypeShared = 3;

static uint16_t readMachine(const unsigned char* header) {
    bool bigEndian = header[5] == 2;
    return bigEndian ? static_cast<uint16_t>(header[18] << 8 | header[19])
                     : static_cast<uint16_t>(header[19] << 8 | header[18]);
}

// The start of a regular file; -1 when it cannot be read (or is no regular file). Not
// blocking: a pipe in a program's place is no program, and must not hang the run.
static ssize_t readStart(const char* hostPath, unsigned char (&header)[kScriptLineMax]) {
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    ssize_t got = -1;
    errno = 0;  // no error: a directory, a device, a pipe
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = read(fd, header, sizeof header - 1);
    int error = errno;
    close(fd);
    errno = error;
    return got;
}

// Interpreter and argument of a "#!" line: words split on blanks, the argument being the rest
// of the line (one word to the program loader, whatever blanks it holds).
static bool parseScriptLine(const unsigned char* header, ssize_t got, std::string& interpreter, std::string& argument) {
    if (got < 2 || header[0] != '#' || header[1] != '!') return false;
    std::string line(reinterpret_cast<const char*>(header) + 2, static_cast<size_t>(got) - 2);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) start = line.size();
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) end = line.size();
    interpreter = line.substr(start, end - start);
    size_t argumentStart = line.find_first_not_of(" \t", end);
    size_t argumentEnd = line.find_last_not_of(" \t");
    argument = argumentStart == std::string::npos ? "" : line.substr(argumentStart, argumentEnd + 1 - argumentStart);
    return true;
}

bool scriptInterpreter(const std::string& hostPath, std::string& interpreter, std::string& argument) {
    unsigned char header[kScriptLineMax] = {};
    return parseScriptLine(header, readStart(hostPath.c_str(), header), interpreter, argument);
}

// The interpreter must be a program this host can start by itself: a script named as
// interpreter is as far as the system's program loader goes too, but not a chain here.
static bool interpreterRuns(const std::string& interpreter) {
    struct stat info;
    return !interpreter.empty() && stat(interpreter.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(interpreter.c_str(), X_OK) == 0;
}

HostProgramKind hostProgramKind(const char* hostPath) {
    return hostProgramKindWith(hostPath, !hostOptions().emulator.empty());
}

HostProgramKind hostProgramKindWith(const char* hostPath, bool haveEmulator) {
    unsigned char header[kScriptLineMax] = {};
    ssize_t got = readStart(hostPath, header);
    std::string interpreter, argument;
    // Neither a disc image nor a card keeps execute bits: a script runs by its interpreter,
    // which is given the file to read.
    if (parseScriptLine(header, got, interpreter, argument))
        return interpreterRuns(interpreter) ? HostProgramKind::kScript : HostProgramKind::kUnloadable;
    if (got < kElfHeaderPrefix || std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0)
        return HostProgramKind::kUnloadable;
    // Only executables (fixed or position-independent): an object file or a core dump
    // is an ELF for this machine that nothing can start.
    uint16_t type = header[5] == 2 ? static_cast<uint16_t>(header[16] << 8 | header[17])
                                   : static_cast<uint16_t>(header[17] << 8 | header[16]);
    if (type != kElfTypeExecutable && type != kElfTypeShared) return HostProgramKind::kUnloadable;
    uint16_t machine = readMachine(header);
    if (machine == kMachineMips) return haveEmulator ? HostProgramKind::kConsole : HostProgramKind::kUnloadable;
    if (machine == kHostMachine && header[4] == kHostClass) return HostProgramKind::kNative;
    return HostProgramKind::kUnloadable;
}

std::string hostWhyUnloadable(const char* hostPath) {
    unsigned char header[kScriptLineMax] = {};
    ssize_t got = readStart(hostPath, header);
    if (got < 0) return errno ? std::strerror(errno) : "not a regular file";
    std::string interpreter, argument;
    if (parseScriptLine(header, got, interpreter, argument)) {
        if (interpreter.empty()) return "a #! script that names no interpreter";
        return "its interpreter '" + interpreter + "' is not a program on this computer";
    }
    if (got < kElfHeaderPrefix || std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0)
        return "neither an ELF program nor a #! script";
    uint16_t machine = readMachine(header);
    if (machine == kMachineMips) return "a console (MIPS) program, and no --emulator is given";
    if (machine == kHostMachine && header[4] == kHostClass)
        return "an ELF file that is not a program (an object file or a core dump)";
    return "an ELF program for another machine (machine " + std::to_string(machine) + ")";
}
