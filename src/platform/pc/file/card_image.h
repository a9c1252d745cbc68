// Memory-card images (an emulator's 8 MiB card file) serving "mc0:" on the host.
// Platform-internal: used by the file client and the tests. Every change is made to
// an in-memory copy of the image, written back whole by cardImageCommit.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kCardImageSizeWithEcc = 8650752;  // 16384 pages of 512 data + 16 spare bytes
constexpr size_t kCardImageSizePlain = 8388608;    // 16384 pages of 512 data bytes

// A loaded image and the superblock fields the file system walk relies on.
struct CardImage {
    std::vector<uint8_t> bytes;      // the whole image file
    bool ecc = false;                // pages carry 16 spare bytes with their ECC
    uint32_t clustersPerCard = 0;    // absolute clusters the image holds
    uint32_t allocOffset = 0;        // absolute cluster of relative cluster 0
    uint32_t allocEnd = 0;           // relative clusters the FAT hands out
    uint32_t rootCluster = 0;        // relative first cluster of the root directory
    uint32_t ifcList[32] = {};       // indirect FAT clusters (absolute)
    std::vector<bool> dirtyPages;    // pages changed since loading (their ECC is redone at commit)
};

enum class CardEntryKind { Missing, File, Directory, Broken };

// Reads and checks an image: its size, the superblock's magic, page size 512, two pages
// a cluster and cluster counts that fit the file. False refuses the card.
bool cardImageLoad(const std::string& path, CardImage& image);
// What a path (components, case kept) names; Broken when the walk meets a damaged structure.
CardEntryKind cardImageLookup(const CardImage& image, const std::vector<std::string>& parts);
// A file's bytes through its FAT chain; false when missing, a directory or damaged.
bool cardImageReadFile(const CardImage& image, const std::vector<std::string>& parts, std::vector<uint8_t>& bytes);
// Creates a directory ("." and ".." inside); false when it exists, the parent is missing or the card is full.
bool cardImageMakeDirectory(CardImage& image, const std::vector<std::string>& parts);
// Removes a directory that holds nothing but "." and ".."; false otherwise.
bool cardImageRemoveDirectory(CardImage& image, const std::vector<std::string>& parts);
// Creates or replaces a file with these bytes; false when the parent is missing, the
// name names a directory, the card is full or a structure on the way is damaged.
bool cardImageWriteFile(CardImage& image, const std::vector<std::string>& parts, const std::vector<uint8_t>& bytes);
// Writes the image to a temporary beside `path`, flushes it and renames it over `path`,
// so the file on disk is always the old image or the new one. A `path` that is a symbolic
// link is written through: its target is replaced and the link stays.
bool cardImageCommit(CardImage& image, const std::string& path);
// Writes a freshly formatted card: superblock, indirect FAT cluster 8, FAT clusters 9-40,
// the root directory at cluster 41; with spare bytes and their ECC when withEcc.
bool cardImageFormat(const std::string& path, bool withEcc);
// Removes what interrupted commits of other runs left beside the image at `path`.
void cardImageRemoveStaleTemporaries(const std::string& path);

// ---- Temporaries shared with the directory card -------------------------------------
// A writer holds an exclusive lock (flock) on its temporary for as long as it exists, so a
// temporary nobody holds was left by a run that ended before finishing it, and two runs on
// one card never remove each other's.

// Creates "<prefix><random>" in the directory, open for writing and locked; -1 on failure.
int hostCreateLockedTemporary(int directoryFd, const std::string& prefix, mode_t mode, std::string& name);
// Removes every "<prefix>..." entry of the directory that no writer holds.
void hostRemoveStaleTemporaries(int directoryFd, const std::string& prefix);

// ECC of one 128-byte chunk of a page, as stored in the spare area.
void cardImageChunkEcc(const uint8_t* chunk, uint8_t ecc[3]);

// ---- Maintenance (the card tool) -------------------------------------------------------

// One entry of a directory listing.
struct CardListEntry {
    std::string name;
    bool directory = false;
    uint32_t size = 0;  // bytes of a file; entries of a directory, "." and ".." included
};
// The entries of a directory, "." and ".." left out; the kind the path names otherwise
// (Missing, File, Broken). Directory means the listing is complete.
CardEntryKind cardImageList(const CardImage& image, const std::vector<std::string>& parts,
                            std::vector<CardListEntry>& entries);
enum class CardRemoveResult { Removed, Missing, NotEmpty, Broken };
// Removes a file or an empty directory: its clusters go back to the FAT as free and its
// entry loses its "exists" bit, as the console's card does.
CardRemoveResult cardImageRemove(CardImage& image, const std::vector<std::string>& parts);
// Free allocatable clusters (1024 bytes each); false when the FAT cannot be read.
// The superblock's layout fields (cluster count, allocation area, root, indirect FAT list)
// copied into the image's fields, unchecked.
void cardImageReadLayout(CardImage& image);

bool cardImageFreeClusters(const CardImage& image, uint32_t& freeClusters);
// What a check found.
struct CardCheckReport {
    std::vector<std::string> problems;  // one English line each
    std::string summary;                // what the card holds (when its structures could be read)
    bool changesAreSafe = true;         // no fault a change could spread (lost clusters and
                                        // wrong ECC alone are not such faults)
};
// Verifies a whole image file's bytes: size, superblock, indirect FAT, FAT entries, the
// directory tree (entries, chains, cluster ownership), lost clusters and every page's
// ECC (unless withPages is false). No problems: the card is sound.
CardCheckReport cardImageCheck(const std::vector<uint8_t>& bytes, bool withPages = true);
