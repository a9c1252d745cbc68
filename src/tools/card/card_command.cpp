// `gantrova card`: formats, lists, copies into and out of, and checks an emulator's
// 8 MiB memory-card image. A command that changes the card holds the image's exclusive
// lock from its load to its commit (another writer waits, at most 10 seconds, then says the
// card is in use) and commits in place through the rollback journal, so a killed run leaves
// the old card or the new one; readers hold a shared lock while they load. An image named
// through a symlink is changed at the symlink's target.
#include "tools/card/card_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "tools/shared/tool_command_line.h"

namespace fs = std::filesystem;

static const char kCardDescription[] =
    "Makes and manages an emulator's 8 MiB memory-card image (the card --card IMAGE serves as mc0:).";

static const char kCardFooter[] =
    "Card paths use '/' (APPS/DEMO.ELF, /APPS/DEMO.ELF or mc0:/APPS/DEMO.ELF); names keep their\n"
    "case and have at most 31 bytes.\n"
    "Exit status: 0 done, 1 failed (check: problems found), 2 usage error.";

static constexpr size_t kMaxCardName = 31;  // name[32] with its NUL
static constexpr uint64_t kClusterBytes = 1024;

// A failure told to the person, naming the file it concerns.
static int failure(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "gantrova: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

static std::string withCommas(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The components of a card path; false (with the reason) for "." or ".." components.
static bool splitCardPath(std::string path, std::vector<std::string>& parts, std::string& error) {
    parts.clear();
    if (path.compare(0, 4, "mc0:") == 0) path.erase(0, 4);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") {
            error = "card path '" + path + "': '.' and '..' are not allowed";
            return false;
        }
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return true;
}

static std::string shownPath(const std::vector<std::string>& parts) {
    std::string shown;
    for (const std::string& part : parts) shown += "/" + part;
    return shown.empty() ? "/" : shown;
}

// Where a change is written: the final target of a chain of symlinks (which need not
// exist yet, for `format`), else the path itself.
static std::string writeTarget(const std::string& image) {
    static constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
    fs::path path = image;
    std::error_code error;
    for (int links = 0; links < kMaxLinks && fs::is_symlink(fs::symlink_status(path, error)); ++links) {
        fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path.string();
}

// Opens and locks the image (shared to read, exclusive to change), rolling back what an
// interrupted change left.
static int openCard(const std::string& file, bool exclusive, CardImageHandle& handle) {
    std::string error;
    switch (cardImageOpen(file, exclusive, handle, error)) {
        case CardOpenResult::Opened: return 0;
        case CardOpenResult::Busy: return failure(file, error);
        case CardOpenResult::Failed: break;
    }
    if (error == "not a regular file") return failure(file, error);
    return failure(file, "cannot open the image: " + error);
}

static int loadCard(const std::string& file, CardImageHandle& handle, CardImage& image, bool exclusive = false) {
    if (int status = openCard(file, exclusive, handle)) return status;
    if (!cardImageLoad(handle, image)) {
        struct stat info;
        uint64_t size = fstat(handle.fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        return failure(file, "not a card image this tool reads (" + withCommas(size) +
                                 " bytes; a card is 8,650,752 or 8,388,608 bytes with a valid superblock); "
                                 "'gantrova card check' tells more");
    }
    return 0;
}

// A change to a card whose structures are damaged (chains shared or looping, tables
// misplaced) could spoil what is still sound, so such a card takes none. Lost clusters
// or a page whose ECC alone is wrong do not stop a change.
static int loadCardForChange(const std::string& file, CardImageHandle& handle, CardImage& image) {
    if (int status = loadCard(file, handle, image, true)) return status;
    CardCheckReport report = cardImageCheck(image.bytes, false);
    if (report.changesAreSafe) return 0;
    return failure(file, "the card's structures are damaged (" + report.problems.front() +
                             (report.problems.size() > 1 ? ", ..." : "") +
                             "); nothing was written; 'gantrova card check' lists every problem");
}

static int commitCard(const std::string& file, CardImageHandle& handle, CardImage& image) {
    if (!cardImageCommit(handle, image, CardSync::Now))
        return failure(file, std::string("cannot write the image: ") + strerror(errno) + "; the card is unchanged");
    return 0;
}

static int damaged(const std::string& file, const std::string& where) {
    return failure(file, "the card's structures are damaged at " + where + "; 'gantrova card check' names the fault");
}

// The directory that is to hold a new entry must exist as a directory.
static int checkParent(const std::string& file, const CardImage& image, const std::vector<std::string>& parts) {
    std::vector<std::string> parent(parts.begin(), parts.end() - 1);
    switch (cardImageLookup(image, parent)) {
        case CardEntryKind::Directory: return 0;
        case CardEntryKind::Missing: return failure(file, "no directory " + shownPath(parent) + " on the card");
        case CardEntryKind::File: return failure(file, shownPath(parent) + " is a file, not a directory");
        case CardEntryKind::Broken: return damaged(file, shownPath(parent));
    }
    return 1;
}

// A name as a person can read it: bytes outside printable ASCII as \xNN.
static std::string shownName(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", c);
            shown += code;
        }
    }
    return shown;
}

static int checkNewName(const std::string& file, const std::vector<std::string>& parts) {
    if (parts.empty()) return failure(file, "the root directory cannot be replaced");
    if (parts.back().size() > kMaxCardName)
        return failure(file, "the name '" + shownName(parts.back()) + "' has " + std::to_string(parts.back().size()) +
                                 " bytes; card names have at most 31");
    std::string why;
    if (!cardImageNameAllowed(parts.back(), why))
        return failure(file, "the name '" + shownName(parts.back()) + "' cannot be stored on the card: " + why +
                                 "; nothing was written");
    return 0;
}

// Reads a host file whole, as much as it holds (a file of the kernel's says size 0 and
// holds more), refusing what is not a regular file and what is larger than `limit`.
static int readHostFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(path, std::string("cannot read: ") + strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return failure(path, "not a regular file; only a regular file is copied onto the card");
    }
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            return failure(path, std::string("cannot read: ") + strerror(error));
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<uint64_t>(got) > limit) {
            close(fd);
            return failure(path, "more than " + withCommas(limit) + " bytes: it does not fit on a card");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return 0;
}

static int writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    bool toStdout = path == "-";
    FILE* out = toStdout ? stdout : std::fopen(path.c_str(), "wb");
    if (!out) return failure(path, std::string("cannot write: ") + strerror(errno));
    bool good = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    good = (toStdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && good;
    if (!good) return failure(path, std::string("cannot write: ") + strerror(errno));
    return 0;
}

// ---- Commands ------------------------------------------------------------------------

static int formatCommand(const std::string& file, bool ecc, bool force) {
    // A symlink names where the card goes: its target is what must not be overwritten.
    std::error_code error;
    if (fs::exists(fs::status(file, error)) && !force)
        return toolUsageError("card", "format: " + file + " already exists; add --force to replace it");
    std::string target = writeTarget(file);
    fs::file_status before = fs::status(target, error);
    if (fs::is_directory(before)) return failure(file, "is a directory");
    // Only a regular file becomes a card: never a device node or a pipe.
    if (fs::exists(before) && !fs::is_regular_file(before))
        return failure(file, "not a regular file; only a regular file is formatted (nothing was written)");
    std::string why;
    if (!cardImageFormat(target, ecc, &why)) return failure(file, "cannot format: " + why);
    // A new image gets the permissions any new file of the user gets (the temporary it was
    // written to was private); a replaced one kept its own.
    if (!fs::exists(before)) {
        mode_t mask = umask(0);
        umask(mask);
        chmod(target.c_str(), 0666 & ~mask);
    }
    std::fprintf(stderr, "gantrova: %s: formatted an 8 MiB card, %s bytes %s ECC\n", file.c_str(),
                 withCommas(ecc ? kCardImageSizeWithEcc : kCardImageSizePlain).c_str(), ecc ? "with" : "without");
    return 0;
}

static int listCommand(const std::string& file, const std::vector<std::string>& parts) {
    CardImageHandle handle;
    CardImage image;
    if (int status = loadCard(file, handle, image)) return status;
    std::vector<CardListEntry> entries;
    switch (cardImageList(image, parts, entries)) {
        case CardEntryKind::Directory: break;
        case CardEntryKind::Missing: return failure(file, "no " + shownPath(parts) + " on the card");
        case CardEntryKind::Broken: return damaged(file, shownPath(parts));
        case CardEntryKind::File: {
            std::vector<std::string> parent(parts.begin(), parts.end() - 1);
            cardImageList(image, parent, entries);
            for (const CardListEntry& entry : entries)
                if (entry.name == parts.back()) std::printf("%10u  %s\n", entry.size, entry.name.c_str());
            return 0;
        }
    }
    for (const CardListEntry& entry : entries) {
        if (entry.directory)
            std::printf("%10s  %s/\n", "<dir>", entry.name.c_str());
        else
            std::printf("%10u  %s\n", entry.size, entry.name.c_str());
    }
    return 0;
}

static int getCommand(const std::string& file, const std::vector<std::string>& parts, const std::string& host) {
    CardImageHandle handle;
    CardImage image;
    if (int status = loadCard(file, handle, image)) return status;
    switch (cardImageLookup(image, parts)) {
        case CardEntryKind::File: break;
        case CardEntryKind::Missing: return failure(file, "no " + shownPath(parts) + " on the card");
        case CardEntryKind::Directory: return failure(file, shownPath(parts) + " is a directory");
        case CardEntryKind::Broken: return damaged(file, shownPath(parts));
    }
    std::vector<uint8_t> bytes;
    int64_t badPage = -1;
    if (!cardImageReadFile(image, parts, bytes, &badPage)) {
        if (badPage >= 0)
            return failure(file, "cannot read " + shownPath(parts) + ": page " + std::to_string(badPage) +
                                     " has an error its ECC cannot correct");
        return damaged(file, shownPath(parts));
    }
    // Done with the card: the lock is not held while the host file is written.
    cardImageClose(handle);
    return writeHostFile(host, bytes);
}

static int putCommand(const std::string& file, const std::string& host, const std::vector<std::string>& parts) {
    CardImageHandle handle;
    CardImage image;
    // The host file is read before the card is locked: a slow source does not hold it.
    if (int status = checkNewName(file, parts)) return status;
    std::vector<uint8_t> bytes;
    if (int status = readHostFile(host, bytes, kCardImageSizePlain)) return status;
    if (int status = loadCardForChange(file, handle, image)) return status;
    if (int status = checkParent(file, image, parts)) return status;
    CardEntryKind kind = cardImageLookup(image, parts);
    if (kind == CardEntryKind::Directory) return failure(file, shownPath(parts) + " is a directory");
    if (kind == CardEntryKind::Broken) return damaged(file, shownPath(parts));
    // The clusters an existing file of that name gives back.
    uint64_t replaced = 0;
    std::vector<CardListEntry> siblings;
    cardImageList(image, std::vector<std::string>(parts.begin(), parts.end() - 1), siblings);
    for (const CardListEntry& entry : siblings)
        if (entry.name == parts.back() && !entry.directory) replaced = (entry.size + kClusterBytes - 1) / kClusterBytes;
    uint32_t freeClusters = 0;
    if (!cardImageFreeClusters(image, freeClusters)) return damaged(file, "the FAT");
    uint64_t needed = (bytes.size() + kClusterBytes - 1) / kClusterBytes;
    if (!cardImageWriteFile(image, parts, bytes)) {
        // Nothing was committed: the image on disk is as it was.
        if (needed > freeClusters + replaced)
            return failure(file, "card full: " + shownPath(parts) + " needs " + withCommas(needed * kClusterBytes) +
                                     " bytes, " + withCommas(freeClusters * kClusterBytes) +
                                     " are free; nothing was written");
        if (needed + 1 >= freeClusters + replaced)
            return failure(file, "card full: " + shownPath(parts) +
                                     " fits, but its directory needs one more cluster "
                                     "for the entry; nothing was written");
        return damaged(file, shownPath(parts));
    }
    return commitCard(file, handle, image);
}

static int mkdirCommand(const std::string& file, const std::vector<std::string>& parts) {
    CardImageHandle handle;
    CardImage image;
    if (int status = checkNewName(file, parts)) return status;
    if (int status = loadCardForChange(file, handle, image)) return status;
    if (int status = checkParent(file, image, parts)) return status;
    CardEntryKind kind = cardImageLookup(image, parts);
    if (kind == CardEntryKind::Broken) return damaged(file, shownPath(parts));
    if (kind != CardEntryKind::Missing) return failure(file, shownPath(parts) + " already exists");
    // A directory takes a cluster, and its parent may need one more for the entry.
    uint32_t freeClusters = 0;
    if (!cardImageFreeClusters(image, freeClusters)) return damaged(file, "the FAT");
    if (!cardImageMakeDirectory(image, parts)) {
        if (freeClusters < 2)
            return failure(file, "card full: no room for the directory " + shownPath(parts) + "; nothing was written");
        return damaged(file, shownPath(parts));
    }
    return commitCard(file, handle, image);
}

static int rmCommand(const std::string& file, const std::vector<std::string>& parts) {
    if (parts.empty()) return failure(file, "the root directory cannot be removed");
    CardImageHandle handle;
    CardImage image;
    if (int status = loadCardForChange(file, handle, image)) return status;
    switch (cardImageRemove(image, parts)) {
        case CardRemoveResult::Removed: return commitCard(file, handle, image);
        case CardRemoveResult::Missing: return failure(file, "no " + shownPath(parts) + " on the card");
        case CardRemoveResult::NotEmpty: return failure(file, "the directory " + shownPath(parts) + " is not empty");
        case CardRemoveResult::Broken: return damaged(file, shownPath(parts));
    }
    return 1;
}

static int dfCommand(const std::string& file) {
    CardImageHandle handle;
    CardImage image;
    if (int status = loadCard(file, handle, image)) return status;
    uint32_t freeClusters = 0;
    if (!cardImageFreeClusters(image, freeClusters)) return damaged(file, "the FAT");
    uint32_t used = image.allocEnd - freeClusters;
    std::printf("clusters  %u total, %u used, %u free (1024 bytes each)\n", image.allocEnd, used, freeClusters);
    std::printf("bytes     %llu total, %llu used, %llu free\n",
                static_cast<unsigned long long>(image.allocEnd) * kClusterBytes,
                static_cast<unsigned long long>(used) * kClusterBytes,
                static_cast<unsigned long long>(freeClusters) * kClusterBytes);
    return 0;
}

static int checkCommand(const std::string& file) {
    // Opened as any reader opens it: what an interrupted change left is rolled back first.
    CardImageHandle handle;
    if (int status = openCard(file, false, handle)) return status;
    // Any size is read (a wrong one is named), up to a bound that keeps memory small.
    static constexpr uint64_t kLargestRead = 64ull << 20;
    struct stat info;
    if (fstat(handle.fd, &info) != 0) return failure(file, std::string("cannot read: ") + strerror(errno));
    if (static_cast<uint64_t>(info.st_size) > kLargestRead)
        return failure(file, withCommas(info.st_size) + " bytes: far too large for an 8 MiB card image");
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(handle.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(file, std::string("cannot read: ") + strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    // A read-only image with a journal: the check sees what a reader of it sees.
    for (const auto& [offset, saved] : handle.pendingRollback) {
        if (offset + saved.size() > bytes.size()) bytes.resize(static_cast<size_t>(offset + saved.size()));
        memcpy(bytes.data() + offset, saved.data(), saved.size());
    }
    cardImageClose(handle);
    CardCheckReport report = cardImageCheck(bytes);
    for (const std::string& problem : report.problems)
        std::fprintf(stderr, "gantrova: %s: %s\n", file.c_str(), problem.c_str());
    if (report.problems.empty()) {
        std::fprintf(stderr, "gantrova: %s: no problems found: %s\n", file.c_str(), report.summary.c_str());
        return 0;
    }
    std::fprintf(stderr, "gantrova: %s: %zu problem(s) found\n", file.c_str(), report.problems.size());
    return 1;
}

// ---- Dispatch ---------------------------------------------------------------------------

int cardCommand(int argc, char** argv) {
    ToolCommandLine line("card", kCardDescription, kCardFooter, "COMMAND IMAGE [ARGUMENT]...");
    line.app.get_formatter()->column_width(37);
    std::string file, cardPath, hostFile;
    bool noEcc = false, force = false;
    // Every command names the image first.
    auto command = [&](const char* name, const char* help) {
        CLI::App* command = line.app.add_subcommand(name, help);
        line.whenMissing(command->add_option("IMAGE", file)->required(), "no image file given");
        return command;
    };
    CLI::App* format = command("format", "write a freshly formatted card (8,650,752 bytes with ECC)");
    line.addFlag(*format, "--no-ecc", noEcc, "without ECC: 8,388,608 bytes");
    line.addFlag(*format, "--force", force, "replace an existing file");
    CLI::App* ls = command("ls", "list a directory (default: the root)");
    ls->add_option("DIR", cardPath);
    CLI::App* get = command("get", "copy a file out of the card (HOSTFILE - : standard output)");
    get->add_option("CARDPATH", cardPath)->required();
    get->add_option("HOSTFILE", hostFile)->required();
    CLI::App* put = command("put", "copy a file onto the card, replacing one of that name");
    put->add_option("HOSTFILE", hostFile)->required();
    put->add_option("CARDPATH", cardPath)->required();
    CLI::App* makeDirectory = command("mkdir", "make a directory (its parent must exist)");
    makeDirectory->add_option("DIR", cardPath)->required();
    CLI::App* rm = command("rm", "remove a file or an empty directory");
    rm->add_option("PATH", cardPath)->required();
    CLI::App* df = command("df", "free and used space");
    command("check",
            "verify the superblock, FAT tables, FAT chains, directory\n"
            "entries, cluster ownership, lost clusters and every\n"
            "page's ECC; name every problem");
    if (int status = line.parse(argc, argv); status >= 0) return status;

    if (format->parsed()) return formatCommand(file, !noEcc, force);
    std::vector<std::string> parts;
    std::string error;
    if (!splitCardPath(cardPath, parts, error)) return line.usageError(error);
    for (CLI::App* needsName : {get, put, makeDirectory})
        if (needsName->parsed() && parts.empty())
            return line.usageError(needsName->get_name() + ": the card path names the root directory");

    if (ls->parsed()) return listCommand(file, parts);
    if (get->parsed()) return getCommand(file, parts, hostFile);
    if (put->parsed()) return putCommand(file, hostFile, parts);
    if (makeDirectory->parsed()) return mkdirCommand(file, parts);
    if (rm->parsed()) return rmCommand(file, parts);
    if (df->parsed()) return dfCommand(file);
    return checkCommand(file);
}
