// The disc and the card as the menu's file client sees them, plus what a person needs
// to find a file: its host path, and names that differ from it only in letter case.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "tools/check/check.h"

namespace fs = std::filesystem;

static const char kDiscPrefix[] = "cdrom0:";
static const char kCardPrefix[] = "mc0:";

// rfind with position 0 looks only for a match starting at index 0, so this is a prefix test that
// never scans the rest of the string: "cdrom0:A" matches, "xcdrom0:A" does not.
bool isDiscPath(const std::string& devicePath) { return devicePath.rfind(kDiscPrefix, 0) == 0; }
bool isCardPath(const std::string& devicePath) { return devicePath.rfind(kCardPrefix, 0) == 0; }

bool splitDeviceComponents(const std::string& devicePath, std::vector<std::string>& parts) {
    std::string rest;
    // The prefix is cut by sizeof minus one, so the literal's terminating NUL is not counted.
    if (isDiscPath(devicePath))
        rest = devicePath.substr(sizeof kDiscPrefix - 1);
    else if (isCardPath(devicePath))
        rest = devicePath.substr(sizeof kCardPrefix - 1);
    else
        return false;
    parts.clear();
    size_t start = 0;
    // The <= lets the last component, after the final separator, be taken too; start then passes
    // rest.size() and the loop ends. An empty rest yields one empty part, which is dropped, so
    // "mc0:" gives no parts.
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("/\\", start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        // A ";" followed by one or more digits at the end of a component is removed: "X.ELF;1"
        // becomes "X.ELF", while "X;" and "X;A" stay as written.
        size_t semicolon = part.rfind(';');
        if (semicolon != std::string::npos && semicolon + 1 < part.size() &&
            part.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
            part.erase(semicolon);
        // A ".." with nothing left to pop fails the whole split rather than staying at the root.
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

// stat follows symbolic links, so a link to a regular file counts as one; this is how a device
// given as an image file is told from one given as a folder.
static bool isRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The disc root is whatever hostOptions() holds and may be ""; the card root comes from the file
// client.
static std::string deviceRoot(bool disc) { return disc ? hostOptions().discPath : fioCardRoot(); }

// Trailing slashes are trimmed but a lone "/" is kept, so "/" with {"A"} gives "/A" and "disc/"
// with {"A"} gives "disc/A".
static std::string joinUnder(std::string root, const std::vector<std::string>& parts) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    for (const std::string& part : parts) root += "/" + part;
    return root;
}

// Gives back the device path itself when it cannot be split or its device has no root. For a disc
// given as an image file it falls through to joinUnder, naming the file under the image's path.
std::string hostPathForMessage(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!splitDeviceComponents(devicePath, parts)) return devicePath;
    bool disc = isDiscPath(devicePath);
    std::string root = deviceRoot(disc);
    if (root.empty()) return devicePath;
    // A directory device gives the file's own path; a file of a card image is named by the
    // image, then by its card path, never as a path through the image file.
    if (!isRegularFile(root)) {
        char hostPath[4096];
        // When the file client cannot resolve the path, this falls through to joinUnder below and
        // names the path as written under the root.
        if (fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath)) return hostPath;
    } else if (!disc) {
        // Example: card image "card.img" and "mc0:A/B" give "card.img: mc0:/A/B".
        std::string inside = "mc0:";
        for (const std::string& part : parts) inside += "/" + part;
        return root + ": " + inside;
    }
    return joinUnder(root, parts);
}

// Unlike hostPathForMessage, this never asks the file client and never treats an image specially:
// the components, in their written letter case, appended to the root.
std::string hostPathAsWritten(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!splitDeviceComponents(devicePath, parts)) return devicePath;
    std::string root = deviceRoot(isDiscPath(devicePath));
    return root.empty() ? devicePath : joinUnder(root, parts);
}

static std::string capitals(std::string name) {
    // Upper-cases byte by byte; the result is the key under which folder entries are matched
    // without regard to case.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Lists a host folder once per key and keeps the result, a failure included, as an empty optional.
// Entries map each upper-cased name to every spelling found, so names differing only in case share
// one key.
const std::optional<DiscFolders::Folder>& DiscFolders::folder(const std::string& key, const std::string& hostPath) {
    auto known = listed_.find(key);
    if (known != listed_.end()) return known->second;
    // The slot is made before the folder is opened, so a folder that fails to open is remembered
    // as unlisted and never tried again.
    std::optional<Folder>& made = listed_[key];
    // As the file client walks: a folder reached through a symbolic link is not followed.
    int fd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return made;
    DIR* listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return made;
    }
    Folder folder{hostPath, {}};
    while (dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            folder.entries[capitals(entry->d_name)].emplace_back(entry->d_name);
    }
    closedir(listing);
    made = std::move(folder);
    return made;
}

// True only when the disc is a folder and some component's upper-cased name is missing from its
// parent's listing. Any doubt gives false so the caller falls back to opening the file: no disc, a
// disc image, an unlistable folder, several spellings, or the last component found. Example: {"A",
// "B.ELF"} with "a" in the root and no "b.elf" in it gives true.
bool DiscFolders::certainlyAbsent(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!isDiscPath(devicePath) || !splitDeviceComponents(devicePath, parts) || parts.empty()) return false;
    const std::string& root = hostOptions().discPath;
    if (root.empty()) return false;
    if (!folderDisc_) {
        struct stat info;
        // lstat, so a disc root that is itself a symbolic link is not taken as a folder; the
        // answer is kept in folderDisc_ for later calls.
        folderDisc_ = lstat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (!*folderDisc_) return false;
    // key is the upper-cased path that caches listings; hostPath follows the spellings actually on
    // the host.
    std::string key, hostPath = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::optional<Folder>& listed = folder(key, hostPath);
        if (!listed) return false;
        std::string name = capitals(parts[i]);
        auto entry = listed->entries.find(name);
        if (entry == listed->entries.end()) return true;
        // Several spellings of one name: which one the file client takes is its own affair.
        if (i + 1 == parts.size() || entry->second.size() != 1) return false;
        key += (key.empty() ? "" : "/") + name;
        hostPath = listed->hostPath + "/" + entry->second.front();
    }
    return false;
}

bool deviceFileOpens(const std::string& devicePath) {
    int fd = fioOpen(devicePath.c_str(), kFioReadOnly);
    // A descriptor of 0 or less counts as not opened.
    if (fd <= 0) return false;
    fioClose(fd);
    return true;
}

DeviceRead readDeviceFile(const std::string& devicePath, int64_t limit) {
    // A file that does not open comes back with opened false and the other fields as the
    // DeviceRead defaults leave them.
    DeviceRead read;
    int fd = fioOpen(devicePath.c_str(), kFioReadOnly);
    if (fd <= 0) return read;
    read.opened = true;
    // The file client answers positions as an int: a file past 2 GiB has no size there.
    int size = fioLseek(fd, 0, kFioSeekEnd);
    // When the seek gives no size, the host's own size is tried for the message; that is -1 for a
    // device given as an image.
    read.size = size >= 0 ? size : hostFileSize(devicePath);
    // An unknown size or one above limit marks tooLarge and reads nothing.
    if (size < 0 || size > limit) {
        read.tooLarge = true;
        fioClose(fd);
        return read;
    }
    fioLseek(fd, 0, kFioSeekSet);
    read.bytes.assign(static_cast<size_t>(size), 0);
    int got = size > 0 ? fioRead(fd, read.bytes.data(), size) : 0;
    // A short read sets failed; bytes keeps only what was read, none when fioRead returns a
    // negative count. Example: size 1000 and got 600 give failed with 600 bytes.
    read.failed = got != size;
    read.bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    fioClose(fd);
    return read;
}

int64_t hostFileSize(const std::string& devicePath) {
    std::vector<std::string> parts;
    // -1 when the path names no device, or its device is an image file, or the host path cannot be
    // resolved or statted.
    if (!splitDeviceComponents(devicePath, parts) || isRegularFile(deviceRoot(isDiscPath(devicePath)))) return -1;
    char hostPath[4096];
    struct stat info;
    if (!fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath) || stat(hostPath, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

// Returns "" for a regular file, for nothing there at all, for no components or for a device that
// is an image; otherwise a phrase for what kind of entry is there.
std::string notAFile(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!splitDeviceComponents(devicePath, parts) || parts.empty()) return "";
    std::string root = deviceRoot(isDiscPath(devicePath));
    if (root.empty() || isRegularFile(root)) return "";
    // The path as written; the disc's case-blind match is not needed for what is there.
    struct stat info;
    std::string host = joinUnder(root, parts);
    // lstat, so a symbolic link is reported as a link and not by what it points to.
    if (lstat(host.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
    return S_ISDIR(info.st_mode)    ? "a folder"
           : S_ISLNK(info.st_mode)  ? "a symbolic link, which the menu does not follow"
           : S_ISFIFO(info.st_mode) ? "a named pipe (FIFO)"
           : S_ISSOCK(info.st_mode) ? "a socket"
                                    : "a device";
}

// Returns, without its leading slash, the tail of the resolved host path when it equals the
// written components only case-blind; "" when they match exactly or not at all. Example: written
// "/DATA/x.jpg" and host "/disc/data/X.JPG" give "data/X.JPG".
std::string discCaseDifference(const std::string& devicePath) {
    std::vector<std::string> parts;
    const std::string& root = hostOptions().discPath;
    if (!isDiscPath(devicePath) || root.empty() || isRegularFile(root) || !splitDeviceComponents(devicePath, parts))
        return "";
    char hostPath[4096];
    if (!fioHostPath(devicePath.c_str(), hostPath, sizeof hostPath)) return "";
    // The host path ends in the components as the disc names them.
    std::string found = hostPath, written;
    for (const std::string& part : parts) written += "/" + part;
    // Keeps the substr below in range when the host path is shorter than the written components.
    if (found.size() < written.size()) return "";
    std::string actual = found.substr(found.size() - written.size());
    if (actual == written || strcasecmp(actual.c_str(), written.c_str()) != 0) return "";
    return actual.substr(1);
}

// The names in one folder of the card, for a letter-case match; false when the folder
// cannot be listed.
static bool cardFolderNames(const std::vector<std::string>& folder, std::vector<std::string>& names) {
    names.clear();
    const std::string& imagePath = hostOptions().cardPath;
    // With a card image the image's own listing is used; an image that fails to load, or a folder
    // that is not a directory in it, gives false.
    if (isRegularFile(imagePath)) {
        CardImage image;
        std::vector<CardListEntry> entries;
        if (!cardImageLoad(imagePath, image) || cardImageList(image, folder, entries) != CardEntryKind::Directory)
            return false;
        for (const CardListEntry& entry : entries) names.push_back(entry.name);
        return true;
    }
    std::error_code failed;
    fs::path at = joinUnder(fioCardRoot(), folder);
    // The error_code overloads turn a missing or unreadable folder into false instead of an
    // exception.
    for (fs::directory_iterator entry(at, failed), end; !failed && entry != end; entry.increment(failed))
        names.push_back(entry->path().filename().string());
    return !failed;
}

// Walks from the card root one component at a time, preferring an exact name and otherwise the
// first case-blind match in listing order. It returns the matched "mc0:/..." path only when some
// component differs in case; "" when a component is missing or all match exactly.
std::string cardCaseMatch(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!isCardPath(devicePath) || !splitDeviceComponents(devicePath, parts) || parts.empty()) return "";
    std::vector<std::string> matched, names;
    bool differs = false;
    for (const std::string& part : parts) {
        if (!cardFolderNames(matched, names)) return "";
        std::string found;
        for (const std::string& name : names) {
            if (name == part) {
                found = name;
                break;
            }
            // found.empty() keeps the first case-blind match; a later exact match still replaces
            // it through the branch above.
            if (found.empty() && strcasecmp(name.c_str(), part.c_str()) == 0) found = name;
        }
        if (found.empty()) return "";
        differs = differs || found != part;
        matched.push_back(found);
    }
    if (!differs) return "";
    std::string path = "mc0:";
    for (const std::string& part : matched) path += "/" + part;
    return path;
}

// True only for a card image where the path does not open through the file client, yet the image's
// own lookup finds a file or a broken entry there.
bool cardFileUnreadable(const std::string& devicePath) {
    std::vector<std::string> parts;
    const std::string& imagePath = hostOptions().cardPath;
    if (!isCardPath(devicePath) || !isRegularFile(imagePath) || !splitDeviceComponents(devicePath, parts) ||
        parts.empty() || deviceFileOpens(devicePath))
        return false;
    CardImage image;
    if (!cardImageLoad(imagePath, image)) return false;
    CardEntryKind kind = cardImageLookup(image, parts);
    return kind == CardEntryKind::File || kind == CardEntryKind::Broken;
}

bool cardFolderEntries(const std::string& devicePath, std::vector<std::string>& names) {
    std::vector<std::string> parts;
    // No components lists the card root itself.
    return isCardPath(devicePath) && splitDeviceComponents(devicePath, parts) && cardFolderNames(parts, names);
}

bool cardFolderExists(const std::string& devicePath) {
    std::vector<std::string> parts;
    if (!isCardPath(devicePath) || !splitDeviceComponents(devicePath, parts)) return false;
    // The card root always counts as there.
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

// Printable ASCII is kept as it is, quotes and backslashes included; every other byte becomes \xHH
// in upper-case hex, so a tab gives \x09.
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
