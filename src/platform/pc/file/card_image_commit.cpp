// Writing a card image back: the spare areas' ECC, the temporaries beside the image and
// the atomic replacement of the image file, and formatting a new card.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"

namespace fs = std::filesystem;

using namespace card_layout;

// ---- ECC ------------------------------------------------------------------------

// The column code is linear in the bytes (each bit is the parity of the byte under a
// mask), so it is the code of all the chunk's bytes XORed together; the line codes gather
// the indexes of the bytes of odd parity.
static uint8_t columnCode(uint8_t b) {
    static const uint8_t kColumnMasks[7] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
    uint8_t column = 0;
    for (int k = 0; k < 7; ++k) column |= static_cast<uint8_t>((__builtin_popcount(b & kColumnMasks[k]) & 1) << k);
    return column;
}

void cardImageChunkEcc(const uint8_t* chunk, uint8_t ecc[3]) {
    uint64_t all = 0;
    unsigned oddCount = 0, oddIndexes = 0;
    for (unsigned word = 0; word < 16; ++word) {
        uint64_t w;
        memcpy(&w, chunk + word * 8, 8);
        all ^= w;
        // Bit 0 of each byte: that byte's parity.
        uint64_t p = w ^ (w >> 4);
        p ^= p >> 2;
        p ^= p >> 1;
        p &= 0x0101010101010101ull;
        if (!p) continue;
        for (unsigned k = 0; k < 8; ++k) {
            if (p >> (8 * k) & 1) {
                ++oddCount;
                oddIndexes ^= word * 8 + k;
            }
        }
    }
    all ^= all >> 32;
    all ^= all >> 16;
    all ^= all >> 8;
    ecc[0] = static_cast<uint8_t>(0x77 ^ columnCode(static_cast<uint8_t>(all)));
    // lp0 takes ~i for each odd byte, lp1 takes i.
    ecc[1] = static_cast<uint8_t>((0x7F ^ (oddCount & 1 ? 0xFF : 0x00) ^ oddIndexes) & 0x7F);
    ecc[2] = static_cast<uint8_t>(0x7F ^ oddIndexes);
}

CardPageState cardImageCheckPage(uint8_t* page) {
    uint8_t* spare = page + kPageSize;
    bool erased = true;
    for (size_t i = 0; i < kPageSize + kSpareSize && erased; ++i) erased = page[i] == 0xFF;
    if (erased) return CardPageState::Good;
    CardPageState state = CardPageState::Good;
    for (int chunk = 0; chunk < 4; ++chunk) {
        uint8_t computed[3];
        uint8_t* data = page + chunk * 128;
        const uint8_t* stored = spare + chunk * 3;
        cardImageChunkEcc(data, computed);
        uint8_t column = computed[0] ^ stored[0], line0 = computed[1] ^ stored[1], line1 = computed[2] ^ stored[2];
        if (!column && !line0 && !line1) continue;
        // One flipped data bit: the line codes name its byte, the column code its bit.
        bool columnsPaired = ((column & 0x07) ^ (column >> 4 & 0x07)) == 0x07 && !(column & 0x88);
        if (columnsPaired && (line0 ^ line1) == 0x7F && !(line1 & 0x80)) {
            data[line1] ^= static_cast<uint8_t>(1u << (column >> 4 & 0x07));
            state = CardPageState::Corrected;
            continue;
        }
        // One flipped bit of the stored code: the data is sound.
        if (__builtin_popcount(column) + __builtin_popcount(line0) + __builtin_popcount(line1) == 1) continue;
        return CardPageState::Bad;
    }
    return state;
}

// Spare area: the four chunks' ECC, then four zero bytes.
void cardImageRedoPageEcc(uint8_t* page) {
    uint8_t* spare = page + kPageSize;
    memset(spare, 0, kSpareSize);
    for (int chunk = 0; chunk < 4; ++chunk) cardImageChunkEcc(page + chunk * 128, spare + chunk * 3);
}

// ---- Temporaries --------------------------------------------------------------------

int hostCreateLockedTemporary(int directoryFd, const std::string& prefix, mode_t mode, std::string& name) {
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        std::string candidate = prefix + suffix;
        int fd = openat(directoryFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // Between the creation and the lock another run could take the new file for a
        // stale one and remove it: the name must still be this file once it is held.
        struct stat held, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
            fstatat(directoryFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            name = candidate;
            return fd;
        }
        close(fd);
    }
    return -1;
}

void hostRemoveStaleTemporaries(int directoryFd, const std::string& prefix) {
    int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* directory = fdopendir(listFd);
    if (!directory) {
        close(listFd);
        return;
    }
    std::vector<std::string> candidates;
    while (dirent* entry = readdir(directory))
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) candidates.push_back(entry->d_name);
    closedir(directory);
    for (const std::string& name : candidates) {
        int fd = openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat held, named;
        if (fd >= 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            unlinkat(directoryFd, name.c_str(), 0);
        if (fd >= 0) close(fd);
    }
}

// The file a commit replaces: the target of a symbolic link, so the image the user named
// changes and the link stays; the path itself when it does not exist yet.
static std::string commitTarget(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target = resolved;
    free(resolved);
    return target;
}

static std::string temporaryPrefix(const fs::path& target) { return "." + target.filename().string() + ".partial-"; }

static fs::path directoryOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

void cardImageRemoveStaleTemporaries(const std::string& path) {
    fs::path target(commitTarget(path));
    int directoryFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) return;
    hostRemoveStaleTemporaries(directoryFd, temporaryPrefix(target));
    close(directoryFd);
}

// Writes the bytes to a new temporary beside the file, flushed, then renames it into place:
// how a card that does not exist yet is made, so that it appears whole or not at all.
bool cardImageCreateFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::path target(path);
    int directoryFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) return false;
    std::string prefix = temporaryPrefix(target);
    hostRemoveStaleTemporaries(directoryFd, prefix);
    std::string temporary;
    int fd = hostCreateLockedTemporary(directoryFd, prefix, 0644, temporary);
    if (fd < 0) {
        close(directoryFd);
        return false;
    }
    bool good = cardWriteGate("write") == 0;
    size_t done = 0;
    while (good && done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            good = false;
        else
            done += static_cast<size_t>(put);
    }
    if (good && (cardWriteGate("sync") != 0 || fsync(fd) != 0)) good = false;
    // Renamed while still locked, so no other run can take it for a stale one; a file made
    // meanwhile by another program is not replaced.
    std::string name = target.filename().string();
    if (good && cardWriteGate("rename") != 0) good = false;
    if (good && renameat2(directoryFd, temporary.c_str(), directoryFd, name.c_str(), RENAME_NOREPLACE) != 0) {
        // Some file systems do not know the flag: a plain link does not replace either.
        if (errno != EINVAL || linkat(directoryFd, temporary.c_str(), directoryFd, name.c_str(), 0) != 0) good = false;
        unlinkat(directoryFd, temporary.c_str(), 0);
    }
    if (!good) unlinkat(directoryFd, temporary.c_str(), 0);
    close(fd);
    if (good) fsync(directoryFd);
    close(directoryFd);
    return good;
}

bool cardImageFormat(const std::string& path, bool withEcc, std::string* error) {
    constexpr uint32_t kClusters = 8192, kAllocOffset = 41, kAllocEnd = 8135, kIndirectCluster = 8,
                       kFirstFatCluster = 9, kFatClusters = 32;
    std::string ignored;
    std::string& why = error ? *error : ignored;
    std::string target = commitTarget(path);
    struct stat info;
    bool exists = lstat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        why = "not a regular file; only a regular file is formatted";
        errno = EINVAL;
        return false;
    }
    if (exists && static_cast<uint64_t>(info.st_size) > kCardImageLargestReplaced) {
        why = "larger than any card image; not replaced";
        errno = EFBIG;
        return false;
    }
    CardImage image;
    image.ecc = withEcc;
    image.bytes.assign(withEcc ? kCardImageSizeWithEcc : kCardImageSizePlain, 0);
    image.dirtyPages.assign(image.bytes.size() / pageStride(image.ecc), true);
    image.clustersPerCard = kClusters;
    image.allocOffset = kAllocOffset;
    image.allocEnd = kAllocEnd;
    image.ifcList[0] = kIndirectCluster;

    Superblock super{};
    memcpy(super.magic, kCardMagic, kCardMagicSize);
    memcpy(super.version, "1.2.0.0", 7);
    super.pageSize = kPageSize;
    super.pagesPerCluster = kPagesPerCluster;
    super.pagesPerBlock = kPagesPerBlock;
    super.reserved = 0xFF00;
    super.clustersPerCard = kClusters;
    super.allocOffset = kAllocOffset;
    super.allocEnd = kAllocEnd;
    super.rootCluster = 0;
    super.backupBlocks[0] = 1023;  // the card's last two erase blocks
    super.backupBlocks[1] = 1022;
    super.ifcList[0] = kIndirectCluster;
    for (uint32_t& block : super.badBlocks) block = 0xFFFFFFFF;  // none
    super.cardType = kCardTypePs2;
    super.cardFlags = 0x52;
    writeSuperblock(clusterBytesForWrite(image, 0, 0), super);

    for (uint32_t i = 0; i < kFatClusters; ++i)
        put32le(clusterBytesForWrite(image, kIndirectCluster, i * 4), kFirstFatCluster + i);
    for (uint32_t n = 0; n < kFatClusters * 256; ++n) {
        uint32_t value = n == 0 || n >= kAllocEnd ? kChainEnd : kFree;
        put32le(clusterBytesForWrite(image, kFirstFatCluster + n / 256, n % 256 * 4), value);
    }
    putEntry(clusterBytesForWrite(image, kAllocOffset, 0), kModeNewDirectory, 2, 0, 0, ".");
    putEntry(clusterBytesForWrite(image, kAllocOffset, kEntrySize), kModeRootParent, 0, 0, 0, "..");
    if (image.ecc) {
        for (size_t page = 0; page < image.dirtyPages.size(); ++page)
            cardImageRedoPageEcc(image.bytes.data() + page * pageStride(image.ecc));
    }
    if (!exists) {
        if (cardImageCreateFile(target, image.bytes)) return true;
        why = strerror(errno);
        return false;
    }
    // In place, under the lock: every block of the old file goes to the journal.
    CardImageHandle handle;
    switch (cardImageOpen(target, true, handle, why)) {
        case CardOpenResult::Opened: break;
        case CardOpenResult::Busy: why = kCardBusyMessage; return false;
        case CardOpenResult::Failed: return false;
    }
    if (!cardImageReplaceWhole(handle, image)) {
        why = std::string("cannot write the image: ") + strerror(errno);
        return false;
    }
    return cardImageClose(handle);
}
