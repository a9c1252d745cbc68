// The card image file held open and locked, and its rollback journal.
//
// The journal ("IMAGE-journal") is a run of segments, one a commit of the session:
//   "GNTVJRN1", u64 the image's size when the session began, u32 block count n,
//   u32 block size (a page with its spare bytes), u32 block index x n, the blocks' old
//   bytes, u64 FNV-1a checksum of all that.
// A segment is synced before any block it saves is written in place, so the blocks of every
// complete segment put back give the image as the session found it; a segment whose
// checksum fails was torn before its blocks were touched, and is left out.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/pc/bytes.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"

namespace fs = std::filesystem;
using namespace card_layout;

const char kCardBusyMessage[] =
    "the card image is in use by another program (it held the card longer than 10 seconds); nothing was written";

namespace {

constexpr char kJournalMagic[8] = {'G', 'N', 'T', 'V', 'J', 'R', 'N', '1'};
constexpr size_t kSegmentHeader = 24;
constexpr uint64_t kLargestJournal = 3 * kCardImageLargestReplaced;
constexpr int kPollMs = 10;

// Images this process holds exclusively. A reader in the same process (the file client's
// session is open while a check reads the card) reads what the session committed without
// waiting for a lock only its own process holds.
std::vector<std::pair<dev_t, ino_t>> heldHere;

bool isHeldHere(const struct stat& info) {
    for (const auto& held : heldHere)
        if (held.first == info.st_dev && held.second == info.st_ino) return true;
    return false;
}

uint64_t fnv1a(const uint8_t* bytes, size_t size, uint64_t hash = 14695981039346656037ull) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t put = pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

// Reads up to `size` bytes; what lies past the end of the file reads as zeros.
bool readAll(int fd, uint8_t* bytes, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            memset(bytes, 0, size);
            return true;
        }
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

void syncDirectoryOf(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    int fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void sleepMs(int ms) {
    timespec pause{0, ms * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Takes the lock, trying without blocking until waitMs have passed.
bool lockWithin(int fd, int operation, int waitMs) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= waitMs) return false;
        sleepMs(kPollMs);
    }
}

// One block a journal saves.
struct SavedBlock {
    uint64_t index;
    std::vector<uint8_t> bytes;
};

// The complete segments of the journal at `path`: their blocks, the image's size before
// the session and the block size. False when there is no usable segment.
bool readJournal(const std::string& path, std::vector<SavedBlock>& blocks, uint64_t& originalSize,
                 uint32_t& blockSize) {
    blocks.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    std::vector<uint8_t> bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kLargestJournal) {
        bytes.resize(static_cast<size_t>(info.st_size));
        if (!readAll(fd, bytes.data(), bytes.size(), 0)) bytes.clear();
    }
    close(fd);
    size_t at = 0;
    while (bytes.size() - at >= kSegmentHeader && memcmp(bytes.data() + at, kJournalMagic, 8) == 0) {
        const uint8_t* header = bytes.data() + at;
        uint64_t size = get32le(header + 8) | static_cast<uint64_t>(get32le(header + 12)) << 32;
        uint32_t count = get32le(header + 16), stride = get32le(header + 20);
        if (stride == 0 || stride > 4096 || count == 0 || size > kCardImageLargestReplaced) break;
        uint64_t length = kSegmentHeader + 4ull * count + static_cast<uint64_t>(count) * stride + 8;
        if (length > bytes.size() - at) break;
        uint64_t stored = get32le(header + length - 8) | static_cast<uint64_t>(get32le(header + length - 4)) << 32;
        if (fnv1a(header, length - 8) != stored) break;
        if (!blocks.empty() && (size != originalSize || stride != blockSize)) break;
        originalSize = size;
        blockSize = stride;
        const uint8_t* data = header + kSegmentHeader + 4ull * count;
        for (uint32_t k = 0; k < count; ++k) {
            uint64_t index = get32le(header + kSegmentHeader + 4ull * k);
            blocks.push_back({index, std::vector<uint8_t>(data + k * stride, data + (k + 1) * stride)});
        }
        at += length;
    }
    return !blocks.empty();
}

// Puts back what a stopped writer's journal saved and removes the journal; a journal with
// no complete segment is removed as it is. A read-only image keeps its journal: the blocks
// are put back in the loaded copy only.
bool rollBack(CardImageHandle& handle, std::string& error) {
    struct stat info;
    if (lstat(handle.journal.c_str(), &info) != 0) return true;
    std::vector<SavedBlock> blocks;
    uint64_t originalSize = 0;
    uint32_t blockSize = 0;
    bool usable = readJournal(handle.journal, blocks, originalSize, blockSize);
    if (usable && !handle.writable) {
        for (SavedBlock& block : blocks) {
            uint64_t offset = block.index * blockSize;
            if (offset >= originalSize) continue;
            block.bytes.resize(static_cast<size_t>(std::min<uint64_t>(blockSize, originalSize - offset)));
            handle.pendingRollback.emplace_back(offset, std::move(block.bytes));
        }
        return true;
    }
    if (usable) {
        for (const SavedBlock& block : blocks) {
            uint64_t offset = block.index * blockSize;
            if (offset >= originalSize) continue;
            size_t size = static_cast<size_t>(std::min<uint64_t>(blockSize, originalSize - offset));
            if (!writeAll(handle.fd, block.bytes.data(), size, offset)) {
                error = std::string("cannot put back what an interrupted change saved: ") + strerror(errno);
                return false;
            }
        }
        if (ftruncate(handle.fd, static_cast<off_t>(originalSize)) != 0 || fsync(handle.fd) != 0) {
            error = std::string("cannot put back what an interrupted change saved: ") + strerror(errno);
            return false;
        }
    }
    // Until the journal is gone, every open would put its blocks back again.
    if (unlink(handle.journal.c_str()) != 0) {
        error = "cannot remove " + handle.journal + ": " + strerror(errno);
        return false;
    }
    syncDirectoryOf(handle.journal);
    return true;
}

void resetSession(CardImageHandle& handle) {
    if (handle.journalFd >= 0) close(handle.journalFd);
    handle.journalFd = -1;
    handle.journalEnd = 0;
    handle.journalled.clear();
    handle.freeAtStart.clear();
}

// Writes blocks of `bytes` (the whole new content, `size` bytes, in blocks of `stride`) in
// place: the old bytes of those that need saving go to the journal first, synced.
bool writeBlocks(CardImageHandle& handle, const uint8_t* bytes, uint64_t size, uint32_t stride,
                 const std::vector<uint64_t>& indexes, CardSync sync) {
    if (handle.fd < 0 || !handle.exclusive || !handle.writable) {
        errno = EBADF;
        return false;
    }
    struct stat info;
    if (fstat(handle.fd, &info) != 0) return false;
    // What the blocks hold now: saved to the journal where the session needs them, and put
    // back should this commit fail half-way.
    std::vector<uint8_t> before(indexes.size() * stride);
    for (size_t k = 0; k < indexes.size(); ++k)
        if (!readAll(handle.fd, before.data() + k * stride, stride, indexes[k] * stride)) return false;
    std::vector<size_t> toSave;
    for (size_t k = 0; k < indexes.size(); ++k) {
        uint64_t index = indexes[k];
        bool saved = index < handle.journalled.size() && handle.journalled[index];
        bool wasFree = index < handle.freeAtStart.size() && handle.freeAtStart[index];
        if (!saved && !wasFree) toSave.push_back(k);
    }
    if (!toSave.empty()) {
        bool created = false;
        if (handle.journalFd < 0) {
            handle.journalFd = open(handle.journal.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (handle.journalFd < 0) return false;
            // The journal is as private as the image: whoever may open the image after a
            // crash must be able to read it back.
            if (geteuid() == 0 && fchown(handle.journalFd, info.st_uid, info.st_gid) != 0) {
            }
            fchmod(handle.journalFd, info.st_mode & 0660);
            handle.journalEnd = 0;
            handle.sessionSize = static_cast<uint64_t>(info.st_size);
            created = true;
        }
        std::vector<uint8_t> segment(kSegmentHeader + 4 * toSave.size() + toSave.size() * stride + 8);
        memcpy(segment.data(), kJournalMagic, 8);
        put32le(segment.data() + 8, static_cast<uint32_t>(handle.sessionSize));
        put32le(segment.data() + 12, static_cast<uint32_t>(handle.sessionSize >> 32));
        put32le(segment.data() + 16, static_cast<uint32_t>(toSave.size()));
        put32le(segment.data() + 20, stride);
        uint8_t* data = segment.data() + kSegmentHeader + 4 * toSave.size();
        for (size_t j = 0; j < toSave.size(); ++j) {
            put32le(segment.data() + kSegmentHeader + 4 * j, static_cast<uint32_t>(indexes[toSave[j]]));
            memcpy(data + j * stride, before.data() + toSave[j] * stride, stride);
        }
        uint64_t checksum = fnv1a(segment.data(), segment.size() - 8);
        put32le(segment.data() + segment.size() - 8, static_cast<uint32_t>(checksum));
        put32le(segment.data() + segment.size() - 4, static_cast<uint32_t>(checksum >> 32));
        if (!writeAll(handle.journalFd, segment.data(), segment.size(), handle.journalEnd) ||
            fdatasync(handle.journalFd) != 0) {
            // A torn segment is ignored at rollback; the earlier ones stay good.
            if (ftruncate(handle.journalFd, static_cast<off_t>(handle.journalEnd)) != 0) {
            }
            return false;
        }
        if (created) syncDirectoryOf(handle.journal);
        handle.journalEnd += segment.size();
        uint64_t highest = 0;
        for (size_t k : toSave) highest = std::max(highest, indexes[k] + 1);
        if (handle.journalled.size() < highest) handle.journalled.resize(highest, false);
        for (size_t k : toSave) handle.journalled[indexes[k]] = true;
    }
    // The new bytes in place, runs of neighbouring blocks in one write.
    bool good = true;
    for (size_t k = 0; k < indexes.size() && good;) {
        size_t run = 1;
        while (k + run < indexes.size() && indexes[k + run] == indexes[k] + run) ++run;
        uint64_t offset = indexes[k] * stride;
        uint64_t length = std::min<uint64_t>(run * stride, size > offset ? size - offset : 0);
        good = writeAll(handle.fd, bytes + offset, static_cast<size_t>(length), offset);
        k += run;
    }
    if (good && static_cast<uint64_t>(info.st_size) != size) good = ftruncate(handle.fd, static_cast<off_t>(size)) == 0;
    handle.unsynced = true;
    if (!good) {
        int saved = errno;
        for (size_t k = 0; k < indexes.size(); ++k)
            writeAll(handle.fd, before.data() + k * stride, stride, indexes[k] * stride);
        if (ftruncate(handle.fd, info.st_size) != 0) {
        }
        errno = saved;
        return false;
    }
    return sync == CardSync::Deferred || cardImageFinish(handle);
}

}  // namespace

CardImageHandle::~CardImageHandle() { cardImageClose(*this); }

bool cardImageClose(CardImageHandle& handle) {
    bool good = cardImageFinish(handle);
    resetSession(handle);
    struct stat info;
    if (handle.fd >= 0 && handle.exclusive && fstat(handle.fd, &info) == 0) {
        for (size_t i = 0; i < heldHere.size(); ++i) {
            if (heldHere[i].first == info.st_dev && heldHere[i].second == info.st_ino) {
                heldHere.erase(heldHere.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    if (handle.fd >= 0) close(handle.fd);  // the lock goes with the descriptor
    handle.fd = -1;
    handle.writable = handle.exclusive = false;
    handle.pendingRollback.clear();
    return good;
}

CardOpenResult cardImageOpen(const std::string& path, bool exclusive, CardImageHandle& handle, std::string& error,
                             int waitMs) {
    cardImageClose(handle);
    for (int attempt = 0; attempt < 8; ++attempt) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) {
            error = strerror(errno);
            return CardOpenResult::Failed;
        }
        handle.target = resolved;
        free(resolved);
        handle.journal = handle.target + "-journal";
        // Only a regular file is a card: a pipe or a device is refused before it is opened.
        struct stat named;
        if (stat(handle.target.c_str(), &named) != 0) {
            error = strerror(errno);
            return CardOpenResult::Failed;
        }
        if (!S_ISREG(named.st_mode)) {
            error = "not a regular file";
            return CardOpenResult::Failed;
        }
        handle.writable = true;
        handle.fd = open(handle.target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (handle.fd < 0 && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            handle.writable = false;
            handle.fd = open(handle.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        }
        if (handle.fd < 0) {
            error = strerror(errno);
            return CardOpenResult::Failed;
        }
        struct stat held;
        if (fstat(handle.fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            error = "not a regular file";
            cardImageClose(handle);
            return CardOpenResult::Failed;
        }
        if (!exclusive && isHeldHere(held)) return CardOpenResult::Opened;
        if (!lockWithin(handle.fd, exclusive ? LOCK_EX : LOCK_SH, waitMs)) {
            cardImageClose(handle);
            error = kCardBusyMessage;
            return CardOpenResult::Busy;
        }
        handle.exclusive = exclusive;
        if (exclusive) heldHere.emplace_back(held.st_dev, held.st_ino);
        // Another program may have put a new file in its place meanwhile: open that one.
        if (stat(handle.target.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            cardImageClose(handle);
            continue;
        }
        struct stat journal;
        if (lstat(handle.journal.c_str(), &journal) == 0) {
            // Only a writer's lock may put a journal back; a reader takes one for it.
            if (!exclusive && handle.writable && !lockWithin(handle.fd, LOCK_EX, waitMs)) {
                cardImageClose(handle);
                error = kCardBusyMessage;
                return CardOpenResult::Busy;
            }
            bool restored = rollBack(handle, error);
            if (!exclusive && handle.writable) flock(handle.fd, LOCK_SH);
            if (!restored) {
                cardImageClose(handle);
                return CardOpenResult::Failed;
            }
        }
        return CardOpenResult::Opened;
    }
    error = "the file keeps being replaced by another program";
    return CardOpenResult::Failed;
}

bool cardImageLoad(const std::string& path, CardImage& image) {
    CardImageHandle handle;
    std::string error;
    image = CardImage{};
    if (cardImageOpen(path, false, handle, error) != CardOpenResult::Opened) return false;
    return cardImageLoad(handle, image);
}

bool cardImageFinish(CardImageHandle& handle) {
    bool good = true;
    if (handle.unsynced && handle.fd >= 0) good = fsync(handle.fd) == 0;
    handle.unsynced = false;
    if (handle.journalFd >= 0) {
        // A failed sync keeps the journal: the next open puts the session's blocks back.
        if (good) {
            close(handle.journalFd);
            handle.journalFd = -1;
            good = unlink(handle.journal.c_str()) == 0;
            if (good) syncDirectoryOf(handle.journal);
        }
    }
    resetSession(handle);
    return good;
}

bool cardImageCommit(CardImageHandle& handle, CardImage& image, CardSync sync) {
    size_t stride = pageStride(image.ecc);
    std::vector<uint64_t> pages;
    for (size_t page = 0; page < image.dirtyPages.size(); ++page) {
        if (!image.dirtyPages[page]) continue;
        if (image.ecc) cardImageRedoPageEcc(image.bytes.data() + page * stride);
        pages.push_back(page);
    }
    if (pages.empty()) return sync == CardSync::Deferred || cardImageFinish(handle);
    if (!writeBlocks(handle, image.bytes.data(), image.bytes.size(), static_cast<uint32_t>(stride), pages, sync))
        return false;
    image.dirtyPages.assign(image.dirtyPages.size(), false);
    return true;
}

bool cardImageCommit(CardImage& image, const std::string& path) {
    size_t stride = pageStride(image.ecc);
    if (image.ecc) {
        for (size_t page = 0; page < image.dirtyPages.size(); ++page)
            if (image.dirtyPages[page]) cardImageRedoPageEcc(image.bytes.data() + page * stride);
    }
    // The whole image: the file need not be the one it was loaded from.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        if (!cardImageCreateFile(path, image.bytes)) return false;
        image.dirtyPages.assign(image.dirtyPages.size(), false);
        return true;
    }
    CardImageHandle handle;
    std::string error;
    if (cardImageOpen(path, true, handle, error) != CardOpenResult::Opened) return false;
    return cardImageReplaceWhole(handle, image) && cardImageClose(handle);
}

bool cardImageReplaceWhole(CardImageHandle& handle, CardImage& image) {
    struct stat info;
    if (fstat(handle.fd, &info) != 0) return false;
    uint32_t stride = static_cast<uint32_t>(pageStride(image.ecc));
    uint64_t blocks = (std::max<uint64_t>(image.bytes.size(), static_cast<uint64_t>(info.st_size)) + stride - 1) /
                      stride;
    std::vector<uint64_t> indexes(blocks);
    for (uint64_t k = 0; k < blocks; ++k) indexes[k] = k;
    resetSession(handle);
    // Blocks past the new end are saved and then cut off; the buffer covers them as zeros.
    std::vector<uint8_t> bytes(image.bytes);
    bytes.resize(blocks * stride, 0);
    if (!writeBlocks(handle, bytes.data(), image.bytes.size(), stride, indexes, CardSync::Now)) return false;
    image.dirtyPages.assign(image.dirtyPages.size(), false);
    return true;
}
