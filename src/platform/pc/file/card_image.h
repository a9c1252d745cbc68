// Memory-card images (an emulator's 8 MiB card file) serving "mc0:" on the host.
// Platform-internal: used by the file client, the card tool and the tests. A writer holds the
// image file locked (CardImageHandle) from its load to its commit, makes its change on the
// in-memory copy and commits the pages it changed in place, through a rollback journal.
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
    std::vector<uint8_t> bytes;    // the whole image file
    bool ecc = false;              // pages carry 16 spare bytes with their ECC
    uint32_t clustersPerCard = 0;  // absolute clusters the image holds
    uint32_t allocOffset = 0;      // absolute cluster of relative cluster 0
    uint32_t allocEnd = 0;         // relative clusters the FAT hands out
    uint32_t rootCluster = 0;      // relative first cluster of the root directory
    uint32_t ifcList[32] = {};     // indirect FAT clusters (absolute)
    std::vector<bool> dirtyPages;  // pages changed since loading (their ECC is redone at commit)
    std::vector<bool> badPages;    // pages whose ECC found an error it cannot correct
};

enum class CardEntryKind { Missing, File, Directory, Broken };

// ---- The image file: lock and rollback journal -------------------------------------
// Every writer holds the image open with an exclusive lock (flock) from its load to its
// commit, so it never commits a copy older than the image; a reader holds a shared one while
// it loads. A commit saves the old bytes of the pages it changes to the image's journal (in
// its folder, named by its inode, so every name of the file finds it) and syncs them, writes
// the new pages in place and syncs them, then removes the journal. A journal found when the
// image is opened was left by a writer that stopped half-way: its pages are put back first,
// unless the image no longer holds what that writer left (another program wrote it since),
// when the journal is renamed aside and the image kept. So the image keeps its inode,
// owner, mode and links, a kill leaves the old card or the new one, and a change costs what
// it changes.

constexpr int kCardLockWaitMs = 10000;  // how long a writer waits for another to finish

// The clock a lock wait keeps to: milliseconds from any origin, and a pause between tries.
struct CardLockClock {
    int64_t (*nowMs)();
    void (*pause)(int ms);
};

// Every step of a card writer that changes bytes on the host (a write, sync, truncation,
// removal or rename of an image, a journal or a card file) asks this first: 0 goes on, else
// the step fails with that errno. Nothing in the program sets a gate; the tests do.
using CardWriteGate = int (*)(const char* step);
int cardWriteGate(const char* step);

// The image file held open and locked; closing it (or destroying it) ends a pending
// session (cardImageFinish) and releases the lock.
struct CardImageHandle {
    CardImageHandle() = default;
    CardImageHandle(const CardImageHandle&) = delete;
    CardImageHandle& operator=(const CardImageHandle&) = delete;
    ~CardImageHandle();

    int fd = -1;
    bool writable = false;
    bool exclusive = false;
    std::string target;   // the image file, symbolic links resolved
    uint64_t inode = 0;   // the image file's inode
    std::string journal;  // the image's journal in its folder, named by the inode
    // Pages restored from a journal in memory only (a read-only image): index, then bytes.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pendingRollback;
    // The session of changes: the journal while it exists, which pages it saves, and which
    // pages were in free clusters when it began (their old bytes matter to nobody).
    int journalFd = -1;
    uint64_t journalEnd = 0;
    std::vector<bool> journalled;
    std::vector<bool> freeAtStart;
    uint64_t sessionSize = 0;  // the image's size when the session began
    bool unsynced = false;     // pages written in place since the last sync
};

enum class CardOpenResult { Opened, Busy, Failed };
// Opens the image at `path` (through symbolic links) and locks it, shared or exclusive,
// waiting at most waitMs for other holders, and rolls back a journal a stopped writer left.
// Failed: `error` says why in a few words (a missing file, not a regular file...).
CardOpenResult cardImageOpen(const std::string& path, bool exclusive, CardImageHandle& handle, std::string& error,
                             int waitMs = kCardLockWaitMs);
// Closes the handle: a pending session is finished first; false when that failed.
bool cardImageClose(CardImageHandle& handle);
// The message for a Busy open, the same for every writer.
extern const char kCardBusyMessage[];

// Reads and checks the held image: its size, the superblock's magic, page size 512, two
// pages a cluster and cluster counts that fit the file. Each page's ECC is checked: a one-bit
// error is corrected in the copy, a page with more is marked bad. False refuses the card.
bool cardImageLoad(CardImageHandle& handle, CardImage& image);
// The same for a path: opens it shared, loads it and closes it.
bool cardImageLoad(const std::string& path, CardImage& image);

enum class CardSync {
    Now,       // the change is synced and the journal removed before the commit returns
    Deferred,  // the journal stays and gathers the session's changes until cardImageFinish
};
// Writes the pages changed since the load (or the last commit) into the held image, their
// ECC redone, through the journal; the handle must be exclusive. False: nothing of this
// commit is in the image (the session's earlier commits stay).
bool cardImageCommit(CardImageHandle& handle, CardImage& image, CardSync sync = CardSync::Now);
// Ends a session of deferred commits: the image is synced and the journal removed.
bool cardImageFinish(CardImageHandle& handle);
// Writes the whole image to `path`: a new file made whole beside it and renamed into place,
// or an existing one replaced in place under the lock through the journal.
bool cardImageCommit(CardImage& image, const std::string& path);
// What a path (components, case kept) names; Broken when the walk meets a damaged structure.
CardEntryKind cardImageLookup(const CardImage& image, const std::vector<std::string>& parts);
// A file's bytes through its FAT chain; false when missing, a directory or damaged. A page
// of the file whose ECC cannot correct it fails the read too: `badPage` (when given) is
// then that page's index, else it is left as it was.
bool cardImageReadFile(const CardImage& image, const std::vector<std::string>& parts, std::vector<uint8_t>& bytes,
                       int64_t* badPage = nullptr);
// Whether a name can be stored on the card: 1 to 31 bytes of printable ASCII, none of
// '/', '\' or ':' (and not "." or ".."); false with the reason otherwise.
bool cardImageNameAllowed(const std::string& name, std::string& why);
// Creates a directory ("." and ".." inside); false when it exists, the parent is missing or the card is full.
bool cardImageMakeDirectory(CardImage& image, const std::vector<std::string>& parts);
// Removes a directory that holds nothing but "." and ".."; false otherwise.
bool cardImageRemoveDirectory(CardImage& image, const std::vector<std::string>& parts);
// Creates or replaces a file with these bytes; false when the parent is missing, the
// name names a directory, the card is full or a structure on the way is damaged.
bool cardImageWriteFile(CardImage& image, const std::vector<std::string>& parts, const std::vector<uint8_t>& bytes);
// Writes a freshly formatted card: superblock, indirect FAT cluster 8, FAT clusters 9-40,
// the root directory at cluster 41; with spare bytes and their ECC when withEcc. A new
// file is made whole beside `path` and renamed into place; an existing regular file is
// formatted in place under the lock, through the journal (it keeps its inode, owner and
// mode). Anything but a regular file is refused, as is a file too large to be a card's
// (64 MiB). `error` (when given) says why it failed.
bool cardImageFormat(const std::string& path, bool withEcc, std::string* error = nullptr);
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
enum class CardPageState { Good, Corrected, Bad };
// Checks a page (512 data bytes then its spare area) against its ECC and corrects a
// one-bit error in a chunk's data. An erased page (every byte 0xFF) is good.
CardPageState cardImageCheckPage(uint8_t* page);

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
bool cardImageFreeClusters(const CardImage& image, uint32_t& freeClusters);
// The superblock's layout fields (cluster count, allocation area, root, indirect FAT list)
// copied into the image's fields, unchecked.
void cardImageReadLayout(CardImage& image);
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
