// The file client on the host: "cdrom0:" is a directory or an ISO 9660 image,
// "mc0:" a directory or an emulator's card image. Paths are walked one component at a time from the device's
// root with openat and O_NOFOLLOW, so nothing outside the root is ever reached.
#include "platform/pc/file/fileio_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/iso_image.h"
#include "host/host.h"

namespace fs = std::filesystem;

enum class Device { None, Disc, Card };

// A card file opened for writing goes to a hidden temporary beside it and replaces
// the destination on close, so a card never holds a half-written or stale-tailed
// file. Names with this prefix are never served as card files.
static const char kPartialPrefix[] = ".gantrova-partial-";

// Longest device path accepted; the console's own limit is 255 characters.
static constexpr size_t kMaxPathLength = 1023;

struct OpenFile {
    bool used = false;
    int hostFd = -1;          // the file itself, or the disc image
    bool writing = false;     // card file being written into its temporary (held locked)
    int directoryFd = -1;     // directory of the destination (writing)
    std::string name;         // destination name in that directory (writing)
    std::string partialName;  // the temporary's name in that directory (writing)
    bool writeFailed = false; // a write fell short: the close keeps the old file
    bool inImage = false;     // a file inside an ISO 9660 image
    int64_t imageStart = 0;   // its first byte in the image
    int64_t imageSize = 0;    // its size
    int64_t imagePosition = 0;
    bool onDisc = false;      // read from the disc drive (slower than the card)
    bool onCardImage = false;          // a file of a card image, held in memory
    bool cardImageWriting = false;     // written to the buffer, committed to the image at close
    std::vector<std::string> cardParts;  // its path in the image
    std::vector<uint8_t> cardBytes;      // its bytes
    int64_t cardPosition = 0;
};

// Transfers take virtual time as on the console, so that a progress screen shown
// before a copy stays up while the copy runs (and --frames records it).
static constexpr int64_t kTransferCallNs = 20000;          // each read or write request
static constexpr int64_t kDiscBytesPerSecond = 4000000;    // reading the disc
static constexpr int64_t kCardReadBytesPerSecond = 2000000;
static constexpr int64_t kCardWriteBytesPerSecond = 1000000;

static void chargeTransfer(const OpenFile& file, int bytes, bool writing) {
    int64_t rate = writing ? kCardWriteBytesPerSecond
                           : (file.onDisc ? kDiscBytesPerSecond : kCardReadBytesPerSecond);
    advanceVirtualClock(kTransferCallNs + static_cast<int64_t>(bytes > 0 ? bytes : 0) * 1000000000 / rate);
}

static std::vector<OpenFile> openFiles;  // descriptor d is openFiles[d - 1]
static bool clientReady = false;
static bool endOfRunHooked = false;  // the run's end abandons unfinished writes and extracts
static bool staleCleared = false;    // temporaries of earlier runs removed from the card
static std::string cardRootPath;
static std::string imageExtractDir;  // files of a disc image handed out by fioHostPath

// ---- Paths ---------------------------------------------------------------------

// Splits "cdrom0:\DIR\FILE.EXT;1", "mc0:/DIR/FILE" or "mc0:DIR/FILE" into its device
// and its components. "." is dropped, ".." removes the component before it and
// fails when there is none; the ";N" version suffix is dropped.
static bool splitDevicePath(const char* path, Device& device, std::vector<std::string>& parts) {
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

static bool isPartialName(const std::string& name) {
    return name.compare(0, sizeof kPartialPrefix - 1, kPartialPrefix) == 0;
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
    cardRootPath = root;
    return cardRootPath.c_str();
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
static int openRegularAt(int directoryFd, const char* name, int extraFlags) {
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

// The entry of a disc directory whose name equals `name` without regard to case.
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
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            matched = true;
            break;
        }
    }
    closedir(directory);
    return matched;
}

// Walks all components but the last from the device root; returns the directory
// descriptor holding the last one (or the root itself when there are no parts), with
// the last component's host name in `leaf` and the host path walked in `hostPath`.
static int walkToParent(Device device, const std::vector<std::string>& parts, std::string& leaf,
                        std::string& hostPath) {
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

// ---- Disc images (ISO 9660) -----------------------------------------------------

static bool discIsImage() {
    const std::string& disc = hostOptions().discPath;
    struct stat info;
    return !disc.empty() && stat(disc.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---- Card images ------------------------------------------------------------------
// A --card naming a regular file is an emulator's card image. Every operation loads the
// image afresh and a change is committed whole at fioClose or fioMkdir, so the image on
// disk is always as it was or with the change complete.

static bool cardIsImage() {
    const std::string& card = hostOptions().cardPath;
    struct stat info;
    return !card.empty() && stat(card.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static int newDescriptor(const OpenFile& file);

static int openOnCardImage(const std::vector<std::string>& parts, bool write, bool create) {
    CardImage image;
    if (!cardImageLoad(hostOptions().cardPath, image)) return -1;
    OpenFile file;
    file.onCardImage = true;
    file.cardParts = parts;
    if (write) {
        CardEntryKind kind = cardImageLookup(image, parts);
        bool parentExists =
            cardImageLookup(image, std::vector<std::string>(parts.begin(), parts.end() - 1)) == CardEntryKind::Directory;
        if (!parentExists || parts.back().size() > 31 || kind == CardEntryKind::Directory ||
            kind == CardEntryKind::Broken || (kind == CardEntryKind::Missing && !create))
            return -1;
        file.cardImageWriting = true;  // the file is replaced whole at close, as on a directory card
    } else if (!cardImageReadFile(image, parts, file.cardBytes)) {
        return -1;
    }
    return newDescriptor(file);
}

static int closeOnCardImage(const OpenFile& file) {
    if (!file.cardImageWriting) return 0;
    if (file.writeFailed) return -1;
    CardImage image;
    if (!cardImageLoad(hostOptions().cardPath, image) || !cardImageWriteFile(image, file.cardParts, file.cardBytes))
        return -1;
    return cardImageCommit(image, hostOptions().cardPath) ? 0 : -1;
}

static int mkdirOnCardImage(const std::vector<std::string>& parts) {
    CardImage image;
    if (!cardImageLoad(hostOptions().cardPath, image) || !cardImageMakeDirectory(image, parts)) return -1;
    return cardImageCommit(image, hostOptions().cardPath) ? 0 : -1;
}

// ---- Descriptors ------------------------------------------------------------------

static void ensureClient() {
    if (!clientReady) fioInit();
}

static int newDescriptor(const OpenFile& file) {
    for (size_t i = 0; i < openFiles.size(); ++i) {
        if (!openFiles[i].used) {
            openFiles[i] = file;
            openFiles[i].used = true;
            return static_cast<int>(i) + 1;
        }
    }
    openFiles.push_back(file);
    openFiles.back().used = true;
    return static_cast<int>(openFiles.size());
}

static OpenFile* descriptor(int fd) {
    if (fd <= 0 || static_cast<size_t>(fd) > openFiles.size() || !openFiles[fd - 1].used) return nullptr;
    return &openFiles[fd - 1];
}

// Files extracted from an image, handed out by fioHostPath.
static void removeImageExtracts() {
    if (imageExtractDir.empty()) return;
    std::error_code ignored;
    fs::remove_all(imageExtractDir, ignored);
    imageExtractDir.clear();
}

// The end of the run, however it comes (--until, a closed window, a hand-off), leaves no
// temporary behind: an unfinished write is abandoned as a reset console would leave it,
// and files extracted from an image go.
static void abandonUnfinishedWork() {
    for (OpenFile& file : openFiles) {
        if (!file.used) continue;
        if (file.writing) {
            unlinkat(file.directoryFd, file.partialName.c_str(), 0);
            close(file.directoryFd);
        }
        close(file.hostFd);
        file = OpenFile{};
    }
    removeImageExtracts();
}

static void hookEndOfRun() {
    if (endOfRunHooked) return;
    endOfRunHooked = true;
    hostAtEndOfRun(abandonUnfinishedWork);
}

// Removes the temporaries that runs which ended mid-write left in a card directory and in
// the directories below it (a card holds two levels; a few more are looked at).
static void removeStaleTree(int directoryFd, int depth) {
    hostRemoveStaleTemporaries(directoryFd, kPartialPrefix);
    if (depth == 0) return;
    int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* directory = fdopendir(listFd);
    if (!directory) {
        close(listFd);
        return;
    }
    std::vector<std::string> children;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) children.push_back(entry->d_name);
    }
    closedir(directory);
    for (const std::string& name : children) {
        int child = openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        removeStaleTree(child, depth - 1);
        close(child);
    }
}

// Once a run, at the card's first use.
static void removeStaleCardTemporaries() {
    if (staleCleared) return;
    staleCleared = true;
    if (cardIsImage()) {
        cardImageRemoveStaleTemporaries(hostOptions().cardPath);
        return;
    }
    int rootFd = openDeviceRoot(Device::Card);
    if (rootFd < 0) return;
    removeStaleTree(rootFd, 3);
    close(rootFd);
}

static int openCardForWriting(int directoryFd, const std::string& leaf, bool create) {
    struct stat info;
    if (fstatat(directoryFd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode)) return -1;
    } else if (!create) {
        return -1;
    }
    hostRemoveStaleTemporaries(directoryFd, kPartialPrefix);
    OpenFile file;
    file.hostFd = hostCreateLockedTemporary(directoryFd, kPartialPrefix, 0644, file.partialName);
    if (file.hostFd < 0) return -1;
    file.writing = true;
    file.directoryFd = directoryFd;
    file.name = leaf;
    hookEndOfRun();
    return newDescriptor(file);
}

int fioInit() {
    clientReady = true;
    return 0;
}

void fioExit() { clientReady = false; }

int fioSync(int mode, int* result) {
    ensureClient();
    (void)mode;
    if (result) *result = 0;
    return kFioSyncBlockingAnswer;  // every call is blocking: nothing is ever pending
}

static std::string lastReadPath;

const char* fioLastReadPath() { return lastReadPath.c_str(); }

int fioOpen(const char* path, int flags) {
    ensureClient();
    Device device;
    std::vector<std::string> parts;
    if (!splitDevicePath(path, device, parts) || parts.empty()) return -1;
    bool write = (flags & 0x3) == 0x2 || (flags & 0x3) == 0x3;
    if (!write) lastReadPath = path;
    if (device == Device::Disc && write) return -1;
    if (device == Device::Card) removeStaleCardTemporaries();
    if (device == Device::Card && cardIsImage()) return openOnCardImage(parts, write, (flags & 0x200) != 0);

    if (device == Device::Disc && discIsImage()) {
        int imageFd = openRegularAt(AT_FDCWD, hostOptions().discPath.c_str(), 0);
        if (imageFd < 0) return -1;
        IsoImageEntry entry;
        if (!isoImageFind(hostOptions().discPath, parts, entry) || entry.directory) {
            close(imageFd);
            return -1;
        }
        OpenFile file;
        file.hostFd = imageFd;
        file.inImage = true;
        file.imageStart = entry.start;
        file.imageSize = entry.size;
        file.onDisc = true;
        return newDescriptor(file);
    }

    std::string leaf, directoryPath;
    int directoryFd = walkToParent(device, parts, leaf, directoryPath);
    if (directoryFd < 0) return -1;
    if (write) {
        int fd = openCardForWriting(directoryFd, leaf, (flags & 0x200) != 0);
        if (fd < 0) close(directoryFd);
        return fd;
    }
    int hostFd = openRegularAt(directoryFd, leaf.c_str(), O_NOFOLLOW);
    close(directoryFd);
    if (hostFd < 0) return -1;
    OpenFile file;
    file.hostFd = hostFd;
    file.onDisc = device == Device::Disc;
    return newDescriptor(file);
}

int fioClose(int fd) {
    ensureClient();
    OpenFile* file = descriptor(fd);
    if (!file) return -1;
    int result = 0;
    if (file->onCardImage) {
        result = closeOnCardImage(*file);
    } else if (file->writing) {
        // Flush the data, then move the complete file over the destination in one step,
        // still holding the temporary's lock so that no other run takes it for a stale one.
        if (file->writeFailed || fsync(file->hostFd) != 0) result = -1;
        if (result == 0 &&
            renameat(file->directoryFd, file->partialName.c_str(), file->directoryFd, file->name.c_str()) == 0) {
            fsync(file->directoryFd);
        } else {
            unlinkat(file->directoryFd, file->partialName.c_str(), 0);
            result = -1;
        }
        close(file->hostFd);
        close(file->directoryFd);
    } else {
        close(file->hostFd);
    }
    *file = OpenFile{};
    return result;
}

int fioRead(int fd, void* buffer, int count) {
    ensureClient();
    OpenFile* file = descriptor(fd);
    if (!file || file->writing || file->cardImageWriting || count < 0 || (!buffer && count > 0)) return -1;
    if (file->onCardImage) {
        int64_t left = static_cast<int64_t>(file->cardBytes.size()) - file->cardPosition;
        int got = static_cast<int>(count < left ? count : (left > 0 ? left : 0));
        if (got > 0) memcpy(buffer, file->cardBytes.data() + file->cardPosition, static_cast<size_t>(got));
        file->cardPosition += got;
        chargeTransfer(*file, got, false);
        return got;
    }
    if (file->inImage) {
        int64_t left = file->imageSize - file->imagePosition;
        int64_t want = count < left ? count : (left > 0 ? left : 0);
        ssize_t got = pread(file->hostFd, buffer, static_cast<size_t>(want), file->imageStart + file->imagePosition);
        if (got < 0) return -1;
        file->imagePosition += got;
        chargeTransfer(*file, static_cast<int>(got), false);
        return static_cast<int>(got);
    }
    int total = 0;
    char* bytes = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t got = read(file->hostFd, bytes + total, static_cast<size_t>(count - total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return total > 0 ? total : -1;
        if (got == 0) break;
        total += static_cast<int>(got);
    }
    chargeTransfer(*file, total, false);
    return total;
}

int fioWrite(int fd, const void* buffer, int count) {
    ensureClient();
    OpenFile* file = descriptor(fd);
    if (file && file->cardImageWriting && count >= 0 && (buffer || count == 0)) {
        // Nothing larger than the card itself can be stored.
        if (file->cardPosition + count > static_cast<int64_t>(kCardImageSizePlain)) {
            file->writeFailed = true;
            return -1;
        }
        size_t end = static_cast<size_t>(file->cardPosition) + static_cast<size_t>(count);
        if (end > file->cardBytes.size()) file->cardBytes.resize(end);
        if (count > 0) memcpy(file->cardBytes.data() + file->cardPosition, buffer, static_cast<size_t>(count));
        file->cardPosition += count;
        chargeTransfer(*file, count, true);
        return count;
    }
    if (!file || !file->writing || count < 0 || (!buffer && count > 0)) return -1;
    int total = 0;
    const char* bytes = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t put = write(file->hostFd, bytes + total, static_cast<size_t>(count - total));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            file->writeFailed = true;
            return total > 0 ? total : -1;
        }
        total += static_cast<int>(put);
    }
    chargeTransfer(*file, total, true);
    return total;
}

int fioLseek(int fd, int offset, int whence) {
    ensureClient();
    OpenFile* file = descriptor(fd);
    if (!file || whence < 0 || whence > 2) return -1;
    if (file->onCardImage) {
        int64_t size = static_cast<int64_t>(file->cardBytes.size());
        int64_t base = whence == kFioSeekSet ? 0 : whence == kFioSeekCur ? file->cardPosition : size;
        int64_t position = base + offset;
        if (position < 0 || position > 0x7FFFFFFF) return -1;
        file->cardPosition = position;
        return static_cast<int>(position);
    }
    if (file->inImage) {
        int64_t base = whence == kFioSeekSet ? 0 : whence == kFioSeekCur ? file->imagePosition : file->imageSize;
        int64_t position = base + offset;
        if (position < 0) return -1;
        file->imagePosition = position;
        return static_cast<int>(position);
    }
    int hostWhence = whence == kFioSeekSet ? SEEK_SET : whence == kFioSeekCur ? SEEK_CUR : SEEK_END;
    off_t position = lseek(file->hostFd, offset, hostWhence);
    if (position < 0 || position > 0x7FFFFFFF) return -1;
    return static_cast<int>(position);
}

int fioMkdir(const char* path) {
    ensureClient();
    Device device;
    std::vector<std::string> parts;
    if (!splitDevicePath(path, device, parts) || parts.empty() || device != Device::Card) return -1;
    removeStaleCardTemporaries();
    if (cardIsImage()) return mkdirOnCardImage(parts);
    std::string leaf, directoryPath;
    int directoryFd = walkToParent(device, parts, leaf, directoryPath);
    if (directoryFd < 0) return -1;
    int result = mkdirat(directoryFd, leaf.c_str(), 0755);
    close(directoryFd);
    return result == 0 ? 0 : -1;
}

int fioRmdir(const char* path) {
    ensureClient();
    Device device;
    std::vector<std::string> parts;
    if (!splitDevicePath(path, device, parts) || parts.empty() || device != Device::Card) return -1;
    if (cardIsImage()) {
        CardImage image;
        if (!cardImageLoad(hostOptions().cardPath, image) || !cardImageRemoveDirectory(image, parts)) return -1;
        return cardImageCommit(image, hostOptions().cardPath) ? 0 : -1;
    }
    std::string leaf, directoryPath;
    int parentFd = walkToParent(device, parts, leaf, directoryPath);
    if (parentFd < 0) return -1;
    // The temporaries of writes that never finished are not card files: they go first.
    int directoryFd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directoryFd >= 0) {
        hostRemoveStaleTemporaries(directoryFd, kPartialPrefix);
        close(directoryFd);
    }
    int result = unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR);
    close(parentFd);
    return result == 0 ? 0 : -1;
}

int fioGets(int fd, char* buffer, int size) {
    if (size <= 0) return 0;
    int start = fioLseek(fd, 0, kFioSeekCur);
    int count = fioRead(fd, buffer, size);
    if (count <= 0) return 0;  // end of file: the buffer stays as it was
    for (int i = 0; i < count - 1; ++i) {
        if (buffer[i] == '\n') {
            fioLseek(fd, start + i + 1, kFioSeekSet);
            buffer[i] = '\0';
            return i;
        }
        if (buffer[i] == '\0') {
            fioLseek(fd, start + i, kFioSeekSet);
            return i;
        }
    }
    return count > 1 ? count - 1 : 0;
}

// ---- Disc and card clients ------------------------------------------------------------

int cdInit(int mode) {
    (void)mode;  // 1: no disc check, so it succeeds with or without a disc in the drive
    // A --disc that names nothing (or a pipe or a device, which no disc is) is a drive that
    // cannot be reached.
    const std::string& disc = hostOptions().discPath;
    std::error_code ignored;
    if (!disc.empty() && !fs::is_directory(disc, ignored) && !fs::is_regular_file(disc, ignored)) {
        struct stat info;
        const char* reason = stat(disc.c_str(), &info) != 0 ? strerror(errno) : "neither a directory nor a disc image file";
        fprintf(stderr, "gantrova: cannot open the disc %s: %s\n", disc.c_str(), reason);
        return 0;
    }
    return 1;
}

int cdSync(int mode) {
    (void)mode;
    return 0;  // disc commands complete before they return
}

int cdStop() { return 1; }

int mcInit(int type) {
    (void)type;
    removeStaleCardTemporaries();
    // A card image that is not a valid 8 MiB card is a card server that cannot start.
    if (cardIsImage()) {
        CardImage image;
        if (cardImageLoad(hostOptions().cardPath, image)) return 0;
        std::error_code ignored;
        uintmax_t size = fs::file_size(hostOptions().cardPath, ignored);
        bool cardSize = size == kCardImageSizeWithEcc || size == kCardImageSizePlain;
        fprintf(stderr, "gantrova: cannot use the card %s: %s\n", hostOptions().cardPath.c_str(),
                cardSize ? "a card image whose file system is damaged"
                         : "neither a directory nor an 8 MiB card image "
                           "(8,650,752 or 8,388,608 bytes)");
        return -1;
    }
    // A card directory that cannot be made is a card server that cannot start.
    std::error_code ignored;
    if (fs::is_directory(fioCardRoot(), ignored)) return 0;
    std::error_code why;
    fs::create_directories(fioCardRoot(), why);
    fprintf(stderr, "gantrova: cannot use the card %s: %s\n", fioCardRoot(),
            why ? why.message().c_str() : "neither a directory nor an 8 MiB card image");
    return -1;
}

// ---- Host side ----------------------------------------------------------------------

bool fioHostPath(const char* devicePath, char* hostPath, int hostPathSize) {
    Device device;
    std::vector<std::string> parts;
    if (!hostPath || hostPathSize <= 0 || !splitDevicePath(devicePath, device, parts) || parts.empty())
        return false;
    std::string result;
    if ((device == Device::Disc && discIsImage()) || (device == Device::Card && cardIsImage())) {
        // Hand out a copy of the image's file, extracted under a private directory.
        int fd = fioOpen(devicePath, kFioReadOnly);
        if (fd <= 0) return false;
        if (imageExtractDir.empty()) {
            std::string pattern = (fs::temp_directory_path() / "gantrova-disc-XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                fioClose(fd);
                return false;
            }
            imageExtractDir = pattern;
            // Gone at the end of the run, before a program replaces this process (it runs
            // from an in-memory copy or an open descriptor), and at exit in any case.
            hookEndOfRun();
            static bool cleanupRegistered = false;
            if (!cleanupRegistered) atexit(removeImageExtracts);
            cleanupRegistered = true;
        }
        result = imageExtractDir + "/" + parts.back();
        FILE* out = fopen(result.c_str(), "wb");
        bool good = out != nullptr;
        char chunk[65536];
        int got;
        while (good && (got = fioRead(fd, chunk, sizeof chunk)) > 0)
            good = fwrite(chunk, 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
        if (out && fclose(out) != 0) good = false;
        fioClose(fd);
        if (!good) return false;
        // A disc's Rock Ridge permissions say which of its files may be run.
        IsoImageEntry entry;
        if (device == Device::Disc && isoImageFind(hostOptions().discPath, parts, entry) && (entry.mode & 0111))
            chmod(result.c_str(), 0755);
    } else {
        std::string leaf, directoryPath;
        int directoryFd = walkToParent(device, parts, leaf, directoryPath);
        if (directoryFd < 0) return false;
        struct stat info;
        bool exists = fstatat(directoryFd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
        close(directoryFd);
        if (!exists) return false;
        result = directoryPath + "/" + leaf;
    }
    if (result.size() + 1 > static_cast<size_t>(hostPathSize)) return false;
    memcpy(hostPath, result.c_str(), result.size() + 1);
    return true;
}

void fioResetForTests() {
    // Unfinished writes are abandoned, as a reset console would leave them.
    abandonUnfinishedWork();
    openFiles.clear();
    lastReadPath.clear();
    clientReady = false;
    endOfRunHooked = false;
    staleCleared = false;
}
