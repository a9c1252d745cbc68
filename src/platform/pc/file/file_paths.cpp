// Device paths and the walk from a directory-served device's root: components one at a
// time with openat and O_NOFOLLOW, so nothing outside the root is ever reached.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/pc/file/file_device.h"
#include "platform/pc/file/file_service.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run.h"

namespace fs = std::filesystem;

// Longest device path accepted; the console's own limit is 255 characters.
static constexpr size_t kMaxPathLength = 1023;

// Splits "cdrom0:\DIR\FILE.EXT;1", "mc0:/DIR/FILE" or "mc0:DIR/FILE" into its device
// and its components. "." is dropped, ".." removes the component before it and
// fails when there is none; the ";N" version suffix is dropped.
bool splitDevicePath(const char* path, Device& device, std::vector<std::string>& parts) {
    if (!path) return false;
    size_t length = strnlen(path, kMaxPathLength + 1);
    if (length > kMaxPathLength) return false;
    const char* rest;
    if (strncmp(path, "cdrom0:", 7) == 0) {
        device = Device::Disc;
        rest = path + 7;
    } else if (strncmp(path, "mc0:", 4) == 0) {
        device = Device::Card;
        rest = path + 4;
    } else {
        return false;
    }
    parts.clear();
    std::string current;
    auto finish = [&]() -> bool {
        size_t semicolon = current.rfind(';');
        if (semicolon != std::string::npos && semicolon + 1 < current.size() &&
            current.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
            current.erase(semicolon);
        // Without symbolic links (the walk refuses them) ".." can be resolved here.
        if (current == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!current.empty() && current != ".") {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    for (const char* p = rest; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            if (!finish()) return false;
        } else {
            current += *p;
        }
    }
    return finish();
}

bool isPartialName(const std::string& name) { return name.compare(0, sizeof kPartialPrefix - 1, kPartialPrefix) == 0; }

bool hostIsRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char* fioCardRoot() {
    std::string root = hostOptions().cardPath;
    if (root.empty()) {
        const char* dataHome = getenv("XDG_DATA_HOME");
        if (dataHome && dataHome[0] == '/') {
            root = dataHome;
        } else {
            const char* home = getenv("HOME");
            root = std::string(home ? home : ".") + "/.local/share";
        }
        root += "/gantrova/mc0";
    }
    std::error_code ignored;
    fs::create_directories(root, ignored);
    std::string& kept = coreServices().file().cardRootPath;
    kept = root;
    return kept.c_str();
}

// Opens the directory of a directory-served device.
static int openDeviceRoot(Device device) {
    if (device == Device::Card) return open(fioCardRoot(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string& disc = hostOptions().discPath;
    if (disc.empty()) return -1;
    return open(disc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens a file for reading only when it is a regular file. A pipe, a device or a socket put
// where a file is expected fails like a missing file instead of blocking in open.
int openRegularAt(int directoryFd, const char* name, int extraFlags) {
    int fd = openat(directoryFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool discNamePreferred(const std::string& candidate, const std::string& chosen, const std::string& wanted) {
    if (chosen == wanted) return false;
    return candidate == wanted || candidate < chosen;
}

// The entry of a disc directory whose name equals `name` without regard to case; of
// several, the one discNamePreferred picks.
static bool findWithoutCase(int directoryFd, const std::string& name, std::string& found) {
    struct stat ignored;
    if (fstatat(directoryFd, name.c_str(), &ignored, AT_SYMLINK_NOFOLLOW) == 0) {
        found = name;
        return true;
    }
    int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* directory = fdopendir(listFd);
    if (!directory) {
        close(listFd);
        return false;
    }
    bool matched = false;
    while (dirent* entry = readdir(directory)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0 &&
            (!matched || discNamePreferred(entry->d_name, found, name))) {
            found = entry->d_name;
            matched = true;
        }
    }
    closedir(directory);
    return matched;
}

// Walks all components but the last from the device root; returns the directory
// descriptor holding the last one (or the root itself when there are no parts), with
// the last component's host name in `leaf` and the host path walked in `hostPath`.
int walkToParent(Device device, const std::vector<std::string>& parts, std::string& leaf, std::string& hostPath) {
    int directoryFd = openDeviceRoot(device);
    if (directoryFd < 0) return -1;
    hostPath = device == Device::Card ? fioCardRoot() : hostOptions().discPath;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = parts[i];
        if (device == Device::Card && isPartialName(name)) {
            close(directoryFd);
            return -1;
        }
        if (device == Device::Disc && !findWithoutCase(directoryFd, parts[i], name)) {
            close(directoryFd);
            return -1;
        }
        if (i + 1 == parts.size()) {
            leaf = name;
            break;
        }
        int next = openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(directoryFd);
        if (next < 0) return -1;
        directoryFd = next;
        hostPath += "/" + name;
    }
    return directoryFd;
}
