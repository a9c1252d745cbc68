// The disc and the card as the menu's file client sees them, plus what a person needs
// to find a file: its host path, and names that differ from it only in letter case.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/fileio_host.h"
#include "host/host.h"
#include "tools/check/check.h"

namespace fs = std::filesystem;

static const char kDiscPrefix[] = "cdrom0:";
static const char kCardPrefix[] = "mc0:";

bool isDiscPath(const std::string& devicePath) { return devicePath.rfind(kDiscPrefix, 0) == 0; }
bool isCardPath(const std::string& devicePath) { return devicePath.rfind(kCardPrefix, 0) == 0; }

bool splitDeviceComponents(const std::string& devicePath, std::vector<std::string>& parts) {
    std::string rest;
    if (isDiscPath(devicePath))
        rest = devicePath.substr(sizeof kDiscPrefix - 1);
    else if (isCardPath(devicePath))
        rest = devicePath.substr(sizeof kCardPrefix - 1);
    else
        return false;
    parts.clear();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("/\\", start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        size_t semicolon = part.rfind(';');
        if (semicolon != std::string::npos && semicolon + 1 < part.size() &&
            part.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
            part.erase(semicolon);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

static bool isRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static std::string deviceRoot(bool disc) { return disc ? hostOptions().discPath : fioCardRoot(); }

static std::string joinUnder(std::string root, const std::vector<std::string>& parts) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    for (const std::string& part : parts) root += "/" + part;
    return root;
}

std::string hostPathForMessage(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!splitDeviceComponents(devicePath, parts)) return devicePath;
    bool disc = isDiscPath(devicePath);
    std::string root = deviceRoot(disc);
    if (root.empty()) return devicePath;
    // A file of an image is named inside the image; a directory device gives the file's own path.
    if (!isRegularFile(root)) {
        char hostPath[4096];
        if (fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath)) return hostPath;
    }
    return joinUnder(root, parts);
}

bool deviceFileOpens(const std::string& devicePath) {
    int fd = fioOpen(devicePath.c_str(), kFioReadOnly);
    if (fd <= 0) return false;
    fioClose(fd);
    return true;
}

bool readDeviceFile(const std::string& devicePath, std::vector<unsigned char>& bytes) {
    int fd = fioOpen(devicePath.c_str(), kFioReadOnly);
    if (fd <= 0) return false;
    int size = fioLseek(fd, 0, kFioSeekEnd);
    fioLseek(fd, 0, kFioSeekSet);
    bytes.assign(static_cast<size_t>(size > 0 ? size : 0), 0);
    int got = size > 0 ? fioRead(fd, bytes.data(), size) : 0;
    bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    fioClose(fd);
    return true;
}

std::string discCaseDifference(const std::string& devicePath) {
    std::vector<std::string> parts;
    const std::string& root = hostOptions().discPath;
    if (!isDiscPath(devicePath) || root.empty() || isRegularFile(root) ||
        !splitDeviceComponents(devicePath, parts))
        return "";
    char hostPath[4096];
    if (!fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath)) return "";
    // The host path ends in the components as the disc names them.
    std::string found = hostPath, written;
    for (const std::string& part : parts) written += "/" + part;
    if (found.size() < written.size()) return "";
    std::string actual = found.substr(found.size() - written.size());
    if (actual == written || strcasecmp(actual.c_str(), written.c_str()) != 0) return "";
    return actual.substr(1);
}

std::string cardCaseMatch(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!isCardPath(devicePath) || !splitDeviceComponents(devicePath, parts) || parts.empty() ||
        isRegularFile(hostOptions().cardPath))
        return "";
    fs::path at = fioCardRoot();
    std::string matched = "mc0:";
    bool differs = false;
    for (const std::string& part : parts) {
        std::error_code failed;
        std::string found;
        if (fs::exists(at / part, failed)) {
            found = part;
        } else {
            for (fs::directory_iterator entry(at, failed), end; !failed && entry != end; entry.increment(failed)) {
                std::string name = entry->path().filename().string();
                if (strcasecmp(name.c_str(), part.c_str()) == 0) {
                    found = name;
                    break;
                }
            }
        }
        if (found.empty()) return "";
        differs = differs || found != part;
        at /= found;
        matched += "/" + found;
    }
    return differs ? matched : "";
}

bool cardFolderExists(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!isCardPath(devicePath) || !splitDeviceComponents(devicePath, parts)) return false;
    if (parts.empty()) return true;
    if (isRegularFile(hostOptions().cardPath)) {
        CardImage image;
        return cardImageLoad(hostOptions().cardPath, image) &&
               cardImageLookup(image, parts) == CardEntryKind::Directory;
    }
    char hostPath[4096];
    std::error_code failed;
    return fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath) && fs::is_directory(hostPath, failed);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "\"";
}
