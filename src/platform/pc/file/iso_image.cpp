#include "platform/pc/file/iso_image.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include "platform/pc/bytes.h"
#include "platform/pc/file/file_device.h"

namespace {

constexpr int64_t kBlock = 2048;
// A menu disc's directories hold a few hundred records; anything near this is damage,
// and reading it whole would take the memory of a hostile image's claim.
constexpr int64_t kLargestDirectory = 4 << 20;

struct Volume {
    iso9660_t* iso = nullptr;
    int64_t imageSize = 0;
    explicit Volume(const std::string& path, iso_extension_mask_t mask) { iso = iso9660_open_ext(path.c_str(), mask); }
    ~Volume() {
        if (iso) iso9660_close(iso);
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
};

struct FileList {
    CdioList_t* list;
    ~FileList() {
        if (list) iso9660_filelist_free(list);
    }
};

// Which names of the primary volume's records a lookup takes.
enum class Names { RockRidge, Iso };

bool insideImage(const iso9660_stat_t& stat, int64_t imageSize) {
    int64_t start = static_cast<int64_t>(stat.lsn) * kBlock;
    return stat.lsn >= 0 && start + static_cast<int64_t>(stat.size) <= imageSize;
}

bool sensibleDirectory(const iso9660_stat_t& stat, int64_t imageSize) {
    return stat.type == iso9660_stat_s::_STAT_DIR && insideImage(stat, imageSize) &&
           static_cast<int64_t>(stat.size) <= kLargestDirectory;
}

// A record's name as a path names it: the version suffix (";N") and the dot an 8.3 name
// without extension keeps are not part of it.
std::string bareName(const char* name) {
    std::string bare(name);
    size_t semicolon = bare.rfind(';');
    if (semicolon != std::string::npos && bare.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        bare.erase(semicolon);
    if (!bare.empty() && bare.back() == '.') bare.pop_back();
    return bare;
}

bool nameMatches(const char* recorded, const std::string& wanted) {
    return strcasecmp(recorded, wanted.c_str()) == 0 || strcasecmp(bareName(recorded).c_str(), wanted.c_str()) == 0;
}

// The volume's root directory; false when its record is damaged.
bool rootDirectory(const Volume& volume, IsoImageEntry& root) {
    iso9660_stat_t* stat = iso9660_ifs_stat(volume.iso, "/");
    if (!stat) return false;
    bool good = sensibleDirectory(*stat, volume.imageSize);
    root = {static_cast<int64_t>(stat->lsn) * kBlock, stat->size, true,
            stat->rr.b3_rock == yep ? static_cast<uint32_t>(stat->rr.st_mode) : 0u};
    iso9660_stat_free(stat);
    return good;
}

// Walks parts from the root of an open volume by the names the library hands out (the
// Joliet names), one directory read at a time; every directory read is checked first, so
// a damaged record costs a failed lookup only.
bool find(const Volume& volume, const std::vector<std::string>& parts, IsoImageEntry& entry) {
    IsoImageEntry current;
    if (!rootDirectory(volume, current)) return false;
    std::string path;  // the path as the volume spells it, for the library's directory reads
    for (const std::string& wanted : parts) {
        if (!current.directory) return false;
        FileList listing{iso9660_ifs_readdir(volume.iso, path.empty() ? "/" : path.c_str())};
        if (!listing.list) return false;
        const iso9660_stat_t* found = nullptr;
        for (CdioListNode_t* node = _cdio_list_begin(listing.list); node; node = _cdio_list_node_next(node)) {
            const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
            // The library reads a directory again by its spelled path: a name it would
            // split, or a directory it should not read, must not be on that path.
            if (!stat || strcmp(stat->filename, ".") == 0 || strcmp(stat->filename, "..") == 0 || !stat->filename[0] ||
                strchr(stat->filename, '/'))
                continue;
            if (stat->type == iso9660_stat_s::_STAT_DIR && !sensibleDirectory(*stat, volume.imageSize)) continue;
            if (nameMatches(stat->filename, wanted) &&
                (!found || discNamePreferred(bareName(stat->filename), bareName(found->filename), wanted)))
                found = stat;
        }
        if (!found || !insideImage(*found, volume.imageSize)) return false;
        current = {static_cast<int64_t>(found->lsn) * kBlock, found->size, found->type == iso9660_stat_s::_STAT_DIR,
                   found->rr.b3_rock == yep ? static_cast<uint32_t>(found->rr.st_mode) : 0u};
        path += "/";
        path += found->filename;
    }
    entry = current;
    return true;
}

// Directory record fields (ECMA-119 9.1), little-endian halves of the both-endian ones.
constexpr size_t kRecordExtent = 2, kRecordSize = 10, kRecordFlags = 25, kRecordNameLength = 32, kRecordName = 33;
constexpr uint8_t kFlagDirectory = 0x02;

// Rock Ridge keeps its entries in each record's system use field, as the System Use
// Sharing Protocol lays them out: a two-letter signature, the entry's length, a version.
constexpr size_t kEntryHeader = 4;
// XA data (14 bytes) comes before the entries on some discs.
constexpr size_t kXaLength = 14;
// Continuation areas followed for one record; a longer chain is damage.
constexpr int kMostContinuations = 8;
// NM flags: the name goes on in the next NM entry; the entry stands for "." or "..".
constexpr uint8_t kNameContinues = 0x01, kNameCurrent = 0x02, kNameParent = 0x04;

// One directory record as a lookup sees it.
struct Record {
    std::string isoName;     // the primary volume's own name, as recorded ("NAME.EXT;1")
    std::string rockName;    // the Rock Ridge name (NM); empty when the record has none
    IsoImageEntry entry;     // with the Rock Ridge permissions (PX)
    int64_t childLink = -1;  // CL: the block of the folder that was moved from here
};

bool isEntry(const uint8_t* entry, const char* signature) {
    return entry[0] == static_cast<uint8_t>(signature[0]) && entry[1] == static_cast<uint8_t>(signature[1]);
}

// Reads the Rock Ridge entries of one system use field, and of the continuation areas
// (CE) it chains to, into the record.
void readRockRidge(const Volume& volume, const uint8_t* area, size_t length, Record& record) {
    std::vector<uint8_t> continuation;
    bool nameOpen = true;  // a following NM entry still belongs to the name
    for (int areas = 0; areas <= kMostContinuations; ++areas) {
        int64_t nextBlock = -1;
        size_t nextOffset = 0, nextLength = 0;
        for (size_t at = 0; at + kEntryHeader <= length;) {
            const uint8_t* entry = area + at;
            size_t size = entry[2];
            if (size < kEntryHeader || at + size > length) break;
            at += size;
            if (isEntry(entry, "ST")) break;
            if (isEntry(entry, "CE") && size >= 28) {
                nextBlock = get32le(entry + 4);
                nextOffset = get32le(entry + 12);
                nextLength = get32le(entry + 20);
            } else if (isEntry(entry, "NM") && size >= 5 && nameOpen) {
                if (entry[4] & (kNameCurrent | kNameParent)) continue;
                record.rockName.append(reinterpret_cast<const char*>(entry + 5), size - 5);
                nameOpen = (entry[4] & kNameContinues) != 0;
            } else if (isEntry(entry, "PX") && size >= 12) {
                record.entry.mode = get32le(entry + 4);
            } else if (isEntry(entry, "CL") && size >= 12) {
                record.childLink = get32le(entry + 4);
            }
        }
        if (nextBlock < 0 || nextLength == 0 || nextOffset + nextLength > static_cast<size_t>(kBlock) ||
            (nextBlock + 1) * kBlock > volume.imageSize)
            return;
        continuation.assign(static_cast<size_t>(kBlock), 0);
        if (iso9660_iso_seek_read(volume.iso, continuation.data(), static_cast<lsn_t>(nextBlock), 1) != kBlock) return;
        area = continuation.data() + nextOffset;
        length = nextLength;
    }
}

// Reads one directory record (its bytes, `length` of them, checked to be there); false
// when it is damaged. rockOffset: where Rock Ridge entries start in its system use field.
bool readRecord(const Volume& volume, const uint8_t* bytes, size_t length, size_t rockOffset, Record& record) {
    if (length < kRecordName) return false;
    size_t nameLength = bytes[kRecordNameLength];
    if (nameLength == 0 || kRecordName + nameLength > length) return false;
    record.isoName.assign(reinterpret_cast<const char*>(bytes + kRecordName), nameLength);
    record.rockName.clear();
    record.entry = {static_cast<int64_t>(get32le(bytes + kRecordExtent)) * kBlock, get32le(bytes + kRecordSize),
                    (bytes[kRecordFlags] & kFlagDirectory) != 0, 0};
    record.childLink = -1;
    // The name is padded to an even length.
    size_t systemUse = kRecordName + nameLength + (nameLength % 2 == 0 ? 1 : 0) + rockOffset;
    if (systemUse < length) readRockRidge(volume, bytes + systemUse, length - systemUse, record);
    return true;
}

// Where Rock Ridge entries start in every record's system use field: the root's first
// record opens them with an SP entry (after XA data on some discs), which gives the bytes
// to skip. Without one they are looked for at the start.
size_t rockRidgeOffset(const Volume& volume, const IsoImageEntry& root) {
    uint8_t first[kBlock];
    if (iso9660_iso_seek_read(volume.iso, first, static_cast<lsn_t>(root.start / kBlock), 1) != kBlock) return 0;
    size_t length = first[0];
    size_t systemUse = kRecordName + 1;  // the first record's name is one byte (0), unpadded
    for (size_t xa : {size_t{0}, kXaLength}) {
        const uint8_t* sp = first + systemUse + xa;
        if (systemUse + xa + 7 <= length && isEntry(sp, "SP") && sp[2] == 7 && sp[4] == 0xBE && sp[5] == 0xEF)
            return xa + sp[6];
    }
    return 0;
}

// The folder a child link leads to, as its own first record (".") gives it; false when
// that is no sensible directory.
bool linkedDirectory(const Volume& volume, int64_t block, IsoImageEntry& directory) {
    if (block <= 0 || (block + 1) * kBlock > volume.imageSize) return false;
    uint8_t first[kBlock];
    if (iso9660_iso_seek_read(volume.iso, first, static_cast<lsn_t>(block), 1) != kBlock) return false;
    if (first[0] <= kRecordName || first[kRecordNameLength] != 1 || first[kRecordName] != 0 ||
        !(first[kRecordFlags] & kFlagDirectory) || get32le(first + kRecordExtent) != block)
        return false;
    directory = {block * kBlock, get32le(first + kRecordSize), true, 0};
    return true;
}

// Walks parts by the directory records themselves, by their Rock Ridge names or by the
// primary volume's own 8.3 names: on a Rock Ridge disc the library hands out only the
// long names, but a menu made for the console names files as its disc driver sees them.
// A folder that genisoimage moved to rr_moved for being too deep is found where its
// author put it, through the child link left there; rr_moved stays as the image lists it.
bool findByRecords(const Volume& volume, const std::vector<std::string>& parts, Names names, IsoImageEntry& entry) {
    IsoImageEntry current;
    if (!rootDirectory(volume, current)) return false;
    size_t rockOffset = rockRidgeOffset(volume, current);
    std::vector<uint8_t> records;
    Record record, chosen;
    std::string chosenName;
    for (const std::string& wanted : parts) {
        if (!current.directory) return false;
        int64_t blocks = (current.size + kBlock - 1) / kBlock;
        records.assign(static_cast<size_t>(blocks * kBlock), 0);
        if (iso9660_iso_seek_read(volume.iso, records.data(), static_cast<lsn_t>(current.start / kBlock), blocks) !=
            blocks * kBlock)
            return false;
        bool found = false;
        size_t at = 0, end = static_cast<size_t>(current.size);
        while (at < end) {
            size_t length = records[at];
            if (length == 0) {  // the rest of this sector is padding
                at = (at / kBlock + 1) * kBlock;
                continue;
            }
            // A damaged record ends the listing.
            if (at + length > end || !readRecord(volume, records.data() + at, length, rockOffset, record)) break;
            at += length;
            const std::string& name = names == Names::RockRidge ? record.rockName : record.isoName;
            // The records of . and .. have no Rock Ridge name, and 8.3 names 0 and 1.
            if (name.empty() || name.find('\0') != std::string::npos || name == "\1") continue;
            if (!nameMatches(name.c_str(), wanted)) continue;
            std::string bare = bareName(name.c_str());
            if (found && !discNamePreferred(bare, chosenName, wanted)) continue;
            chosen = record;
            chosenName = bare;
            found = true;
        }
        if (!found) return false;
        IsoImageEntry next = chosen.entry;
        if (chosen.childLink >= 0) {
            if (!linkedDirectory(volume, chosen.childLink, next)) return false;
            next.mode = chosen.entry.mode;
        }
        if (next.start + next.size > volume.imageSize) return false;
        if (next.directory && next.size > kLargestDirectory) return false;
        current = next;
    }
    entry = current;
    return true;
}

void quiet(cdio_log_level_t, const char*) {}

}  // namespace

bool isoImageFind(const std::string& imagePath, const std::vector<std::string>& parts, IsoImageEntry& entry) {
    // A damaged image is a failed lookup the caller reports; the library's own warnings
    // would only add lines to the program's output.
    static const bool silenced = (cdio_log_set_handler(quiet), true);
    (void)silenced;
    struct stat info;
    if (stat(imagePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    {
        // The primary volume, with Rock Ridge names where its records carry them.
        Volume primary(imagePath, ISO_EXTENSION_NONE);
        if (!primary.iso) return false;
        primary.imageSize = info.st_size;
        if (findByRecords(primary, parts, Names::RockRidge, entry)) return true;
    }
    {
        Volume joliet(imagePath, ISO_EXTENSION_JOLIET);
        joliet.imageSize = info.st_size;
        if (joliet.iso && iso9660_ifs_get_joliet_level(joliet.iso) > 0 && find(joliet, parts, entry)) return true;
    }
    Volume primary(imagePath, ISO_EXTENSION_NONE);
    primary.imageSize = info.st_size;
    return primary.iso && findByRecords(primary, parts, Names::Iso, entry);
}
