// The memory card's file system inside an emulator's card image: superblock, FAT
// through the indirect FAT list, 512-byte directory entries, per-page ECC.
#include "platform/pc/file/card_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/pc/file/card_image_layout.h"

using namespace card_layout;

// ---- Pages and clusters -----------------------------------------------------------

static void writeCluster(CardImage& image, uint32_t cluster, const uint8_t* data, size_t size) {
    // Each page of the cluster is fetched and filled on its own: bytes of `data` where they reach,
    // zeros after them. With size 0 and a null `data` the whole cluster is zeroed and memcpy is
    // never called.
    for (uint32_t page = 0; page < kPagesPerCluster; ++page) {
        uint8_t* target = clusterBytesForWrite(image, cluster, page * kPageSize);
        size_t start = page * kPageSize;
        // Bytes of `data` that fall in this page. With size = kPageSize + 10, page 0 takes
        // kPageSize bytes, page 1 takes 10 and is zero-padded, and every later page takes 0 and is
        // all zeros.
        size_t count = size > start ? std::min<size_t>(kPageSize, size - start) : 0;
        if (count > 0) memcpy(target, data + start, count);
        memset(target + count, 0, kPageSize - count);
    }
}

// ---- FAT --------------------------------------------------------------------------

bool card_layout::walkChain(const CardImage& image, uint32_t first, uint64_t count, std::vector<uint32_t>& chain) {
    // Collects relative cluster numbers starting at `first`. With kWholeChain it walks to the end
    // marker. Otherwise it stops after `count` clusters, and the FAT may still go on past them. On
    // failure `chain` keeps what was walked before the break.
    chain.clear();
    bool toEnd = count == kWholeChain;
    // More clusters than the allocatable area holds cannot be walked without repeating one.
    if (!toEnd && count > image.allocEnd) return false;
    // Every cluster is met at most once, so even a chain to its end marker stops.
    std::vector<bool> seen(image.allocEnd, false);
    uint32_t current = first;
    for (uint64_t k = 0; toEnd || k < count; ++k) {
        // A cluster out of range or met twice means the chain loops or is damaged.
        if (current >= image.allocEnd || seen[current]) return false;
        seen[current] = true;
        chain.push_back(current);
        uint32_t next;
        // A link must carry kInUse, so kChainEnd itself must carry it for a chain end to be
        // accepted on the next line.
        if (!readFat(image, current, next) || !(next & kInUse)) return false;
        // End marker: right for a walk to the end, or when it falls exactly on the count-th
        // cluster. With count 3 and the marker after the second cluster, the walk fails.
        if (next == kChainEnd) return toEnd || k + 1 == count;
        // The FAT value without its in-use flag is the next relative cluster.
        current = next & ~kInUse;
    }
    // `count` clusters walked without meeting the end marker.
    return true;
}

// Takes a free cluster (relative) and marks it the end of a chain.
static bool allocateCluster(CardImage& image, uint32_t& cluster) {
    // First fit: the lowest free cluster is taken. It returns false when the card is full or a FAT
    // entry cannot be read.
    for (uint32_t n = 0; n < image.allocEnd; ++n) {
        uint32_t value;
        if (!readFat(image, n, value)) return false;
        if (!(value & kInUse)) {
            cluster = n;
            // Marking it kChainEnd (which has kInUse) makes it count as taken, so the next
            // allocation cannot return it. The caller links it into a chain.
            return writeFat(image, n, kChainEnd);
        }
    }
    return false;
}

// ---- Directories -------------------------------------------------------------------

// A directory: its first cluster, its entry count, and the entry holding that count
// (its record in the parent; for the root, the root's own "." entry).
struct Directory {
    // Relative cluster, as walkChain takes it.
    uint32_t firstCluster = 0;
    // Entries, "." and ".." included, two to a cluster.
    uint32_t length = 0;
    // Absolute cluster and byte offset of the entry whose length field holds `length`.
    // newEntrySlot rewrites that field.
    EntryPlace record;
};

// Read-only view of the kEntrySize bytes of the entry at `place`.
static const uint8_t* entryBytes(const CardImage& image, EntryPlace place) {
    return clusterBytes(image, place.cluster, place.offset);
}

// The console keeps its clock in Japan time (UTC+9): {0, sec, min, hour, day, month, u16 year}.
void card_layout::putTimestamp(uint8_t* p) {
    // Adding nine hours before gmtime_r gives Japan's wall-clock fields whatever the host's time
    // zone.
    time_t now = time(nullptr) + 9 * 3600;
    struct tm fields;
    gmtime_r(&now, &fields);
    p[0] = 0;
    p[1] = static_cast<uint8_t>(fields.tm_sec);
    p[2] = static_cast<uint8_t>(fields.tm_min);
    p[3] = static_cast<uint8_t>(fields.tm_hour);
    p[4] = static_cast<uint8_t>(fields.tm_mday);
    // struct tm counts months from 0, the card from 1.
    p[5] = static_cast<uint8_t>(fields.tm_mon + 1);
    put16le(p + 6, static_cast<uint32_t>(fields.tm_year + 1900));
}

// The entry is zeroed first, so unset fields and the unused tail of the name stay 0. A name longer
// than kMaxNameLength is cut to that many bytes. Creation and modification times are both now.
void card_layout::putEntry(uint8_t* entry, uint16_t mode, uint32_t length, uint32_t cluster, uint32_t index,
                           const std::string& name) {
    memset(entry, 0, kEntrySize);
    put16le(entry + kEntryMode, mode);
    put32le(entry + kEntryLength, length);
    putTimestamp(entry + kEntryCreated);
    put32le(entry + kEntryCluster, cluster);
    put32le(entry + kEntryIndex, index);
    putTimestamp(entry + kEntryModified);
    memcpy(entry + kEntryName, name.data(), std::min(name.size(), kMaxNameLength));
}

// The root has no record in a parent, so its own first entry at offset 0 of its first cluster
// holds its length.
static bool rootDirectory(const CardImage& image, Directory& root) {
    root.firstCluster = image.rootCluster;
    // Relative root cluster made absolute by adding allocOffset.
    root.record = {image.rootCluster + image.allocOffset, 0};
    if (clusterBad(image, root.record.cluster)) return false;
    root.length = get32le(entryBytes(image, root.record) + kEntryLength);
    // Fewer than two entries means "." or ".." is missing, and the root counts as damaged.
    return root.length >= 2;
}

// The clusters (absolute) holding a directory's entries.
static bool directoryClusters(const CardImage& image, const Directory& directory, std::vector<uint32_t>& clusters) {
    // Two entries a cluster: a length above twice the allocatable clusters cannot fit, so it is
    // rejected before walking.
    if (directory.length > static_cast<uint64_t>(image.allocEnd) * 2) return false;
    // Rounded up: 5 entries need 3 clusters.
    if (!walkChain(image, directory.firstCluster, (directory.length + 1) / 2, clusters)) return false;
    for (uint32_t& cluster : clusters) {
        // Made absolute; a bad page in any of them fails the whole directory.
        cluster += image.allocOffset;
        if (clusterBad(image, cluster)) return false;
    }
    return true;
}

// Broken keeps a damaged directory apart from a name that is simply absent, so lookups can report
// which.
enum class FindResult { Found, Missing, Broken };

// Finds an existing entry by its exact name (card names keep their case).
static FindResult findEntry(const CardImage& image, const Directory& directory, const std::string& name,
                            EntryPlace& place, uint32_t& index) {
    // Entry i lies in clusters[i / 2] at offset (i % 2) * kEntrySize: i = 5 is the second entry of
    // the third cluster. Deleted entries are skipped and the first match wins.
    std::vector<uint32_t> clusters;
    if (!directoryClusters(image, directory, clusters)) return FindResult::Broken;
    for (uint32_t i = 0; i < directory.length; ++i) {
        EntryPlace at{clusters[i / 2], i % 2 * kEntrySize};
        const uint8_t* entry = entryBytes(image, at);
        if (entryExists(entry) && entryName(entry) == name) {
            place = at;
            index = i;
            return FindResult::Found;
        }
    }
    return FindResult::Missing;
}

// Walks the directories named by parts[0 .. count); false when one is missing, not a
// directory or damaged (`broken` tells which).
static bool walkDirectories(const CardImage& image, const std::vector<std::string>& parts, size_t count,
                            Directory& directory, bool& broken) {
    // Called with parts.size() - 1, so `directory` ends as the parent of the last part.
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
        // A file where a directory is named gives false with broken still false, so callers report
        // Missing.
        if (!entryIsDirectory(entry)) return false;
        // Its record is its entry in the directory just searched.
        directory = {get32le(entry + kEntryCluster), get32le(entry + kEntryLength), place};
    }
    return true;
}

// Marks every cluster (relative) held by the entries of the card, walked from the root,
// except the entry at `skip`: directory chains, and file chains as far as their lengths
// take them (what a damaged chain yields before it breaks counts too).
static void markHeldClusters(const CardImage& image, const Directory& root, EntryPlace skip, std::vector<bool>& held) {
    // Iterative walk with an explicit stack. `walked`, keyed by first cluster, stops directories
    // that lead back into each other from being walked twice.
    std::vector<bool> walked(image.allocEnd, false);
    std::vector<Directory> pending{root};
    while (!pending.empty()) {
        Directory directory = pending.back();
        pending.pop_back();
        if (directory.firstCluster >= image.allocEnd || walked[directory.firstCluster]) continue;
        walked[directory.firstCluster] = true;
        std::vector<uint32_t> clusters;
        // A directory that cannot be walked adds nothing, but the rest of the walk goes on.
        if (!directoryClusters(image, directory, clusters)) continue;
        for (uint32_t cluster : clusters) held[cluster - image.allocOffset] = true;
        // Starts at 2 so "." and ".." are not followed: "." holds the parent's cluster and would
        // lead back up.
        for (uint32_t i = 2; i < directory.length; ++i) {
            EntryPlace at{clusters[i / 2], i % 2 * kEntrySize};
            const uint8_t* entry = entryBytes(image, at);
            if (!entryExists(entry) || (at.cluster == skip.cluster && at.offset == skip.offset)) continue;
            uint32_t first = get32le(entry + kEntryCluster), length = get32le(entry + kEntryLength);
            if (entryIsDirectory(entry)) {
                pending.push_back({first, length, at});
            } else if (length > 0) {
                std::vector<uint32_t> chain;
                // Clusters the length needs, rounded up: kClusterSize + 1 bytes take 2. The result
                // is ignored on purpose, so a partial chain is still marked.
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
    uint32_t first = get32le(entry + kEntryCluster), length = get32le(entry + kEntryLength);
    std::vector<uint32_t> chain;
    // An empty file, or one whose first cluster is the end marker, has no chain to free.
    if (length == 0 || first == kChainEnd ||
        !walkChain(image, first, (static_cast<uint64_t>(length) + kClusterSize - 1) / kClusterSize, chain))
        return;
    Directory root;
    if (!rootDirectory(image, root)) return;
    std::vector<bool> held(image.allocEnd, false);
    // The file's own entry is skipped, so its clusters count as held only when some other entry
    // also reaches them.
    markHeldClusters(image, root, place, held);
    for (uint32_t cluster : chain)
        if (!held[cluster]) writeFat(image, cluster, kFree);
}

// A slot for a new entry: a deleted one past "." and "..", or a new one at the end
// (the directory grows by a cluster every second entry).
static bool newEntrySlot(CardImage& image, Directory& directory, EntryPlace& place, uint32_t& index) {
    // The first deleted entry from index 2 on is reused before the directory grows.
    std::vector<uint32_t> clusters;
    if (!directoryClusters(image, directory, clusters)) return false;
    for (uint32_t i = 2; i < directory.length; ++i) {
        EntryPlace at{clusters[i / 2], i % 2 * kEntrySize};
        if (!entryExists(entryBytes(image, at))) {
            place = at;
            index = i;
            return true;
        }
    }
    // Appending: an even index starts a new cluster. Length 4 puts entry 4 at offset 0 of a third
    // cluster, while length 3 puts entry 3 in the second half of clusters[1].
    index = directory.length;
    if (index % 2 == 0) {
        uint32_t added;
        if (clusters.empty() || !allocateCluster(image, added)) return false;
        // The old last cluster (relative) now points at the new one, which allocateCluster already
        // marked as the chain end.
        if (!writeFat(image, clusters.back() - image.allocOffset, added | kInUse)) return false;
        // Zeroed, so the new cluster's second slot carries no stale bytes.
        writeCluster(image, added + image.allocOffset, nullptr, 0);
        clusters.push_back(added + image.allocOffset);
    }
    place = {clusters[index / 2], index % 2 * kEntrySize};
    // The new length goes both to the caller's Directory and to the record that stores it: the
    // parent's entry, or the root's ".".
    directory.length = index + 1;
    put32le(clusterBytesForWrite(image, directory.record.cluster, directory.record.offset) + kEntryLength,
            directory.length);
    return true;
}

// The reason for a rejection is dropped here; callers only need yes or no.
static bool validName(const std::string& name) {
    std::string why;
    return cardImageNameAllowed(name, why);
}

// ---- Public operations ---------------------------------------------------------------

void cardImageReadLayout(CardImage& image) {
    // Copies the geometry and the indirect FAT list from the superblock into the image, where the
    // FAT and cluster helpers read them.
    Superblock super = readSuperblock(image.bytes.data());
    image.clustersPerCard = super.clustersPerCard;
    image.allocOffset = super.allocOffset;
    image.allocEnd = super.allocEnd;
    image.rootCluster = super.rootCluster;
    std::copy(std::begin(super.ifcList), std::end(super.ifcList), std::begin(image.ifcList));
}

bool cardImageLoad(CardImageHandle& handle, CardImage& image) {
    // Reset first, so a failed load leaves an empty image.
    image = CardImage{};
    struct stat info;
    if (handle.fd < 0 || fstat(handle.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size_t size = static_cast<size_t>(info.st_size);
    if (size != kCardImageSizeWithEcc && size != kCardImageSizePlain) {
        // A read-only image whose journal restores its old size.
        bool restoredSize = false;
        for (const auto& [offset, bytes] : handle.pendingRollback)
            restoredSize |= offset + bytes.size() == kCardImageSizeWithEcc ||
                            offset + bytes.size() == kCardImageSizePlain;
        if (!restoredSize) return false;
    }
    image.bytes.resize(size);
    size_t done = 0;
    while (done < image.bytes.size()) {
        // pread with an explicit offset; short reads continue and EINTR retries.
        ssize_t got = pread(handle.fd, image.bytes.data() + done, image.bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // End of file or an error stops the loop; the check below turns a short file into failure.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (done != image.bytes.size()) return false;
    // Journaled old bytes are laid over what the file holds now, growing the copy where a record
    // reaches past its end.
    for (const auto& [offset, bytes] : handle.pendingRollback) {
        if (offset + bytes.size() > image.bytes.size()) image.bytes.resize(static_cast<size_t>(offset + bytes.size()));
        memcpy(image.bytes.data() + offset, bytes.data(), bytes.size());
    }
    if (image.bytes.size() != kCardImageSizeWithEcc && image.bytes.size() != kCardImageSizePlain) return false;
    // The size alone tells whether pages carry ECC bytes.
    image.ecc = image.bytes.size() == kCardImageSizeWithEcc;
    size_t pages = image.bytes.size() / pageStride(image.ecc);
    image.dirtyPages.assign(pages, false);
    image.badPages.assign(pages, false);
    // Every page is read through its ECC: a one-bit error is corrected in the copy.
    if (image.ecc) {
        for (size_t page = 0; page < pages; ++page)
            image.badPages[page] = cardImageCheckPage(image.bytes.data() + page * pageStride(true)) ==
                                   CardPageState::Bad;
    }
    Superblock super = readSuperblock(image.bytes.data());
    // The superblock lives in page 0, so an uncorrectable page 0 or a wrong magic, page size or
    // cluster size rejects the image.
    if (image.badPages[0] || memcmp(super.magic, kCardMagic, kCardMagicSize) != 0 || super.pageSize != kPageSize ||
        super.pagesPerCluster != kPagesPerCluster)
        return false;
    cardImageReadLayout(image);
    // Geometry checks that keep later index arithmetic inside the image: the clusters fit in the
    // pages, and the allocatable area starts after cluster 0 and ends within the card. The root
    // and the first indirect FAT cluster must also lie inside.
    if (image.clustersPerCard == 0 || static_cast<uint64_t>(image.clustersPerCard) * kPagesPerCluster > pages ||
        image.allocOffset == 0 || image.allocOffset >= image.clustersPerCard || image.allocEnd == 0 ||
        static_cast<uint64_t>(image.allocOffset) + image.allocEnd > image.clustersPerCard ||
        image.rootCluster >= image.allocEnd || image.ifcList[0] >= image.clustersPerCard)
        return false;
    Directory root;
    // An unreadable root makes the whole image unusable.
    if (!rootDirectory(image, root)) return false;
    // A writer's session starts here: the pages of free clusters need no saving.
    if (handle.exclusive && handle.journalFd < 0) {
        handle.freeAtStart.assign(pages, false);
        for (uint32_t n = 0; n < image.allocEnd; ++n) {
            uint32_t value;
            if (!readFat(image, n, value) || (value & kInUse)) continue;
            // First page of absolute cluster n + allocOffset: each cluster is kPagesPerCluster
            // consecutive pages.
            size_t first = static_cast<size_t>(n + image.allocOffset) * kPagesPerCluster;
            for (uint32_t page = 0; page < kPagesPerCluster && first + page < pages; ++page)
                handle.freeAtStart[first + page] = true;
        }
    }
    return true;
}

CardEntryKind cardImageLookup(const CardImage& image, const std::vector<std::string>& parts) {
    Directory directory;
    bool broken;
    // An empty path names the root.
    if (parts.empty()) return CardEntryKind::Directory;
    if (!walkDirectories(image, parts, parts.size() - 1, directory, broken))
        return broken ? CardEntryKind::Broken : CardEntryKind::Missing;
    EntryPlace place;
    uint32_t index;
    FindResult found = findEntry(image, directory, parts.back(), place, index);
    if (found != FindResult::Found) return found == FindResult::Broken ? CardEntryKind::Broken : CardEntryKind::Missing;
    return entryIsDirectory(entryBytes(image, place)) ? CardEntryKind::Directory : CardEntryKind::File;
}

bool cardImageReadFile(const CardImage& image, const std::vector<std::string>& parts, std::vector<uint8_t>& bytes,
                       int64_t* badPage) {
    bytes.clear();
    Directory directory;
    bool broken;
    // Every part but the last must be a directory; the last is looked up below.
    if (parts.empty() || !walkDirectories(image, parts, parts.size() - 1, directory, broken)) return false;
    EntryPlace place;
    uint32_t index;
    if (findEntry(image, directory, parts.back(), place, index) != FindResult::Found) return false;
    const uint8_t* entry = entryBytes(image, place);
    // The entry must carry the file mode bit and not be a directory.
    if (entryIsDirectory(entry) || !(get16le(entry + kEntryMode) & kModeFile)) return false;
    uint32_t length = get32le(entry + kEntryLength);
    if (length == 0) return true;
    // A length beyond the whole allocatable area can only come from a damaged entry.
    if (length > static_cast<uint64_t>(image.allocEnd) * kClusterSize) return false;
    std::vector<uint32_t> chain;
    if (!walkChain(image, get32le(entry + kEntryCluster), (length + kClusterSize - 1) / kClusterSize, chain))
        return false;
    bytes.resize(length);
    for (size_t k = 0; k < chain.size(); ++k) {
        for (uint32_t page = 0; page < kPagesPerCluster; ++page) {
            size_t start = k * kClusterSize + page * kPageSize;
            // The last cluster's pages past the length are not read, so a bad page there does not
            // fail the read.
            if (start >= length) break;
            uint32_t cluster = chain[k] + image.allocOffset;
            // Any uncorrectable page fails the whole read and clears `bytes`. `badPage` gets its
            // absolute page number, cluster * kPagesPerCluster + page.
            if (clusterPageBad(image, cluster, page * kPageSize)) {
                if (badPage) *badPage = static_cast<int64_t>(cluster) * kPagesPerCluster + page;
                bytes.clear();
                return false;
            }
            size_t count = std::min<size_t>(kPageSize, length - start);
            memcpy(bytes.data() + start, clusterBytes(image, cluster, page * kPageSize), count);
        }
    }
    return true;
}

// `why` is written only on rejection and explains it to the user.
bool cardImageNameAllowed(const std::string& name, std::string& why) {
    if (name.empty() || name == "." || name == "..") {
        why = "'" + name + "' cannot name a file on the card";
        return false;
    }
    if (name.size() > kMaxNameLength) {
        why = "it has " + std::to_string(name.size()) + " bytes; card names have at most 31";
        return false;
    }
    for (unsigned char c : name) {
        // Control bytes and bytes above 0x7E are rejected; a byte 0xC3 is reported as "0xC3".
        if (c < 0x20 || c > 0x7E) {
            char code[8];
            snprintf(code, sizeof code, "0x%02X", c);
            why = std::string("it holds the byte ") + code +
                  "; card names are printable ASCII (0x20-0x7E) without '/', '\\' or ':'";
            return false;
        }
        if (c == '/' || c == '\\' || c == ':') {
            why = std::string("it holds '") + static_cast<char>(c) +
                  "'; card names are printable ASCII (0x20-0x7E) without '/', '\\' or ':'";
            return false;
        }
    }
    return true;
}

bool cardImageMakeDirectory(CardImage& image, const std::vector<std::string>& parts) {
    Directory parent;
    bool broken;
    if (parts.empty() || !validName(parts.back()) || !walkDirectories(image, parts, parts.size() - 1, parent, broken))
        return false;
    EntryPlace place;
    uint32_t index;
    // Both Found and Broken reject; only an absent name may be created.
    if (findEntry(image, parent, parts.back(), place, index) != FindResult::Missing) return false;
    uint32_t cluster;
    // The directory's cluster is taken before newEntrySlot, so a parent that grows gets a
    // different free cluster for itself.
    if (!allocateCluster(image, cluster)) return false;
    if (!newEntrySlot(image, parent, place, index)) return false;
    // "." holds the parent's first cluster and this directory's index in it.
    uint32_t absolute = cluster + image.allocOffset;
    writeCluster(image, absolute, nullptr, 0);
    // "." holds the parent's first cluster and this directory's entry index in the parent.
    putEntry(clusterBytesForWrite(image, absolute, 0), kModeNewDirectory, 0, parent.firstCluster, index, ".");
    putEntry(clusterBytesForWrite(image, absolute, kEntrySize), kModeNewDirectory, 0, 0, 0, "..");
    // The record in the parent: length 2 for "." and "..", and the relative cluster.
    putEntry(clusterBytesForWrite(image, place.cluster, place.offset), kModeNewDirectory, 2, cluster, 0, parts.back());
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
    Directory directory{get32le(entry + kEntryCluster), get32le(entry + kEntryLength), place};
    std::vector<uint32_t> clusters;
    // Fewer than two entries is damage.
    if (directory.length < 2 || !directoryClusters(image, directory, clusters)) return false;
    // Only an empty directory is removed: any live entry past "." and ".." refuses.
    for (uint32_t i = 2; i < directory.length; ++i) {  // past "." and ".."
        if (entryExists(entryBytes(image, {clusters[i / 2], i % 2 * kEntrySize}))) return false;
    }
    // Two entries a cluster; clusters another entry also holds (a damaged card) keep their bytes.
    std::vector<uint32_t> chain;
    Directory root;
    if (!walkChain(image, directory.firstCluster, (directory.length + 1) / 2, chain) || !rootDirectory(image, root))
        return false;
    std::vector<bool> held(image.allocEnd, false);
    // The directory's own record is skipped, so only clusters some other entry also reaches are
    // kept.
    markHeldClusters(image, root, place, held);
    for (uint32_t cluster : chain)
        if (!held[cluster]) writeFat(image, cluster, kFree);
    uint8_t* record = clusterBytesForWrite(image, place.cluster, place.offset);
    // Only the exists bit is cleared. The parent's length stays the same, and newEntrySlot can
    // reuse the slot.
    put16le(record + kEntryMode, get16le(record + kEntryMode) & ~kModeExists);
    return true;
}

bool cardImageWriteFile(CardImage& image, const std::vector<std::string>& parts, const std::vector<uint8_t>& bytes) {
    Directory parent;
    bool broken;
    if (parts.empty() || !validName(parts.back()) || !walkDirectories(image, parts, parts.size() - 1, parent, broken))
        return false;
    // More bytes than the allocatable area can hold are refused before anything changes.
    if (bytes.size() > static_cast<uint64_t>(image.allocEnd) * kClusterSize) return false;
    EntryPlace place;
    uint32_t index;
    FindResult found = findEntry(image, parent, parts.back(), place, index);
    if (found == FindResult::Broken) return false;
    if (found == FindResult::Found) {
        const uint8_t* entry = entryBytes(image, place);
        if (entryIsDirectory(entry)) return false;
        // The old chain is freed before allocating, so its clusters can be reused by the new
        // chain.
        freeFileClusters(image, place);
    }
    // The new chain, written cluster by cluster.
    uint32_t first = kChainEnd, previous = kChainEnd;
    for (size_t start = 0; start < bytes.size(); start += kClusterSize) {
        uint32_t cluster;
        // Each new cluster arrives marked as a chain end; linking the previous one to it keeps
        // only the last as the end.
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
    // An existing entry is updated in place: its name, creation time and index stay.
    if (found == FindResult::Found) {
        uint8_t* entry = clusterBytesForWrite(image, place.cluster, place.offset);
        put32le(entry + kEntryLength, length);
        put32le(entry + kEntryCluster, first);
        putTimestamp(entry + kEntryModified);
        return true;
    }
    if (!newEntrySlot(image, parent, place, index)) return false;
    // A new entry gets index 0 and both timestamps now.
    putEntry(clusterBytesForWrite(image, place.cluster, place.offset), kModeNewFile, length, first, 0, parts.back());
    return true;
}
