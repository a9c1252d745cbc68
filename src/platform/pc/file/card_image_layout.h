// The card file system's on-image layout shared by every card image operation (reading,
// writing, listing, removal, free space, checking, formatting): field places, mode bits, and
// access to clusters and FAT entries. Platform-internal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
constexpr size_t kCardMagicSize = 28;
constexpr uint32_t kPagesPerBlock = 16;  // pages an erase block
constexpr uint8_t kCardTypePs2 = 2;

// The superblock, at the start of cluster 0: little-endian fields at fixed places.
constexpr uint32_t kSuperMagic = 0x000, kSuperVersion = 0x01C, kSuperPageSize = 0x028, kSuperPagesPerCluster = 0x02A,
                   kSuperPagesPerBlock = 0x02C, kSuperReserved = 0x02E, kSuperClustersPerCard = 0x030,
                   kSuperAllocOffset = 0x034, kSuperAllocEnd = 0x038, kSuperRootCluster = 0x03C,
                   kSuperBackupBlocks = 0x040, kSuperIfcList = 0x050, kSuperBadBlocks = 0x0D0, kSuperCardType = 0x150,
                   kSuperCardFlags = 0x151;
constexpr size_t kSuperVersionSize = 12;
constexpr int kSuperListLength = 32;  // entries of the indirect FAT list and of the bad block list

struct Superblock {
    char magic[kCardMagicSize];            // kCardMagic on a formatted card
    char version[kSuperVersionSize];       // "1.2.0.0", NUL padded
    uint16_t pageSize;                     // data bytes a page: 512
    uint16_t pagesPerCluster;              // 2
    uint16_t pagesPerBlock;                // pages an erase block: 16
    uint16_t reserved;                     // 0xFF00 on a formatted card; nothing reads it
    uint32_t clustersPerCard;              // absolute clusters the card holds
    uint32_t allocOffset;                  // absolute cluster of relative cluster 0
    uint32_t allocEnd;                     // relative clusters the FAT hands out
    uint32_t rootCluster;                  // relative first cluster of the root directory
    uint32_t backupBlocks[2];              // erase blocks kept aside for the card's own repairs
    uint32_t ifcList[kSuperListLength];    // indirect FAT clusters (absolute)
    uint32_t badBlocks[kSuperListLength];  // erase blocks found bad; 0xFFFFFFFF for none
    uint8_t cardType;                      // kCardTypePs2
    uint8_t cardFlags;                     // 0x52 on a formatted card
};

inline Superblock readSuperblock(const uint8_t* super) {
    Superblock fields{};
    memcpy(fields.magic, super + kSuperMagic, kCardMagicSize);
    memcpy(fields.version, super + kSuperVersion, kSuperVersionSize);
    fields.pageSize = get16le(super + kSuperPageSize);
    fields.pagesPerCluster = get16le(super + kSuperPagesPerCluster);
    fields.pagesPerBlock = get16le(super + kSuperPagesPerBlock);
    fields.reserved = get16le(super + kSuperReserved);
    fields.clustersPerCard = get32le(super + kSuperClustersPerCard);
    fields.allocOffset = get32le(super + kSuperAllocOffset);
    fields.allocEnd = get32le(super + kSuperAllocEnd);
    fields.rootCluster = get32le(super + kSuperRootCluster);
    for (int i = 0; i < 2; ++i) fields.backupBlocks[i] = get32le(super + kSuperBackupBlocks + 4 * i);
    for (int i = 0; i < kSuperListLength; ++i) {
        fields.ifcList[i] = get32le(super + kSuperIfcList + 4 * i);
        fields.badBlocks[i] = get32le(super + kSuperBadBlocks + 4 * i);
    }
    fields.cardType = super[kSuperCardType];
    fields.cardFlags = super[kSuperCardFlags];
    return fields;
}

// Writes every field; the bytes between and after them are left as they are.
inline void writeSuperblock(uint8_t* super, const Superblock& fields) {
    memcpy(super + kSuperMagic, fields.magic, kCardMagicSize);
    memcpy(super + kSuperVersion, fields.version, kSuperVersionSize);
    put16le(super + kSuperPageSize, fields.pageSize);
    put16le(super + kSuperPagesPerCluster, fields.pagesPerCluster);
    put16le(super + kSuperPagesPerBlock, fields.pagesPerBlock);
    put16le(super + kSuperReserved, fields.reserved);
    put32le(super + kSuperClustersPerCard, fields.clustersPerCard);
    put32le(super + kSuperAllocOffset, fields.allocOffset);
    put32le(super + kSuperAllocEnd, fields.allocEnd);
    put32le(super + kSuperRootCluster, fields.rootCluster);
    for (int i = 0; i < 2; ++i) put32le(super + kSuperBackupBlocks + 4 * i, fields.backupBlocks[i]);
    for (int i = 0; i < kSuperListLength; ++i) {
        put32le(super + kSuperIfcList + 4 * i, fields.ifcList[i]);
        put32le(super + kSuperBadBlocks + 4 * i, fields.badBlocks[i]);
    }
    super[kSuperCardType] = fields.cardType;
    super[kSuperCardFlags] = fields.cardFlags;
}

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

// walkChain's count for a chain followed to its end marker, however long it is.
constexpr uint64_t kWholeChain = UINT64_MAX;
// The first `count` clusters (relative) of the chain from `first`, or all of them up to its
// end marker for kWholeChain. A cluster outside the card, one not in use, a cycle or a chain
// shorter than `count` is an error.
bool walkChain(const CardImage& image, uint32_t first, uint64_t count, std::vector<uint32_t>& chain);

// Where an entry lives: absolute cluster and byte offset (0 or 512).
struct EntryPlace {
    uint32_t cluster = 0;
    uint32_t offset = 0;
};

inline bool entryExists(const uint8_t* entry) { return get16le(entry + kEntryMode) & kModeExists; }
inline bool entryIsDirectory(const uint8_t* entry) { return get16le(entry + kEntryMode) & kModeDirectory; }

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

// ---- The journal, for the lock's open -------------------------------------------------
// The journal of the image file `target` whose inode is given.
std::string cardImageJournalPath(const std::string& target, uint64_t inode);
// Whether each path a journal of the held image may have is a regular file or nothing. A
// writer is refused otherwise (`error` says why); a reader is told on stderr and reads on.
bool cardImageJournalsUsable(CardImageHandle& handle, const std::string& shownPath, std::string& error);
// Whether a stopped writer left a journal of the held image.
bool cardImageJournalLeft(const CardImageHandle& handle);
// Puts back what the journals of the held image saved, or keeps aside one the image does not
// match (saying so on stderr, naming the image by shownPath); false with `error` set when
// that fails.
bool cardImageRollBack(CardImageHandle& handle, const std::string& shownPath, std::string& error);
// Forgets the handle's session: its journal descriptor and what it saved.
void cardImageEndSession(CardImageHandle& handle);
