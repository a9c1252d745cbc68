// Verifies a card image the way a careful reader would: the superblock's fields, the
// indirect FAT list, every FAT entry, the directory tree (entries, chains, which file
// owns which cluster), lost clusters and every page's ECC. Each problem is one English
// line naming the place (page, cluster, path) so that a person can see what is wrong.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"

using namespace card_layout;

namespace {

// Pages whose ECC is wrong are named one line each up to this count, and the rest share one
// closing line: 20 such pages give 16 page lines plus "4 more page(s)".
constexpr size_t kMaxPageLines = 16;  // ECC problems named one by one, then counted
// Lost-cluster ranges beyond this count are not listed; the list ends with ", ..." instead.
constexpr size_t kMaxRangesListed = 12;
// Marks a relative cluster that no chain has claimed yet; every other owner value is an index into
// owners.
constexpr int kNoOwner = -1;

// The attribute lets the compiler check each call's arguments against its printf pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // Text longer than 511 characters is cut short by vsnprintf, which still ends it with a
    // terminating zero.
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// A comma goes before each digit (but the first) whose count of following digits, itself included,
// is a multiple of three: 8650752 has 7 digits, so commas go before the digits at index 1 and 4,
// giving "8,650,752".
std::string withCommas(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Holds its own copy of the image and builds the report. The steps read each other's results, so
// they run in order: superblock fills and checks the layout fields, fatTables checks the tables
// that fat() reads through, tree fills owner, and lostClusters and pageRole read owner.
struct Checker {
    CardImage image;
    CardCheckReport report;
    std::vector<std::string> owners;    // paths owning clusters
    std::vector<int> owner;             // per relative cluster: index into owners
    std::vector<std::string> reserved;  // per absolute cluster below allocOffset: its role
    uint32_t files = 0, directories = 0;

    // Any fault reported here makes changesAreSafe false; harmless() adds the line without doing
    // so.
    void problem(std::string text) {
        report.problems.push_back(std::move(text));
        report.changesAreSafe = false;
    }
    // A fault that a change cannot spread: a lost cluster stays in use, a page's wrong
    // ECC is left as it is.
    void harmless(std::string text) { report.problems.push_back(std::move(text)); }
    // A FAT entry; the tables were checked before any entry is read.
    uint32_t fat(uint32_t n) const {
        // Starts as kFree, so an entry that readFat does not set reads as free.
        uint32_t value = kFree;
        readFat(image, n, value);
        return value;
    }

    // What a page holds, for the ECC lines.
    std::string pageRole(size_t page) const {
        // Pages map to absolute clusters, so a reserved role is looked up directly. An owning path
        // is looked up by relative cluster, only when owner has that index, which also covers
        // owner still being empty because tree never ran.
        uint32_t cluster = static_cast<uint32_t>(page / kPagesPerCluster);
        std::string role = format("page %zu (cluster %u", page, cluster);
        if (cluster < reserved.size() && !reserved[cluster].empty()) {
            role += ", " + reserved[cluster];
        } else if (cluster >= image.allocOffset && cluster - image.allocOffset < owner.size() &&
                   owner[cluster - image.allocOffset] != kNoOwner) {
            role += ", " + owners[owner[cluster - image.allocOffset]];
        }
        return role + ")";
    }

    bool superblock();
    bool fatTables();
    void fatEntries();
    uint32_t walkChain(const std::string& path, uint32_t first, uint64_t expected, std::vector<uint32_t>& chain);
    void tree();
    void lostClusters();
    void eccOfEveryPage();
};

// Returns whether the layout can be walked. A wrong magic, cluster count or allocation area ends
// the check at once, because later checks use those fields as bounds. A wrong page size, cluster
// size or root cluster is reported and fails the result, while the erase-block size, card type and
// backup blocks are only reported.
bool Checker::superblock() {
    Superblock super = readSuperblock(image.bytes.data());
    if (memcmp(super.magic, kCardMagic, kCardMagicSize) != 0) {
        problem(std::string("superblock: the magic is not \"") + kCardMagic + "\": not a formatted card");
        return false;
    }
    bool usable = true;
    if (super.pageSize != kPageSize) {
        problem(format("superblock: page size %u, not 512", super.pageSize));
        usable = false;
    }
    if (super.pagesPerCluster != kPagesPerCluster) {
        problem(format("superblock: %u pages a cluster, not 2", super.pagesPerCluster));
        usable = false;
    }
    if (super.pagesPerBlock != kPagesPerBlock)
        problem(format("superblock: %u pages an erase block, not 16", super.pagesPerBlock));
    if (super.cardType != kCardTypePs2) problem(format("superblock: card type %u, not 2", super.cardType));
    size_t pages = image.bytes.size() / pageStride(image.ecc);
    // Copies the layout fields without checking them; the tests below are what make them usable as
    // bounds.
    cardImageReadLayout(image);
    // The product is taken in 64 bits so that a huge cluster count cannot wrap around and pass.
    if (image.clustersPerCard == 0 || static_cast<uint64_t>(image.clustersPerCard) * kPagesPerCluster > pages) {
        problem(format("superblock: %u clusters do not fit the image's %zu pages", image.clustersPerCard, pages));
        return false;
    }
    // allocOffset must be at least 1, because cluster 0 holds the superblock, and the area must
    // end within the card; the sum is again taken in 64 bits.
    if (image.allocOffset == 0 || image.allocOffset >= image.clustersPerCard || image.allocEnd == 0 ||
        static_cast<uint64_t>(image.allocOffset) + image.allocEnd > image.clustersPerCard) {
        problem(format("superblock: allocatable clusters %u from cluster %u do not fit the card's %u", image.allocEnd,
                       image.allocOffset, image.clustersPerCard));
        return false;
    }
    if (image.rootCluster >= image.allocEnd) {
        problem(format("superblock: root directory cluster %u is beyond the allocatable %u", image.rootCluster,
                       image.allocEnd));
        usable = false;
    }
    // With 2 pages a cluster and 16 a block, 8192 clusters make 1024 erase blocks.
    uint32_t blocks = image.clustersPerCard * kPagesPerCluster / kPagesPerBlock;
    for (uint32_t block : super.backupBlocks) {
        if (block >= blocks)
            problem(format("superblock: backup block %u is outside the card's %u blocks", block, blocks));
        else if (static_cast<uint64_t>(block) * kPagesPerBlock / kPagesPerCluster < image.allocOffset + image.allocEnd)
            problem(format("superblock: backup block %u overlaps the allocatable clusters", block));
    }
    return usable;
}

// The indirect FAT list and the FAT clusters it names must lie in the reserved clusters
// (after the superblock, before the allocatable ones), each used once.
bool Checker::fatTables() {
    // One role per reserved cluster (absolute 0 to allocOffset-1); pageRole names these in the ECC
    // lines.
    reserved.assign(image.allocOffset, "");
    reserved[0] = "superblock";
    // Both counts are rounded up: with 256 four-byte entries in a 1024-byte cluster, allocEnd 8000
    // needs 32 FAT clusters, and those 32 need one indirect cluster.
    uint32_t fatClusters = (image.allocEnd + kFatEntriesPerCluster - 1) / kFatEntriesPerCluster;
    uint32_t indirectClusters = (fatClusters + kFatEntriesPerCluster - 1) / kFatEntriesPerCluster;
    bool usable = true;
    // Refuses cluster 0, clusters in the allocatable area and any cluster already given a role,
    // naming both roles in that case.
    auto claim = [&](uint32_t cluster, const std::string& role) {
        if (cluster == 0 || cluster >= image.allocOffset) {
            problem(format("%s is cluster %u, outside the reserved clusters 1-%u", role.c_str(), cluster,
                           image.allocOffset - 1));
            return false;
        }
        if (!reserved[cluster].empty()) {
            problem(
                format("%s is cluster %u, which is already the %s", role.c_str(), cluster, reserved[cluster].c_str()));
            return false;
        }
        reserved[cluster] = role;
        return true;
    };
    for (uint32_t i = 0; i < indirectClusters; ++i) {
        if (!claim(image.ifcList[i], format("indirect FAT table %u", i))) {
            usable = false;
            // An indirect cluster that failed its claim is not read, because its bytes may lie
            // outside the reserved area or belong to another table.
            continue;
        }
        // Reading stops at fatClusters, so the unused slots of the last indirect cluster are never
        // taken as FAT clusters.
        for (uint32_t j = 0; j < kFatEntriesPerCluster && i * kFatEntriesPerCluster + j < fatClusters; ++j) {
            uint32_t fatCluster = get32le(clusterBytes(image, image.ifcList[i], j * 4));
            if (!claim(fatCluster, format("FAT table %u", i * static_cast<uint32_t>(kFatEntriesPerCluster) + j)))
                usable = false;
        }
    }
    return usable;
}

void Checker::fatEntries() {
    for (uint32_t n = 0; n < image.allocEnd; ++n) {
        uint32_t value = fat(n);
        // Only in-use entries that continue a chain are range-checked; the payload of a free entry
        // and the end marker are not next-cluster numbers.
        if ((value & kInUse) && value != kChainEnd && (value & ~kInUse) >= image.allocEnd)
            problem(format("FAT: cluster %u's allocation entry 0x%08X points beyond the last cluster %u", n, value,
                           image.allocEnd - 1));
    }
}

// Follows a chain from `first` to its end marker, claiming its clusters for `path`.
// Returns the number of clusters claimed; names every fault met on the way.
uint32_t Checker::walkChain(const std::string& path, uint32_t first, uint64_t expected, std::vector<uint32_t>& chain) {
    // Every call adds a new owners entry for path, before walking, so clusters claimed here carry
    // an index of their own. The walk stops at the first fault; the length check below then
    // reports a shortened chain as well.
    chain.clear();
    int me = static_cast<int>(owners.size());
    owners.push_back(path);
    uint32_t current = first;
    while (true) {
        if (current >= image.allocEnd) {
            problem(format("%s: its chain reaches cluster %u, beyond the last cluster %u", path.c_str(), current,
                           image.allocEnd - 1));
            break;
        }
        // A cluster this same walk already claimed means the chain runs in a cycle.
        if (owner[current] == me) {
            problem(format("%s: its chain loops back to cluster %u", path.c_str(), current));
            break;
        }
        if (owner[current] != kNoOwner) {
            problem(
                format("cluster %u belongs to both %s and %s", current, owners[owner[current]].c_str(), path.c_str()));
            break;
        }
        uint32_t next = fat(current);
        if (!(next & kInUse)) {
            problem(format("%s: its chain reaches cluster %u, which the FAT marks free", path.c_str(), current));
            break;
        }
        // A cluster is claimed only after its FAT entry is found in use, so a cluster marked free
        // stays unowned.
        owner[current] = me;
        chain.push_back(current);
        if (next == kChainEnd) break;
        current = next & ~kInUse;
    }
    if (chain.size() != expected)
        problem(format("%s: its length needs %llu cluster(s) but its chain holds %zu", path.c_str(),
                       static_cast<unsigned long long>(expected), chain.size()));
    return static_cast<uint32_t>(chain.size());
}

// Walks the tree breadth-first from the root. A directory holds two entries a cluster, so its
// chain must have (length+1)/2 clusters: 5 entries need 3.
void Checker::tree() {
    struct Pending {
        std::string path;
        uint32_t first, length;
        uint32_t parentFirst, indexInParent;  // what its "." entry must hold
        bool root;
    };
    owner.assign(image.allocEnd, kNoOwner);
    // The root's entry count is read from its first entry, the "." entry.
    uint32_t rootLength = get32le(clusterBytes(image, image.rootCluster + image.allocOffset, 0) + kEntryLength);
    // The root's parent fields are placeholders; its root flag skips the "." check that would read
    // them.
    std::deque<Pending> pending{{"/", image.rootCluster, rootLength, 0, 0, true}};
    while (!pending.empty()) {
        Pending directory = pending.front();
        pending.pop_front();
        ++directories;
        const std::string& path = directory.path;
        std::string prefix = directory.root ? "/" : path + "/";
        if (directory.length < 2) {
            problem(format("%s: its length is %u entries; a directory holds at least \".\" and \"..\"", path.c_str(),
                           directory.length));
        }
        // A first cluster out of range or already owned (two entries naming one directory, or a
        // directory naming an ancestor) is still passed to walkChain so that the fault is named,
        // but its entries are not read, so a cycle cannot requeue directories forever.
        if (directory.first >= image.allocEnd || owner[directory.first] != kNoOwner) {
            // The chain walk names the fault; a directory met twice is not walked again.
            std::vector<uint32_t> none;
            walkChain(path, directory.first, (static_cast<uint64_t>(directory.length) + 1) / 2, none);
            continue;
        }
        std::vector<uint32_t> chain;
        walkChain(path, directory.first, (static_cast<uint64_t>(directory.length) + 1) / 2, chain);
        // Only entries inside claimed clusters are read: a length of 10 with a 3-cluster chain
        // reads 6 entries.
        uint64_t readable = std::min<uint64_t>(directory.length, chain.size() * 2ull);
        std::set<std::string> names;
        for (uint32_t i = 0; i < readable; ++i) {
            // Entry i lives in cluster chain[i/2], in its first or second half.
            const uint8_t* entry = clusterBytes(image, chain[i / 2] + image.allocOffset, i % 2 * kEntrySize);
            uint16_t mode = get16le(entry + kEntryMode);
            const char* nameField = reinterpret_cast<const char*>(entry + kEntryName);
            std::string name = entryName(entry);
            if (i < 2) {
                const char* expected = i == 0 ? "." : "..";
                if (!(mode & kModeExists) || !(mode & kModeDirectory) || name != expected)
                    problem(format("%s: entry %u should be the directory \"%s\" (mode 0x%04X, name \"%s\")",
                                   path.c_str(), i, expected, mode, name.c_str()));
                // The "." entry of a subdirectory must name the parent's first cluster and its own
                // index in the parent.
                if (i == 0 && !directory.root &&
                    (get32le(entry + kEntryCluster) != directory.parentFirst ||
                     get32le(entry + kEntryIndex) != directory.indexInParent))
                    problem(
                        format("%s: its \".\" entry names cluster %u index %u, not its parent's cluster %u index %u",
                               path.c_str(), get32le(entry + kEntryCluster), get32le(entry + kEntryIndex),
                               directory.parentFirst, directory.indexInParent));
                continue;
            }
            // A removed entry's name and fields are not checked.
            if (!(mode & kModeExists)) continue;  // a removed entry, free for reuse
            std::string shown = prefix + name;
            // Checks that a terminating zero occurs within the name field's bytes.
            if (strnlen(nameField, kNameField) == kNameField) {
                problem(format("%s: entry %u's name has no end within its 32 bytes", path.c_str(), i));
                continue;
            }
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
                problem(format("%s: entry %u has the invalid name \"%s\"", path.c_str(), i, name.c_str()));
                continue;
            }
            // A duplicate is reported but still walked, so its clusters are claimed too.
            if (!names.insert(name).second)
                problem(format("%s: two entries are named \"%s\"", path.c_str(), name.c_str()));
            bool isFile = mode & kModeFile, isDirectory = mode & kModeDirectory;
            uint32_t first = get32le(entry + kEntryCluster), length = get32le(entry + kEntryLength);
            // An entry with both the file bit and the directory bit set, or neither set, is
            // reported and not followed.
            if (isFile == isDirectory) {
                problem(format("%s: mode 0x%04X is neither a file's nor a directory's", shown.c_str(), mode));
            } else if (isDirectory) {
                // Queued with this directory's first cluster and the entry's index, which its "."
                // entry must match.
                pending.push_back({shown, first, length, directory.first, i, false});
            } else {
                ++files;
                // An empty file has no chain, so its first-cluster field is not followed.
                if (length == 0) continue;
                // Compared in 64 bits; a length past the card's capacity is not walked, which also
                // keeps the rounding below within 32 bits.
                if (length > static_cast<uint64_t>(image.allocEnd) * kClusterSize) {
                    problem(format("%s: its length of %s bytes is larger than the card", shown.c_str(),
                                   withCommas(length).c_str()));
                    continue;
                }
                std::vector<uint32_t> fileChain;
                // Clusters the length needs, rounded up: 2500 bytes need 3 clusters of 1024.
                walkChain(shown, first, (length + kClusterSize - 1) / kClusterSize, fileChain);
            }
        }
    }
}

// A lost cluster is one marked in use that no chain claimed. Consecutive numbers merge into
// ranges, so 7, 8, 9 and 12 are listed as "7-9, 12". They are harmless faults, because such
// clusters are never handed out again.
void Checker::lostClusters() {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t lost = 0;
    for (uint32_t n = 0; n < image.allocEnd; ++n) {
        uint32_t value = fat(n);
        if (!(value & kInUse) || owner[n] != kNoOwner) continue;
        ++lost;
        if (!ranges.empty() && ranges.back().second + 1 == n)
            ranges.back().second = n;
        else
            ranges.push_back({n, n});
    }
    if (lost == 0) return;
    std::string list;
    for (size_t i = 0; i < ranges.size() && i < kMaxRangesListed; ++i) {
        if (!list.empty()) list += ", ";
        list += ranges[i].first == ranges[i].second ? format("%u", ranges[i].first)
                                                    : format("%u-%u", ranges[i].first, ranges[i].second);
    }
    if (ranges.size() > kMaxRangesListed) list += ", ...";
    harmless(format("FAT: %u lost cluster(s) marked in use that no file or directory owns: %s", lost, list.c_str()));
}

// A wrong code that a single flipped data bit explains is located: the line parities
// give the byte, the column parities the bit.
std::string describeChunkFault(const uint8_t* chunk, uint32_t chunkStart, const uint8_t* stored) {
    // Compares the two codes bit by bit: the first byte holds column parities, the other two hold
    // line parities.
    uint8_t computed[3];
    cardImageChunkEcc(chunk, computed);
    uint8_t column = computed[0] ^ stored[0], line0 = computed[1] ^ stored[1], line1 = computed[2] ^ stored[2];
    // For one flipped data bit, the two 3-bit column groups differ in every bit with bit 3 clear,
    // and the two line bytes differ in their low seven bits with line1's top bit clear; line1 is
    // then the byte within the chunk, and the upper column group is the bit.
    bool columnsPaired = ((column & 0x07) ^ (column >> 4 & 0x07)) == 0x07 && !(column & 0x08);
    if (columnsPaired && (line0 ^ line1) == 0x7F && !(line1 & 0x80))
        return format("a flipped bit at byte %u bit %u", chunkStart + line1, column >> 4 & 0x07);
    // Exactly one differing bit across the three bytes points at the stored code itself rather
    // than the data.
    if (__builtin_popcount(column) + __builtin_popcount(line0) + __builtin_popcount(line1) == 1)
        return "a flipped bit in the stored code";
    return "damage the code cannot locate";
}

void Checker::eccOfEveryPage() {
    // Plain images have no spare area and so carry no code.
    if (!image.ecc) return;
    size_t pages = image.bytes.size() / pageStride(true), bad = 0;
    for (size_t page = 0; page < pages; ++page) {
        const uint8_t* data = image.bytes.data() + page * pageStride(true);
        // An erased page (all ones, spare included) carries no code.
        bool erased = true;
        for (size_t i = 0; i < pageStride(true) && erased; ++i) erased = data[i] == 0xFF;
        if (erased) continue;
        std::string faults;
        // Each page has four 128-byte chunks; chunk k's 3-byte code sits at offset 3k of the spare
        // area after the 512 data bytes.
        for (uint32_t chunk = 0; chunk < 4; ++chunk) {
            uint8_t computed[3];
            cardImageChunkEcc(data + chunk * 128, computed);
            const uint8_t* stored = data + kPageSize + chunk * 3;
            if (memcmp(computed, stored, 3) == 0) continue;
            if (!faults.empty()) faults += "; ";
            faults += format("bytes %u-%u, %s", chunk * 128, chunk * 128 + 127,
                             describeChunkFault(data + chunk * 128, chunk * 128, stored).c_str());
        }
        if (faults.empty()) continue;
        // Only the first kMaxPageLines bad pages get a line; the count goes on, so the remainder
        // can be reported after the loop.
        if (++bad <= kMaxPageLines) harmless(pageRole(page) + ": ECC does not match the data: " + faults);
    }
    if (bad > kMaxPageLines) harmless(format("ECC: %zu more page(s) do not match their data", bad - kMaxPageLines));
}

}  // namespace

CardCheckReport cardImageCheck(const std::vector<uint8_t>& bytes, bool withPages) {
    Checker checker;
    // Any other size stops here, before any byte is read as a structure.
    if (bytes.size() != kCardImageSizeWithEcc && bytes.size() != kCardImageSizePlain) {
        checker.problem(format("the image is %s bytes; an 8 MiB card is %s bytes with ECC or %s without",
                               withCommas(bytes.size()).c_str(), withCommas(kCardImageSizeWithEcc).c_str(),
                               withCommas(kCardImageSizePlain).c_str()));
        return checker.report;
    }
    checker.image.bytes = bytes;
    checker.image.ecc = bytes.size() == kCardImageSizeWithEcc;
    checker.image.dirtyPages.assign(bytes.size() / pageStride(checker.image.ecc), false);
    // The && skips fatTables when the superblock check fails, since fatTables relies on the layout
    // fields that check vouches for.
    bool structures = checker.superblock() && checker.fatTables();
    if (structures) {
        checker.fatEntries();
        checker.tree();
        checker.lostClusters();
    }
    // ECC runs even on unreadable structures; pageRole then names only the roles fatTables managed
    // to record.
    if (withPages) checker.eccOfEveryPage();
    if (structures) {
        uint32_t used = 0;
        // Counts every in-use FAT entry, lost clusters included.
        for (uint32_t n = 0; n < checker.image.allocEnd; ++n) {
            used += (checker.fat(n) & kInUse) != 0;
        }
        // The summary exists only when the structures could be read; "director%s" gives
        // "directory" for one and "directories" otherwise.
        checker.report.summary = format("%u file(s), %u director%s, %u of %u clusters in use, %s ECC", checker.files,
                                        checker.directories, checker.directories == 1 ? "y" : "ies", used,
                                        checker.image.allocEnd, checker.image.ecc ? "with" : "without");
    }
    return checker.report;
}
