// The card file system's on-image layout shared by every card image operation (reading,
// writing, listing, removal, free space, checking, formatting): field places, mode bits, and
// access to clusters and FAT entries. Platform-internal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/pc/bytes.h"
#include "platform/pc/file/card_image.h"

namespace card_layout {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kSpareSize = 16;
constexpr uint32_t kPagesPerCluster = 2;
constexpr uint32_t kClusterSize = kPageSize * kPagesPerCluster;
constexpr uint32_t kEntrySize = 512;  // two directory entries a cluster
constexpr uint32_t kChainEnd = 0xFFFFFFFF;
constexpr uint32_t kFree = 0x7FFFFFFF;
constexpr uint32_t kInUse = 0x80000000;
constexpr size_t kNameField = 32;  // name[32], NUL terminated
constexpr size_t kFatEntriesPerCluster = kClusterSize / 4;

// Directory entry fields and mode bits.
constexpr uint32_t kEntryMode = 0x00, kEntryLength = 0x04, kEntryCreated = 0x08, kEntryCluster = 0x10,
                   kEntryIndex = 0x14, kEntryModified = 0x18, kEntryName = 0x40;
constexpr uint16_t kModeExists = 0x8000;
constexpr uint16_t kModeDirectory = 0x20;
constexpr uint16_t kModeFile = 0x10;
constexpr uint16_t kModeNewDirectory = 0x8427;
constexpr uint16_t kModeNewFile = 0x8497;
constexpr uint16_t kModeRootParent = 0xA426;  // the root's "..": hidden
constexpr size_t kMaxNameLength = kNameField - 1;

constexpr char kCardMagic[] = "Sony PS2 Memory Card Format ";  // 28 bytes, trailing space

inline size_t pageStride(bool ecc) { return ecc ? kPageSize + kSpareSize : kPageSize; }

// Bytes at `offset` of absolute cluster `cluster`; callers keep the cluster inside the card.
inline const uint8_t* clusterBytes(const CardImage& image, uint32_t cluster, uint32_t offset) {
    size_t page = static_cast<size_t>(cluster) * kPagesPerCluster + offset / kPageSize;
    return image.bytes.data() + page * pageStride(image.ecc) + offset % kPageSize;
}

// The same for a change: the page is marked so that its ECC is redone at commit.
inline uint8_t* clusterBytesForWrite(CardImage& image, uint32_t cluster, uint32_t offset) {
    size_t page = static_cast<size_t>(cluster) * kPagesPerCluster + offset / kPageSize;
    image.dirtyPages[page] = true;
    return image.bytes.data() + page * pageStride(image.ecc) + offset % kPageSize;
}

// Whether a page of absolute cluster `cluster` holds an error its ECC cannot correct.
inline bool clusterPageBad(const CardImage& image, uint32_t cluster, uint32_t offset) {
    size_t page = static_cast<size_t>(cluster) * kPagesPerCluster + offset / kPageSize;
    return page < image.badPages.size() && image.badPages[page];
}
inline bool clusterBad(const CardImage& image, uint32_t cluster) {
    return clusterPageBad(image, cluster, 0) || clusterPageBad(image, cluster, kPageSize);
}

// Where the FAT entry of relative cluster n lives; false when the indirect list or the
// indirect FAT cluster points outside the card, or the page holding it cannot be read.
inline bool fatEntryPlace(const CardImage& image, uint32_t n, uint32_t& cluster, uint32_t& offset) {
    if (n >= image.allocEnd) return false;
    uint32_t indirect = image.ifcList[n / (kFatEntriesPerCluster * kFatEntriesPerCluster)];
    if (indirect >= image.clustersPerCard) return false;
    uint32_t indirectOffset = n / kFatEntriesPerCluster % kFatEntriesPerCluster * 4;
    if (clusterPageBad(image, indirect, indirectOffset)) return false;
    uint32_t fatCluster = get32le(clusterBytes(image, indirect, indirectOffset));
    if (fatCluster >= image.clustersPerCard || clusterPageBad(image, fatCluster, n % kFatEntriesPerCluster * 4))
        return false;
    cluster = fatCluster;
    offset = n % kFatEntriesPerCluster * 4;
    return true;
}

inline bool readFat(const CardImage& image, uint32_t n, uint32_t& value) {
    uint32_t cluster, offset;
    if (!fatEntryPlace(image, n, cluster, offset)) return false;
    value = get32le(clusterBytes(image, cluster, offset));
    return true;
}

inline bool writeFat(CardImage& image, uint32_t n, uint32_t value) {
    uint32_t cluster, offset;
    if (!fatEntryPlace(image, n, cluster, offset)) return false;
    put32le(clusterBytesForWrite(image, cluster, offset), value);
    return true;
}

// An entry's name up to its NUL (at most the whole field).
inline std::string entryName(const uint8_t* entry) {
    const char* name = reinterpret_cast<const char*>(entry + kEntryName);
    return std::string(name, strnlen(name, kNameField));
}

// The console keeps its clock in Japan time (UTC+9): {0, sec, min, hour, day, month, u16 year}.
void putTimestamp(uint8_t* p);
// A whole new entry: mode, length, both times now, first cluster, index, name.
void putEntry(uint8_t* entry, uint16_t mode, uint32_t length, uint32_t cluster, uint32_t index,
              const std::string& name);

}  // namespace card_layout

// The largest file `format --force` replaces: anything larger is no card image.
constexpr uint64_t kCardImageLargestReplaced = 64ull << 20;
// Replaces the held file's whole content with the image's bytes (its size may differ),
// every old block saved to the journal first; the handle must be exclusive.
bool cardImageReplaceWhole(CardImageHandle& handle, CardImage& image);
// Makes a new file at `path` holding the bytes: written whole beside it, synced, renamed into
// place (never over a file made meanwhile).
bool cardImageCreateFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Rewrites a page's spare area: its four chunks' ECC, then four zero bytes.
void cardImageRedoPageEcc(uint8_t* page);
