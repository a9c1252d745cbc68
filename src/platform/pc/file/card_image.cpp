// The memory card's file system inside an emulator's card image: superblock, FAT
// through the indirect FAT list, 512-byte directory entries, per-page ECC.
#include "platform/pc/file/card_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

static const char kCardMagic[] = "Sony PS2 Memory Card Format ";  // 28 bytes, trailing space
static constexpr uint32_t kPageSize = 512;
static constexpr uint32_t kSpareSize = 16;
static constexpr uint32_t kPagesPerCluster = 2;
static constexpr uint32_t kClusterSize = kPageSize * kPagesPerCluster;
static constexpr uint32_t kEntrySize = 512;  // two directory entries a cluster
static constexpr uint32_t kChainEnd = 0xFFFFFFFF;
static constexpr uint32_t kFree = 0x7FFFFFFF;
static constexpr uint32_t kInUse = 0x80000000;
static constexpr size_t kMaxNameLength = 31;  // name[32] with its NUL

// Directory entry modes.
static constexpr uint16_t kModeExists = 0x8000;
static constexpr uint16_t kModeDirectory = 0x20;
static constexpr uint16_t kModeFile = 0x10;
static constexpr uint16_t kModeNewDirectory = 0x8427;
static constexpr uint16_t kModeNewFile = 0x8497;
static constexpr uint16_t kModeRootParent = 0xA426;  // the root's "..": hidden

// Directory entry fields.
static constexpr uint32_t kEntryMode = 0x00, kEntryLength = 0x04, kEntryCreated = 0x08, kEntryCluster = 0x10,
                          kEntryIndex = 0x14, kEntryModified = 0x18, kEntryName = 0x40;

static uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
static uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
static void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- ECC ------------------------------------------------------------------------

void cardImageChunkEcc(const uint8_t* chunk, uint8_t ecc[3]) {
    static const uint8_t kColumnMasks[7] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
    auto parity = [](unsigned v) { return __builtin_popcount(v) & 1; };
    uint8_t cp = 0x77, lp0 = 0x7F, lp1 = 0x7F;
    for (unsigned i = 0; i < 128; ++i) {
        uint8_t b = chunk[i];
        uint8_t column = 0;
        for (int k = 0; k < 7; ++k) column |= static_cast<uint8_t>(parity(b & kColumnMasks[k]) << k);
        cp ^= column;
        if (parity(b)) {
            lp0 ^= static_cast<uint8_t>(~i);
            lp1 ^= static_cast<uint8_t>(i);
        }
    }
    ecc[0] = cp;
    ecc[1] = lp0 & 0x7F;
    ecc[2] = lp1;
}

// Spare area: the four chunks' ECC, then four zero bytes.
static void writePageEcc(uint8_t* page) {
    uint8_t* spare = page + kPageSize;
    memset(spare, 0, kSpareSize);
    for (int chunk = 0; chunk < 4; ++chunk) cardImageChunkEcc(page + chunk * 128, spare + chunk * 3);
}

// ---- Pages and clusters -----------------------------------------------------------

static size_t pageStride(const CardImage& image) { return image.ecc ? kPageSize + kSpareSize : kPageSize; }

// Bytes at `offset` of absolute cluster `cluster`; fields never cross a page.
static const uint8_t* clusterBytes(const CardImage& image, uint32_t cluster, uint32_t offset) {
    size_t page = static_cast<size_t>(cluster) * kPagesPerCluster + offset / kPageSize;
    return image.bytes.data() + page * pageStride(image) + offset % kPageSize;
}

static uint8_t* clusterBytesForWrite(CardImage& image, uint32_t cluster, uint32_t offset) {
    size_t page = static_cast<size_t>(cluster) * kPagesPerCluster + offset / kPageSize;
    image.dirtyPages[page] = true;
    return image.bytes.data() + page * pageStride(image) + offset % kPageSize;
}

static void writeCluster(CardImage& image, uint32_t cluster, const uint8_t* data, size_t size) {
    for (uint32_t page = 0; page < kPagesPerCluster; ++page) {
        uint8_t* target = clusterBytesForWrite(image, cluster, page * kPageSize);
        size_t start = page * kPageSize;
        size_t count = size > start ? std::min<size_t>(kPageSize, size - start) : 0;
        if (count > 0) memcpy(target, data + start, count);
        memset(target + count, 0, kPageSize - count);
    }
}

// ---- FAT --------------------------------------------------------------------------

// Where the FAT entry of relative cluster n lives (absolute cluster and byte offset);
// false when the indirect list points outside the card.
static bool fatEntryPlace(const CardImage& image, uint32_t n, uint32_t& cluster, uint32_t& offset) {
    if (n >= image.allocEnd) return false;
    uint32_t indirect = image.ifcList[n / 65536];
    if (indirect >= image.clustersPerCard) return false;
    uint32_t fatCluster = get32(clusterBytes(image, indirect, (n / 256) % 256 * 4));
    if (fatCluster >= image.clustersPerCard) return false;
    cluster = fatCluster;
    offset = n % 256 * 4;
    return true;
}

static bool readFat(const CardImage& image, uint32_t n, uint32_t& value) {
    uint32_t cluster, offset;
    if (!fatEntryPlace(image, n, cluster, offset)) return false;
    value = get32(clusterBytes(image, cluster, offset));
    return true;
}

static bool writeFat(CardImage& image, uint32_t n, uint32_t value) {
    uint32_t cluster, offset;
    if (!fatEntryPlace(image, n, cluster, offset)) return false;
    put32(clusterBytesForWrite(image, cluster, offset), value);
    return true;
}

// The first `count` clusters (relative) of the chain from `first`. A cluster outside
// the card, one not in use, a cycle or a chain shorter than `count` is an error.
static bool walkChain(const CardImage& image, uint32_t first, uint64_t count, std::vector<uint32_t>& chain) {
    chain.clear();
    if (count > image.allocEnd) return false;
    std::vector<bool> seen(image.allocEnd, false);
    uint32_t current = first;
    for (uint64_t k = 0; k < count; ++k) {
        if (current >= image.allocEnd || seen[current]) return false;
        seen[current] = true;
        chain.push_back(current);
        uint32_t next;
        if (!readFat(image, current, next) || !(next & kInUse)) return false;
        if (k + 1 < count) {
            if (next == kChainEnd) return false;
            current = next & ~kInUse;
        }
    }
    return true;
}

// Takes a free cluster (relative) and marks it the end of a chain.
static bool allocateCluster(CardImage& image, uint32_t& cluster) {
    for (uint32_t n = 0; n < image.allocEnd; ++n) {
        uint32_t value;
        if (!readFat(image, n, value)) return false;
        if (!(value & kInUse)) {
            cluster = n;
            return writeFat(image, n, kChainEnd);
        }
    }
    return false;
}

// ---- Directories -------------------------------------------------------------------

// Where an entry lives: absolute cluster and byte offset (0 or 512).
struct EntryPlace {
    uint32_t cluster = 0;
    uint32_t offset = 0;
};

// A directory: its first cluster, its entry count, and the entry holding that count
// (its record in the parent; for the root, the root's own "." entry).
struct Directory {
    uint32_t firstCluster = 0;
    uint32_t length = 0;
    EntryPlace record;
};

static const uint8_t* entryBytes(const CardImage& image, EntryPlace place) {
    return clusterBytes(image, place.cluster, place.offset);
}

static std::string entryName(const uint8_t* entry) {
    const char* name = reinterpret_cast<const char*>(entry + kEntryName);
    return std::string(name, strnlen(name, kMaxNameLength + 1));
}

// The console keeps its clock in Japan time (UTC+9): {0, sec, min, hour, day, month, u16 year}.
static void putTimestamp(uint8_t* p) {
    time_t now = time(nullptr) + 9 * 3600;
    struct tm fields;
    gmtime_r(&now, &fields);
    p[0] = 0;
    p[1] = static_cast<uint8_t>(fields.tm_sec);
    p[2] = static_cast<uint8_t>(fields.tm_min);
    p[3] = static_cast<uint8_t>(fields.tm_hour);
    p[4] = static_cast<uint8_t>(fields.tm_mday);
    p[5] = static_cast<uint8_t>(fields.tm_mon + 1);
    put16(p + 6, static_cast<uint32_t>(fields.tm_year + 1900));
}

static void putEntry(uint8_t* entry, uint16_t mode, uint32_t length, uint32_t cluster, uint32_t index,
                     const std::string& name) {
    memset(entry, 0, kEntrySize);
    put16(entry + kEntryMode, mode);
    put32(entry + kEntryLength, length);
    putTimestamp(entry + kEntryCreated);
    put32(entry + kEntryCluster, cluster);
    put32(entry + kEntryIndex, index);
    putTimestamp(entry + kEntryModified);
    memcpy(entry + kEntryName, name.data(), std::min(name.size(), kMaxNameLength));
}

static bool rootDirectory(const CardImage& image, Directory& root) {
    root.firstCluster = image.rootCluster;
    root.record = {image.rootCluster + image.allocOffset, 0};
    root.length = get32(entryBytes(image, root.record) + kEntryLength);
    return root.length >= 2;
}

// The clusters (absolute) holding a directory's entries.
static bool directoryClusters(const CardImage& image, const Directory& directory, std::vector<uint32_t>& clusters) {
    if (directory.length > static_cast<uint64_t>(image.allocEnd) * 2) return false;
    if (!walkChain(image, directory.firstCluster, (directory.length + 1) / 2, clusters)) return false;
    for (uint32_t& cluster : clusters) cluster += image.allocOffset;
    return true;
}

enum class FindResult { Found, Missing, Broken };

// Finds an existing entry by its exact name (card names keep their case).
static FindResult findEntry(const CardImage& image, const Directory& directory, const std::string& name,
                            EntryPlace& place, uint32_t& index) {
    std::vector<uint32_t> clusters;
    if (!directoryClusters(image, directory, clusters)) return FindResult::Broken;
    for (uint32_t i = 0; i < directory.length; ++i) {
        EntryPlace at{clusters[i / 2], i % 2 * kEntrySize};
        const uint8_t* entry = entryBytes(image, at);
        if ((get16(entry + kEntryMode) & kModeExists) && entryName(entry) == name) {
            place = at;
            index = i;
            return FindResult::Found;
        }
    }
    return FindResult::Missing;
}

static bool entryIsDirectory(const uint8_t* entry) { return get16(entry + kEntryMode) & kModeDirectory; }

// Walks the directories named by parts[0 .. count); false when one is missing, not a
// directory or damaged (`broken` tells which).
static bool walkDirectories(const CardImage& image, const std::vector<std::string>& parts, size_t count,
                            Directory& directory, bool& broken) {
    broken = false;
    if (!rootDirectory(image, directory)) {
        broken = true;
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        EntryPlace place;
        uint32_t index;
        FindResult found = findEntry(image, directory, parts[i], place, index);
        if (found != FindResult::Found) {
            broken = found == FindResult::Broken;
            return false;
        }
        const uint8_t* entry = entryBytes(image, place);
        if (!entryIsDirectory(entry)) return false;
        directory = {get32(entry + kEntryCluster), get32(entry + kEntryLength), place};
    }
    return true;
}

// Marks every cluster (relative) held by the entries of the card, walked from the root,
// except the entry at `skip`: directory chains, and file chains as far as their lengths
// take them (what a damaged chain yields before it breaks counts too).
static void markHeldClusters(const CardImage& image, const Directory& root, EntryPlace skip, std::vector<bool>& held) {
    std::vector<bool> walked(image.allocEnd, false);
    std::vector<Directory> pending{root};
    while (!pending.empty()) {
        Directory directory = pending.back();
        pending.pop_back();
        if (directory.firstCluster >= image.allocEnd || walked[directory.firstCluster]) continue;
        walked[directory.firstCluster] = true;
        std::vector<uint32_t> clusters;
        if (!directoryClusters(image, directory, clusters)) continue;
        for (uint32_t cluster : clusters) held[cluster - image.allocOffset] = true;
        for (uint32_t i = 2; i < directory.length; ++i) {
            EntryPlace at{clusters[i / 2], i % 2 * kEntrySize};
            const uint8_t* entry = entryBytes(image, at);
            if (!(get16(entry + kEntryMode) & kModeExists) || (at.cluster == skip.cluster && at.offset == skip.offset))
                continue;
            uint32_t first = get32(entry + kEntryCluster), length = get32(entry + kEntryLength);
            if (entryIsDirectory(entry)) {
                pending.push_back({first, length, at});
            } else if (length > 0) {
                std::vector<uint32_t> chain;
                walkChain(image, first, (static_cast<uint64_t>(length) + kClusterSize - 1) / kClusterSize, chain);
                for (uint32_t cluster : chain) held[cluster] = true;
            }
        }
    }
}

// Frees the clusters of the file whose entry is at `place`: as many as its length takes,
// never following the chain past them, and none that another entry holds too. A damaged
// card may have chains that run on into, or share, clusters of other files and directories;
// those keep their bytes. A chain that cannot be walked is left as it is.
static void freeFileClusters(CardImage& image, EntryPlace place) {
    const uint8_t* entry = entryBytes(image, place);
    uint32_t first = get32(entry + kEntryCluster), length = get32(entry + kEntryLength);
    std::vector<uint32_t> chain;
    if (length == 0 || first == kChainEnd ||
        !walkChain(image, first, (static_cast<uint64_t>(length) + kClusterSize - 1) / kClusterSize, chain))
        return;
    Directory root;
    if (!rootDirectory(image, root)) return;
    std::vector<bool> held(image.allocEnd, false);
    markHeldClusters(image, root, place, held);
    for (uint32_t cluster : chain)
        if (!held[cluster]) writeFat(image, cluster, kFree);
}

// A slot for a new entry: a deleted one past "." and "..", or a new one at the end
// (the directory grows by a cluster every second entry).
static bool newEntrySlot(CardImage& image, Directory& directory, EntryPlace& place, uint32_t& index) {
    std::vector<uint32_t> clusters;
    if (!directoryClusters(image, directory, clusters)) return false;
    for (uint32_t i = 2; i < directory.length; ++i) {
        EntryPlace at{clusters[i / 2], i % 2 * kEntrySize};
        if (!(get16(entryBytes(image, at) + kEntryMode) & kModeExists)) {
            place = at;
            index = i;
            return true;
        }
    }
    index = directory.length;
    if (index % 2 == 0) {
        uint32_t added;
        if (clusters.empty() || !allocateCluster(image, added)) return false;
        if (!writeFat(image, clusters.back() - image.allocOffset, added | kInUse)) return false;
        writeCluster(image, added + image.allocOffset, nullptr, 0);
        clusters.push_back(added + image.allocOffset);
    }
    place = {clusters[index / 2], index % 2 * kEntrySize};
    directory.length = index + 1;
    put32(clusterBytesForWrite(image, directory.record.cluster, directory.record.offset) + kEntryLength,
          directory.length);
    return true;
}

static bool validName(const std::string& name) { return !name.empty() && name.size() <= kMaxNameLength; }

// ---- Public operations ---------------------------------------------------------------

bool cardImageLoad(const std::string& path, CardImage& image) {
    image = CardImage{};
    // Not blocking: a pipe or a device put in the image's place fails the size test at once.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool sizeKnown = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     (static_cast<size_t>(info.st_size) == kCardImageSizeWithEcc ||
                      static_cast<size_t>(info.st_size) == kCardImageSizePlain);
    if (!sizeKnown) {
        close(fd);
        return false;
    }
    image.bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < image.bytes.size()) {
        ssize_t got = read(fd, image.bytes.data() + done, image.bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    if (done != image.bytes.size()) return false;
    image.ecc = image.bytes.size() == kCardImageSizeWithEcc;
    const uint8_t* super = image.bytes.data();
    if (memcmp(super, kCardMagic, 28) != 0 || get16(super + 0x28) != kPageSize ||
        get16(super + 0x2A) != kPagesPerCluster)
        return false;
    size_t pages = image.bytes.size() / pageStride(image);
    image.clustersPerCard = get32(super + 0x30);
    image.allocOffset = get32(super + 0x34);
    image.allocEnd = get32(super + 0x38);
    image.rootCluster = get32(super + 0x3C);
    for (int i = 0; i < 32; ++i) image.ifcList[i] = get32(super + 0x50 + 4 * i);
    if (image.clustersPerCard == 0 || static_cast<uint64_t>(image.clustersPerCard) * kPagesPerCluster > pages ||
        image.allocOffset == 0 || image.allocOffset >= image.clustersPerCard || image.allocEnd == 0 ||
        static_cast<uint64_t>(image.allocOffset) + image.allocEnd > image.clustersPerCard ||
        image.rootCluster >= image.allocEnd || image.ifcList[0] >= image.clustersPerCard)
        return false;
    image.dirtyPages.assign(pages, false);
    Directory root;
    return rootDirectory(image, root);
}

CardEntryKind cardImageLookup(const CardImage& image, const std::vector<std::string>& parts) {
    Directory directory;
    bool broken;
    if (parts.empty()) return CardEntryKind::Directory;
    if (!walkDirectories(image, parts, parts.size() - 1, directory, broken))
        return broken ? CardEntryKind::Broken : CardEntryKind::Missing;
    EntryPlace place;
    uint32_t index;
    FindResult found = findEntry(image, directory, parts.back(), place, index);
    if (found != FindResult::Found) return found == FindResult::Broken ? CardEntryKind::Broken : CardEntryKind::Missing;
    return entryIsDirectory(entryBytes(image, place)) ? CardEntryKind::Directory : CardEntryKind::File;
}

bool cardImageReadFile(const CardImage& image, const std::vector<std::string>& parts, std::vector<uint8_t>& bytes) {
    bytes.clear();
    Directory directory;
    bool broken;
    if (parts.empty() || !walkDirectories(image, parts, parts.size() - 1, directory, broken)) return false;
    EntryPlace place;
    uint32_t index;
    if (findEntry(image, directory, parts.back(), place, index) != FindResult::Found) return false;
    const uint8_t* entry = entryBytes(image, place);
    if (entryIsDirectory(entry) || !(get16(entry + kEntryMode) & kModeFile)) return false;
    uint32_t length = get32(entry + kEntryLength);
    if (length == 0) return true;
    if (length > static_cast<uint64_t>(image.allocEnd) * kClusterSize) return false;
    std::vector<uint32_t> chain;
    if (!walkChain(image, get32(entry + kEntryCluster), (length + kClusterSize - 1) / kClusterSize, chain))
        return false;
    bytes.resize(length);
    for (size_t k = 0; k < chain.size(); ++k) {
        for (uint32_t page = 0; page < kPagesPerCluster; ++page) {
            size_t start = k * kClusterSize + page * kPageSize;
            if (start >= length) break;
            size_t count = std::min<size_t>(kPageSize, length - start);
            memcpy(bytes.data() + start, clusterBytes(image, chain[k] + image.allocOffset, page * kPageSize), count);
        }
    }
    return true;
}

bool cardImageMakeDirectory(CardImage& image, const std::vector<std::string>& parts) {
    Directory parent;
    bool broken;
    if (parts.empty() || !validName(parts.back()) ||
        !walkDirectories(image, parts, parts.size() - 1, parent, broken))
        return false;
    EntryPlace place;
    uint32_t index;
    if (findEntry(image, parent, parts.back(), place, index) != FindResult::Missing) return false;
    uint32_t cluster;
    if (!allocateCluster(image, cluster)) return false;
    if (!newEntrySlot(image, parent, place, index)) return false;
    // "." holds the parent's first cluster and this directory's index in it.
    uint32_t absolute = cluster + image.allocOffset;
    writeCluster(image, absolute, nullptr, 0);
    putEntry(clusterBytesForWrite(image, absolute, 0), kModeNewDirectory, 0, parent.firstCluster, index, ".");
    putEntry(clusterBytesForWrite(image, absolute, kEntrySize), kModeNewDirectory, 0, 0, 0, "..");
    putEntry(clusterBytesForWrite(image, place.cluster, place.offset), kModeNewDirectory, 2, cluster, 0,
             parts.back());
    return true;
}

bool cardImageRemoveDirectory(CardImage& image, const std::vector<std::string>& parts) {
    Directory parent;
    bool broken;
    if (parts.empty() || !walkDirectories(image, parts, parts.size() - 1, parent, broken)) return false;
    EntryPlace place;
    uint32_t index;
    if (findEntry(image, parent, parts.back(), place, index) != FindResult::Found) return false;
    const uint8_t* entry = entryBytes(image, place);
    if (!entryIsDirectory(entry)) return false;
    Directory directory{get32(entry + kEntryCluster), get32(entry + kEntryLength), place};
    std::vector<uint32_t> clusters;
    if (directory.length < 2 || !directoryClusters(image, directory, clusters)) return false;
    for (uint32_t i = 2; i < directory.length; ++i) {  // past "." and ".."
        if (get16(entryBytes(image, {clusters[i / 2], i % 2 * kEntrySize}) + kEntryMode) & kModeExists) return false;
    }
    // Two entries a cluster; clusters another entry also holds (a damaged card) keep their bytes.
    std::vector<uint32_t> chain;
    Directory root;
    if (!walkChain(image, directory.firstCluster, (directory.length + 1) / 2, chain) || !rootDirectory(image, root))
        return false;
    std::vector<bool> held(image.allocEnd, false);
    markHeldClusters(image, root, place, held);
    for (uint32_t cluster : chain)
        if (!held[cluster]) writeFat(image, cluster, kFree);
    uint8_t* record = clusterBytesForWrite(image, place.cluster, place.offset);
    put16(record + kEntryMode, get16(record + kEntryMode) & ~kModeExists);
    return true;
}

bool cardImageWriteFile(CardImage& image, const std::vector<std::string>& parts, const std::vector<uint8_t>& bytes) {
    Directory parent;
    bool broken;
    if (parts.empty() || !validName(parts.back()) ||
        !walkDirectories(image, parts, parts.size() - 1, parent, broken))
        return false;
    if (bytes.size() > static_cast<uint64_t>(image.allocEnd) * kClusterSize) return false;
    EntryPlace place;
    uint32_t index;
    FindResult found = findEntry(image, parent, parts.back(), place, index);
    if (found == FindResult::Broken) return false;
    if (found == FindResult::Found) {
        const uint8_t* entry = entryBytes(image, place);
        if (entryIsDirectory(entry)) return false;
        freeFileClusters(image, place);
    }
    // The new chain, written cluster by cluster.
    uint32_t first = kChainEnd, previous = kChainEnd;
    for (size_t start = 0; start < bytes.size(); start += kClusterSize) {
        uint32_t cluster;
        if (!allocateCluster(image, cluster)) return false;
        if (previous == kChainEnd) {
            first = cluster;
        } else if (!writeFat(image, previous, cluster | kInUse)) {
            return false;
        }
        writeCluster(image, cluster + image.allocOffset, bytes.data() + start,
                     std::min<size_t>(kClusterSize, bytes.size() - start));
        previous = cluster;
    }
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (found == FindResult::Found) {
        uint8_t* entry = clusterBytesForWrite(image, place.cluster, place.offset);
        put32(entry + kEntryLength, length);
        put32(entry + kEntryCluster, first);
        putTimestamp(entry + kEntryModified);
        return true;
    }
    if (!newEntrySlot(image, parent, place, index)) return false;
    putEntry(clusterBytesForWrite(image, place.cluster, place.offset), kModeNewFile, length, first, 0, parts.back());
    return true;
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
            fstatat(directoryFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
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

// Writes the bytes to a new temporary beside the file, flushed, then renames it over the file.
static bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::path target(commitTarget(path));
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
    struct stat info;
    if (stat(target.c_str(), &info) == 0) fchmod(fd, info.st_mode & 07777);
    bool good = true;
    size_t done = 0;
    while (good && done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) good = false;
        else done += static_cast<size_t>(put);
    }
    if (good && fsync(fd) != 0) good = false;
    // Renamed while still locked, so no other run can take it for a stale one.
    std::string name = target.filename().string();
    if (good && renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) != 0) good = false;
    if (!good) unlinkat(directoryFd, temporary.c_str(), 0);
    close(fd);
    if (good) fsync(directoryFd);
    close(directoryFd);
    return good;
}

bool cardImageCommit(CardImage& image, const std::string& path) {
    if (image.ecc) {
        for (size_t page = 0; page < image.dirtyPages.size(); ++page)
            if (image.dirtyPages[page]) writePageEcc(image.bytes.data() + page * pageStride(image));
    }
    if (!replaceFile(path, image.bytes)) return false;
    image.dirtyPages.assign(image.dirtyPages.size(), false);
    return true;
}

bool cardImageFormat(const std::string& path, bool withEcc) {
    constexpr uint32_t kClusters = 8192, kAllocOffset = 41, kAllocEnd = 8135, kIndirectCluster = 8,
                       kFirstFatCluster = 9, kFatClusters = 32;
    CardImage image;
    image.ecc = withEcc;
    image.bytes.assign(withEcc ? kCardImageSizeWithEcc : kCardImageSizePlain, 0);
    image.dirtyPages.assign(image.bytes.size() / pageStride(image), true);
    image.clustersPerCard = kClusters;
    image.allocOffset = kAllocOffset;
    image.allocEnd = kAllocEnd;
    image.ifcList[0] = kIndirectCluster;

    uint8_t* super = clusterBytesForWrite(image, 0, 0);
    memcpy(super, kCardMagic, 28);
    memcpy(super + 0x1C, "1.2.0.0", 7);
    put16(super + 0x28, kPageSize);
    put16(super + 0x2A, kPagesPerCluster);
    put16(super + 0x2C, 16);  // pages per erase block
    put16(super + 0x2E, 0xFF00);
    put32(super + 0x30, kClusters);
    put32(super + 0x34, kAllocOffset);
    put32(super + 0x38, kAllocEnd);
    put32(super + 0x3C, 0);      // root directory, relative
    put32(super + 0x40, 1023);   // backup blocks
    put32(super + 0x44, 1022);
    put32(super + 0x50, kIndirectCluster);
    for (int i = 0; i < 32; ++i) put32(super + 0xD0 + 4 * i, 0xFFFFFFFF);  // no bad blocks
    super[0x150] = 2;     // card type: PS2
    super[0x151] = 0x52;  // flags

    for (uint32_t i = 0; i < kFatClusters; ++i)
        put32(clusterBytesForWrite(image, kIndirectCluster, i * 4), kFirstFatCluster + i);
    for (uint32_t n = 0; n < kFatClusters * 256; ++n) {
        uint32_t value = n == 0 || n >= kAllocEnd ? kChainEnd : kFree;
        put32(clusterBytesForWrite(image, kFirstFatCluster + n / 256, n % 256 * 4), value);
    }
    putEntry(clusterBytesForWrite(image, kAllocOffset, 0), kModeNewDirectory, 2, 0, 0, ".");
    putEntry(clusterBytesForWrite(image, kAllocOffset, kEntrySize), kModeRootParent, 0, 0, 0, "..");
    return cardImageCommit(image, path);
}
