// The card image's rollback journal: written before a commit touches the image, put back
// when a writer stopped half-way, kept aside when the image was changed since.
//
// The journal belongs to the file, not to the name it was opened by: it lies in the image's
// folder named by the image's inode (".gantrova-card-journal-INODE"), so every hard link in
// that folder finds it. It is a run of segments, one a commit of the session:
//   "GNTVJRN2", u64 the image's inode, u64 its size when the session began, u64 the size
//   this commit leaves, u32 saved block count s, u32 written block count w, u32 block size
//   (a page with its spare bytes), u32 zero, u32 saved block index x s, then for each
//   written block u32 index, u64 FNV-1a of its bytes before and after the commit, then the
//   saved blocks' old bytes, u64 FNV-1a checksum of all that.
// A segment is synced before any block it names is written in place, so the saved blocks of
// every complete segment put back give the image as the session found it; a segment whose
// checksum fails was torn before its blocks were touched, and is left out. Before anything
// is put back, every block the journal names must hold what one of its commits found or left
// there: a journal an image does not match (a backup copied over it, an emulator's write, a
// change through a name in another folder) is not put back over it, for its old pages would
// undo that change and mix two cards' tables; it is renamed aside and the image kept as it is.
//
// The previous version named its journal "IMAGE-journal" and wrote "GNTVJRN1" segments
// (no inode, no block hashes). One found there is put back as that version did: its writers
// only ever reached it by that name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/pc/bytes.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"
#include "platform/pc/file/file_service.h"
#include "platform/pc/run/core_services.h"

namespace fs = std::filesystem;

namespace {

constexpr char kJournalMagic[8] = {'G', 'N', 'T', 'V', 'J', 'R', 'N', '2'};
constexpr char kLegacyJournalMagic[8] = {'G', 'N', 'T', 'V', 'J', 'R', 'N', '1'};
constexpr size_t kSegmentHeader = 48;
constexpr size_t kLegacySegmentHeader = 24;
constexpr size_t kWrittenRecord = 20;
constexpr uint64_t kLargestJournal = 4 * kCardImageLargestReplaced;
constexpr uint32_t kLargestBlock = 4096;
constexpr int kMostKeptAside = 1000;

uint64_t get64le(const uint8_t* p) { return get32le(p) | static_cast<uint64_t>(get32le(p + 4)) << 32; }

void put64le(uint8_t* p, uint64_t value) {
    put32le(p, static_cast<uint32_t>(value));
    put32le(p + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t fnv1a(const uint8_t* bytes, size_t size, uint64_t hash = 14695981039346656037ull) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size, uint64_t offset) {
    if (int fault = cardWriteGate("write")) {
        errno = fault;
        return false;
    }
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

bool gatedSync(int fd, bool dataOnly) {
    if (int fault = cardWriteGate("sync")) {
        errno = fault;
        return false;
    }
    return (dataOnly ? fdatasync(fd) : fsync(fd)) == 0;
}

bool gatedTruncate(int fd, uint64_t size) {
    if (int fault = cardWriteGate("truncate")) {
        errno = fault;
        return false;
    }
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool gatedUnlink(const std::string& path) {
    if (int fault = cardWriteGate("remove")) {
        errno = fault;
        return false;
    }
    return unlink(path.c_str()) == 0;
}

void syncDirectoryOf(const std::string& path) {
    if (cardWriteGate("sync the folder")) return;
    fs::path parent = fs::path(path).parent_path();
    int fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string legacyJournalPath(const CardImageHandle& handle) { return handle.target + "-journal"; }

// What stands at a path where a journal goes, when it is not a regular file; "" otherwise.
std::string notAJournal(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
    if (S_ISDIR(info.st_mode)) return "a directory";
    if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO)";
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "a device";
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// One block a journal saves.
struct SavedBlock {
    uint64_t index;
    std::vector<uint8_t> bytes;
};

// A journal's complete segments, read.
struct JournalRead {
    std::vector<SavedBlock> saved;
    uint64_t inode = 0;
    uint64_t originalSize = 0;
    uint32_t blockSize = 0;
    std::set<uint64_t> sizes;                           // every size the session left the image at
    std::vector<std::pair<uint64_t, uint64_t>> hashes;  // (block, a hash it may hold)
    bool legacy = false;
};

std::vector<uint8_t> readWholeJournal(const std::string& path) {
    std::vector<uint8_t> bytes;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kLargestJournal) {
        bytes.resize(static_cast<size_t>(info.st_size));
        if (!readAll(fd, bytes.data(), bytes.size(), 0)) bytes.clear();
    }
    close(fd);
    return bytes;
}

// The complete segments of a journal; false when there is no usable segment.
bool readJournal(const std::vector<uint8_t>& bytes, JournalRead& journal) {
    size_t at = 0;
    while (bytes.size() - at >= kSegmentHeader && memcmp(bytes.data() + at, kJournalMagic, 8) == 0) {
        const uint8_t* header = bytes.data() + at;
        uint64_t inode = get64le(header + 8), before = get64le(header + 16), after = get64le(header + 24);
        uint32_t savedCount = get32le(header + 32), writtenCount = get32le(header + 36), stride = get32le(header + 40);
        if (stride == 0 || stride > kLargestBlock || before > kCardImageLargestReplaced ||
            after > kCardImageLargestReplaced || savedCount > bytes.size() || writtenCount > bytes.size())
            break;
        uint64_t length = kSegmentHeader + 4ull * savedCount + kWrittenRecord * writtenCount +
                          static_cast<uint64_t>(savedCount) * stride + 8;
        if (length > bytes.size() - at) break;
        if (fnv1a(header, length - 8) != get64le(header + length - 8)) break;
        bool first = journal.sizes.empty();
        if (!first && (inode != journal.inode || before != journal.originalSize || stride != journal.blockSize)) break;
        journal.inode = inode;
        journal.originalSize = before;
        journal.blockSize = stride;
        journal.sizes.insert(before);
        journal.sizes.insert(after);
        const uint8_t* indexes = header + kSegmentHeader;
        const uint8_t* written = indexes + 4ull * savedCount;
        const uint8_t* data = written + kWrittenRecord * writtenCount;
        for (uint32_t k = 0; k < writtenCount; ++k) {
            const uint8_t* record = written + kWrittenRecord * k;
            journal.hashes.emplace_back(get32le(record), get64le(record + 4));
            journal.hashes.emplace_back(get32le(record), get64le(record + 12));
        }
        for (uint32_t k = 0; k < savedCount; ++k) {
            SavedBlock block{get32le(indexes + 4ull * k),
                             std::vector<uint8_t>(data + k * stride, data + (k + 1) * stride)};
            journal.hashes.emplace_back(block.index, fnv1a(block.bytes.data(), block.bytes.size()));
            journal.saved.push_back(std::move(block));
        }
        at += length;
    }
    return !journal.saved.empty();
}

// The previous version's segments: "GNTVJRN1", u64 size, u32 count, u32 block size, u32
// index x count, the blocks, u64 checksum.
bool readLegacyJournal(const std::vector<uint8_t>& bytes, JournalRead& journal) {
    journal.legacy = true;
    size_t at = 0;
    while (bytes.size() - at >= kLegacySegmentHeader && memcmp(bytes.data() + at, kLegacyJournalMagic, 8) == 0) {
        const uint8_t* header = bytes.data() + at;
        uint64_t size = get64le(header + 8);
        uint32_t count = get32le(header + 16), stride = get32le(header + 20);
        if (stride == 0 || stride > kLargestBlock || count == 0 || count > bytes.size() ||
            size > kCardImageLargestReplaced)
            break;
        uint64_t length = kLegacySegmentHeader + 4ull * count + static_cast<uint64_t>(count) * stride + 8;
        if (length > bytes.size() - at) break;
        if (fnv1a(header, length - 8) != get64le(header + length - 8)) break;
        if (!journal.saved.empty() && (size != journal.originalSize || stride != journal.blockSize)) break;
        journal.originalSize = size;
        journal.blockSize = stride;
        const uint8_t* data = header + kLegacySegmentHeader + 4ull * count;
        for (uint32_t k = 0; k < count; ++k)
            journal.saved.push_back({get32le(header + kLegacySegmentHeader + 4ull * k),
                                     std::vector<uint8_t>(data + k * stride, data + (k + 1) * stride)});
        at += length;
    }
    return !journal.saved.empty();
}

// Whether the image is as the journal's session may have left it: the same file, a size one
// of its commits left, every block it names holding what a commit found or left there.
bool imageMatches(const CardImageHandle& handle, const JournalRead& journal) {
    if (journal.legacy) return true;
    struct stat info;
    if (fstat(handle.fd, &info) != 0 || journal.inode != static_cast<uint64_t>(info.st_ino)) return false;
    // A commit that changes the size may be cut short anywhere between the two.
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size < *journal.sizes.begin() || size > *journal.sizes.rbegin()) return false;
    std::set<std::pair<uint64_t, uint64_t>> allowed(journal.hashes.begin(), journal.hashes.end());
    std::set<uint64_t> blocks;
    for (const auto& entry : journal.hashes) blocks.insert(entry.first);
    std::vector<uint8_t> block(journal.blockSize);
    for (uint64_t index : blocks) {
        if (!readAll(handle.fd, block.data(), block.size(), index * journal.blockSize)) return false;
        if (!allowed.count({index, fnv1a(block.data(), block.size())})) return false;
    }
    return true;
}

// Renames a journal the image does not match to the first free "JOURNAL.unmatched-N".
std::string keepAside(const std::string& journal) {
    for (int n = 1; n <= kMostKeptAside; ++n) {
        std::string aside = journal + ".unmatched-" + std::to_string(n);
        struct stat info;
        if (lstat(aside.c_str(), &info) == 0) continue;
        if (rename(journal.c_str(), aside.c_str()) == 0) {
            syncDirectoryOf(journal);
            return aside;
        }
        return "";
    }
    return "";
}

// Puts back one journal: its blocks into the image (or into the loaded copy only, for a
// read-only image), then removes it.
bool rollBackJournal(CardImageHandle& handle, const std::string& path, bool legacy, const std::string& shownPath,
                     std::string& error) {
    if (!isRegularFile(path)) return true;
    JournalRead journal;
    std::vector<uint8_t> bytes = readWholeJournal(path);
    bool usable = legacy ? readLegacyJournal(bytes, journal) : readJournal(bytes, journal);
    if (usable && !imageMatches(handle, journal)) {
        std::string aside = handle.writable ? keepAside(path) : "";
        std::fprintf(stderr,
                     "gantrova: %s: the journal of an interrupted change (%s) does not match the image, which was "
                     "written since by another program or through another name; it was not put back, %s\n",
                     shownPath.c_str(), path.c_str(),
                     aside.empty() ? "and is left where it is" : ("and is kept as " + aside).c_str());
        // A writer's own journal would take its place: it writes nothing while that one stays.
        if (aside.empty() && handle.exclusive) {
            error = "cannot move aside " + path + ": " + strerror(errno);
            return false;
        }
        return true;
    }
    if (usable && !handle.writable) {
        for (SavedBlock& block : journal.saved) {
            uint64_t offset = block.index * journal.blockSize;
            if (offset >= journal.originalSize) continue;
            block.bytes.resize(
                static_cast<size_t>(std::min<uint64_t>(journal.blockSize, journal.originalSize - offset)));
            handle.pendingRollback.emplace_back(offset, std::move(block.bytes));
        }
        return true;
    }
    if (usable) {
        for (const SavedBlock& block : journal.saved) {
            uint64_t offset = block.index * journal.blockSize;
            if (offset >= journal.originalSize) continue;
            size_t size = static_cast<size_t>(std::min<uint64_t>(journal.blockSize, journal.originalSize - offset));
            if (!writeAll(handle.fd, block.bytes.data(), size, offset)) {
                error = std::string("cannot put back what an interrupted change saved: ") + strerror(errno);
                return false;
            }
        }
        if (!gatedTruncate(handle.fd, journal.originalSize) || !gatedSync(handle.fd, false)) {
            error = std::string("cannot put back what an interrupted change saved: ") + strerror(errno);
            return false;
        }
    }
    if (!handle.writable) return true;
    // Until the journal is gone, every open would put its blocks back again.
    if (!gatedUnlink(path)) {
        error = "cannot remove " + path + ": " + strerror(errno);
        return false;
    }
    syncDirectoryOf(path);
    return true;
}

// Writes blocks of `bytes` (the whole new content, `size` bytes, in blocks of `stride`) in
// place: the old bytes of those that need saving go to the journal first, and every block's
// hashes before and after, synced.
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
    // A commit that saves nothing and finds no journal writes free clusters only: a kill
    // leaves them as free as they were.
    if (!toSave.empty() || handle.journalFd >= 0) {
        bool created = false;
        if (handle.journalFd < 0) {
            if (int fault = cardWriteGate("create the journal")) {
                errno = fault;
                return false;
            }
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
        std::vector<uint8_t> segment(kSegmentHeader + 4 * toSave.size() + kWrittenRecord * indexes.size() +
                                     toSave.size() * stride + 8);
        memcpy(segment.data(), kJournalMagic, 8);
        put64le(segment.data() + 8, handle.inode);
        put64le(segment.data() + 16, handle.sessionSize);
        put64le(segment.data() + 24, size);
        put32le(segment.data() + 32, static_cast<uint32_t>(toSave.size()));
        put32le(segment.data() + 36, static_cast<uint32_t>(indexes.size()));
        put32le(segment.data() + 40, stride);
        uint8_t* written = segment.data() + kSegmentHeader + 4 * toSave.size();
        std::vector<uint8_t> after(stride);
        for (size_t k = 0; k < indexes.size(); ++k) {
            // The block as it reads back once written: the new bytes, zeros past the new end.
            uint64_t offset = indexes[k] * stride;
            size_t kept = offset < size ? static_cast<size_t>(std::min<uint64_t>(stride, size - offset)) : 0;
            std::fill(after.begin(), after.end(), 0);
            if (kept > 0) memcpy(after.data(), bytes + offset, kept);
            put32le(written + kWrittenRecord * k, static_cast<uint32_t>(indexes[k]));
            put64le(written + kWrittenRecord * k + 4, fnv1a(before.data() + k * stride, stride));
            put64le(written + kWrittenRecord * k + 12, fnv1a(after.data(), stride));
        }
        uint8_t* data = written + kWrittenRecord * indexes.size();
        for (size_t j = 0; j < toSave.size(); ++j) {
            put32le(segment.data() + kSegmentHeader + 4 * j, static_cast<uint32_t>(indexes[toSave[j]]));
            memcpy(data + j * stride, before.data() + toSave[j] * stride, stride);
        }
        put64le(segment.data() + segment.size() - 8, fnv1a(segment.data(), segment.size() - 8));
        if (!writeAll(handle.journalFd, segment.data(), segment.size(), handle.journalEnd) ||
            !gatedSync(handle.journalFd, true)) {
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
    if (good && static_cast<uint64_t>(info.st_size) != size) good = gatedTruncate(handle.fd, size);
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

int cardWriteGate(const char* step) {
    CardWriteGate gate = coreServices().file().writeGate;
    return gate ? gate(step) : 0;
}

std::string cardImageJournalPath(const std::string& target, uint64_t inode) {
    fs::path folder = fs::path(target).parent_path();
    return (folder / (".gantrova-card-journal-" + std::to_string(inode))).string();
}

bool cardImageJournalsUsable(CardImageHandle& handle, const std::string& shownPath, std::string& error) {
    for (const std::string& path : {handle.journal, legacyJournalPath(handle)}) {
        std::string what = notAJournal(path);
        if (what.empty()) continue;
        if (handle.exclusive) {
            error = path + ", where the image's journal goes, is " + what + "; nothing was written";
            return false;
        }
        std::fprintf(stderr,
                     "gantrova: %s: %s, where the image's journal goes, is %s, not a journal; it is left alone and "
                     "the image is read as it is\n",
                     shownPath.c_str(), path.c_str(), what.c_str());
    }
    return true;
}

bool cardImageJournalLeft(const CardImageHandle& handle) {
    return isRegularFile(legacyJournalPath(handle)) || isRegularFile(handle.journal);
}

bool cardImageRollBack(CardImageHandle& handle, const std::string& shownPath, std::string& error) {
    // The previous version's journal is older than any of ours.
    return rollBackJournal(handle, legacyJournalPath(handle), true, shownPath, error) &&
           rollBackJournal(handle, handle.journal, false, shownPath, error);
}

void cardImageEndSession(CardImageHandle& handle) {
    if (handle.journalFd >= 0) close(handle.journalFd);
    handle.journalFd = -1;
    handle.journalEnd = 0;
    handle.journalled.clear();
    handle.freeAtStart.clear();
}

bool cardImageFinish(CardImageHandle& handle) {
    bool good = true;
    if (handle.unsynced && handle.fd >= 0) good = gatedSync(handle.fd, false);
    handle.unsynced = false;
    if (handle.journalFd >= 0) {
        // A failed sync keeps the journal: the next open puts the session's blocks back.
        if (good) {
            close(handle.journalFd);
            handle.journalFd = -1;
            good = gatedUnlink(handle.journal);
            if (good) syncDirectoryOf(handle.journal);
        }
    }
    cardImageEndSession(handle);
    return good;
}

bool cardImageCommit(CardImageHandle& handle, CardImage& image, CardSync sync) {
    size_t stride = card_layout::pageStride(image.ecc);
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
    size_t stride = card_layout::pageStride(image.ecc);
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
    uint32_t stride = static_cast<uint32_t>(card_layout::pageStride(image.ecc));
    uint64_t blocks = (std::max<uint64_t>(image.bytes.size(), static_cast<uint64_t>(info.st_size)) + stride - 1) /
                      stride;
    std::vector<uint64_t> indexes(blocks);
    for (uint64_t k = 0; k < blocks; ++k) indexes[k] = k;
    cardImageEndSession(handle);
    // Blocks past the new end are saved and then cut off; the buffer covers them as zeros.
    std::vector<uint8_t> bytes(image.bytes);
    bytes.resize(blocks * stride, 0);
    if (!writeBlocks(handle, bytes.data(), image.bytes.size(), stride, indexes, CardSync::Now)) return false;
    image.dirtyPages.assign(image.dirtyPages.size(), false);
    return true;
}
