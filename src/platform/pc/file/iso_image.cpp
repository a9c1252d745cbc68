#include "platform/pc/file/iso_image.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include "platform/pc/bytes.h"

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
enum class Names { RockRidge, Any };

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

// Walks parts from the root of an open volume, one directory read at a time; every
// directory read is checked first, so a damaged record costs a failed lookup only.
bool find(const Volume& volume, const std::vector<std::string>& parts, Names names, IsoImageEntry& entry) {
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
            if (!stat || strcmp(stat->filename, ".") == 0 || strcmp(stat->filename, "..") == 0 ||
                !stat->filename[0] || strchr(stat->filename, '/'))
                continue;
            if (stat->type == iso9660_stat_s::_STAT_DIR && !sensibleDirectory(*stat, volume.imageSize)) continue;
            bool rockRidge = stat->rr.b3_rock == yep;
            if (names == Names::RockRidge && !rockRidge) continue;
            if (nameMatches(stat->filename, wanted)) {
                found = stat;
                break;
            }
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

// Walks parts by the primary volume's own 8.3 names, read from the directory records
// themselves: on a Rock Ridge disc the library hands out only the long names, but a
// menu made for the console names files as its disc driver sees them.
bool findByIsoNames(const Volume& volume, const std::vector<std::string>& parts, IsoImageEntry& entry) {
    IsoImageEntry current;
    if (!rootDirectory(volume, current)) return false;
    current.mode = 0;  // the records' own names carry no Rock Ridge permissions
    std::vector<uint8_t> records;
    for (const std::string& wanted : parts) {
        if (!current.directory) return false;
        int64_t blocks = (current.size + kBlock - 1) / kBlock;
        records.assign(static_cast<size_t>(blocks * kBlock), 0);
        if (iso9660_iso_seek_read(volume.iso, records.data(), static_cast<lsn_t>(current.start / kBlock), blocks) !=
            blocks * kBlock)
            return false;
        bool found = false;
        size_t at = 0, end = static_cast<size_t>(current.size);
        while (at < end && !found) {
            size_t length = records[at];
            if (length == 0) {  // the rest of this sector is padding
                at = (at / kBlock + 1) * kBlock;
                continue;
            }
            if (length < kRecordName || at + length > end) return false;
            const uint8_t* record = records.data() + at;
            size_t nameLength = record[kRecordNameLength];
            at += length;
            if (kRecordName + nameLength > length || nameLength == 0) return false;
            std::string name(reinterpret_cast<const char*>(record + kRecordName), nameLength);
            if (name == "\1" || name.find('\0') != std::string::npos) continue;  // the records of . and ..
            if (!nameMatches(name.c_str(), wanted)) continue;
            IsoImageEntry next{static_cast<int64_t>(get32le(record + kRecordExtent)) * kBlock, get32le(record + kRecordSize),
                               (record[kRecordFlags] & kFlagDirectory) != 0, 0};
            if (next.start + next.size > volume.imageSize) return false;
            if (next.directory && next.size > kLargestDirectory) return false;
            current = next;
            found = true;
        }
        if (!found) return false;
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
        if (find(primary, parts, Names::RockRidge, entry)) return true;
    }
    {
        Volume joliet(imagePath, ISO_EXTENSION_JOLIET);
        joliet.imageSize = info.st_size;
        if (joliet.iso && iso9660_ifs_get_joliet_level(joliet.iso) > 0 && find(joliet, parts, Names::Any, entry))
            return true;
    }
    Volume primary(imagePath, ISO_EXTENSION_NONE);
    primary.imageSize = info.st_size;
    return primary.iso && findByIsoNames(primary, parts, entry);
}
