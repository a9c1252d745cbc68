// Programs that run from an image in memory: the placed resident loader, and a native
// program without execute bit (a file taken out of a disc image, for one). Some systems
// refuse to execute in-memory files (vm.memfd_noexec, a security policy). The image then runs
// from a copy on disk that is never left behind: an unnamed file (O_TMPFILE), or for the
// resident loader, a private file that the loader removes as it starts.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/kernel/kernel_service.h"
#include "platform/pc/kernel/programs.h"
#include "platform/pc/run/core_services.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // linux/memfd.h, Linux 6.3
#endif

// "unnamed" or "named": act as if executing an in-memory file were refused (and, for
// "named", an unnamed file too), so that the fallbacks can be exercised anywhere.
static const char* const kEnvExecFallback = "GANTROVA_EXEC_FALLBACK";
static const char kLoaderCopyDirectoryPrefix[] = "gantrova-loader-";
static const char kLoaderCopyName[] = "gantrova-loader";

static KernelService& kernel() { return coreServices().kernel(); }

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
bool execRefused(int error) {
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
void execNamedCopy(int imageFd, char* const* argv, const std::vector<std::string>& environment, LoaderHandOff handOff) {
    const char* directories[4];
    int count = copyDirectories(directories);
    for (int i = 0; i < count; ++i) {
        std::string directory = std::string(directories[i]) + "/" + kLoaderCopyDirectoryPrefix + "XXXXXX";
        if (!mkdtemp(directory.data())) continue;
        std::string path = directory + "/" + kLoaderCopyName;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        bool written = fd >= 0 && copyImage(imageFd, fd);
        if (fd >= 0 && close(fd) != 0) written = false;
        handOff.loaderCopy = path;
        std::string encoded;
        if (written && handOffToHex(handOff, encoded) == HandOffError::kNone) {
            std::vector<std::string> named = environment;
            named.push_back(std::string(kHandOffVariable) + "=" + encoded);
            std::vector<char*> envp;
            envp.reserve(named.size() + 1);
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
void removeLoaderCopy(const std::string& path) {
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
    if (kernel().placedImageFd >= 0) close(kernel().placedImageFd);
    kernel().placedImageFd = fd;
    return 0;
}

// A native ELF without execute permission (a file taken out of a disc image, for one) runs
// from an in-memory copy, which is executable.
int copyFileToMemory(const std::string& hostPath) {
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

int execCommand(const HostCommand& command, char* const* argv, char* const* envp) {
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

int placedImage() { return kernel().placedImageFd; }
