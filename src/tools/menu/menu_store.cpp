// The three places a menu lives. A folder gets each new file under a temporary name
// renamed into place, the menu file last, so a reader sees the old menu or the new one,
// under the lock of the menu's folder and with a record of what the edit makes; a card image
// is changed in memory and its changed pages committed under the lock it was read under.
#include "tools/menu/menu_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/pc/file/card_image.h"
#include "tools/menu/folder_writes.h"

namespace fs = std::filesystem;

namespace {

// The folder part of a slash-separated path inside the device: "a/b/c" gives "a/b", and a path
// with no slash gives the empty string, which host() maps to the root itself.
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A named pipe or a device given as a program or picture fails at once instead of blocking.
bool readHostFile(const std::string& path, std::string& bytes) { return readRegularHostFile(path, bytes); }

// A fresh name for a temporary in a folder: the prefix and six letters or digits.
std::string temporaryName() {
    // Seeded once per process. The name only has to be unlikely to clash, because place() creates
    // it with O_EXCL and fails rather than reuse an existing entry.
    static std::mt19937 random{std::random_device{}()};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kMenuTemporaryPrefix;
    // sizeof kLetters counts the terminating NUL, so subtracting one keeps the index among the 62
    // letters and digits.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// ---- A folder: the disc's, or the card's ---------------------------------------------------

class FolderStore : public MenuStore {
public:
    FolderStore(std::string root, bool onCard) : MenuStore(std::move(root), onCard) {}
    // The record is ended before the descriptor closes, since the record was started on that
    // descriptor.
    ~FolderStore() override {
        record_.end();
        if (lockFolderFd_ >= 0) close(lockFolderFd_);
    }
    FolderStore(const FolderStore&) = delete;
    FolderStore& operator=(const FolderStore&) = delete;

    std::string shownPath(const std::string& path) const override { return host(path); }

    // An existing non-folder is refused. Otherwise create_directories makes the root and any
    // missing parents, and an already existing folder passes without error.
    bool open(std::string& error) override {
        std::error_code failed;
        if (fs::exists(root_, failed) && !fs::is_directory(root_, failed)) {
            error = root_ + ": not a folder";
            return false;
        }
        fs::create_directories(root_, failed);
        if (failed) {
            error = root_ + ": cannot make the folder: " + failed.message();
            return false;
        }
        return true;
    }

    // lstat does not follow a link, so a link counts as an existing entry even when its target is
    // missing.
    bool exists(const std::string& path) const override {
        struct stat info;
        return lstat(host(path).c_str(), &info) == 0;
    }

    bool read(const std::string& path, std::string& bytes) const override { return readFileInside(root_, path, bytes); }

    // A folder that cannot be opened gives an empty list. An error partway through keeps the names
    // gathered so far.
    std::vector<std::string> list(const std::string& folder) const override {
        std::vector<std::string> names;
        std::error_code failed;
        for (fs::directory_iterator entry(host(folder), failed), end; !failed && entry != end; entry.increment(failed))
            names.push_back(entry->path().filename().string());
        return names;
    }

    bool insideDevice(const std::string& path, std::string& error) const override {
        return pathStaysInside(root_, path, error);
    }

    // Once the menu's folder is open, later calls return at once, so apply() may call this again
    // after the caller already took the device. The folder is made if it is missing, the lock
    // waits up to kMenuLockWaitMs, and only then is a stopped edit's record cleaned up, with
    // namedByMenu deciding which leftover files stay.
    bool beginChange(const std::function<bool(const std::string& path)>& namedByMenu, std::string& error) override {
        if (lockFolderFd_ >= 0) return true;
        std::string folder = parentOf(menuPath());
        lockFolderFd_ = openFolderInside(root_, folder, true, nullptr, error);
        if (lockFolderFd_ < 0) return false;
        if (!lock_.take(lockFolderFd_, host(folder), kMenuLockWaitMs, systemLockWaitClock(), error)) return false;
        cleanUpStoppedEdit(namedByMenu);
        return true;
    }

    bool apply(const MenuChange& change, std::string& error) override {
        // Every path is checked before the lock or the record is touched. A refused change
        // therefore leaves the device and the record untouched.
        reset();
        std::vector<StagedFile> files = change.files;
        // The menu goes last, so its rename happens only after every file it names is in place.
        files.push_back({menuPath(), change.menuBytes, "", false});
        // A change that would write or remove anything through a link is refused whole.
        for (const StagedFile& file : files)
            if (!insideDevice(file.path, error)) return false;
        // An edit that did not ask for the device first takes it now, and keeps every file.
        if (!beginChange([](const std::string&) { return true; }, error)) return false;
        if (!record_.start(lockFolderFd_, parentOf(menuPath()), error)) return false;
        // This decides how undo() brings the menu back: the old bytes are written back if the menu
        // existed, and the file is removed if it did not.
        menuExisted_ = read(menuPath(), oldMenu_);
        // Removals are only written to the record here, and the files stay until finish(). An
        // undone edit therefore has nothing to bring back for them, and a stopped edit's cleanup
        // can find them.
        for (const StagedFile& file : change.files) {
            if (!file.remove) continue;
            if (!record_.add("remove", file.path)) {
                error = host(file.path) + ": cannot record the edit: " + std::strerror(errno);
                undo();
                return false;
            }
            removed_.push_back(file.path);
        }
        for (const StagedFile& file : files) {
            if (file.remove) continue;
            if (!place(file, error)) {
                undo();
                return false;
            }
        }
        // Set only after the menu, the last file, has been renamed into place. If placing the menu
        // fails, undo() leaves the menu alone because it was never replaced.
        menuWritten_ = true;
        return true;
    }

    // The old menu goes back first, so readers stop seeing the new menu before the files it names
    // change. Written-over files then get their saved bytes, files this edit brought are removed,
    // and made folders are removed in reverse order, deepest first.
    void undo() override {
        if (menuWritten_) {
            if (menuExisted_) {
                StagedFile old{menuPath(), oldMenu_, "", false};
                std::string ignored;
                place(old, ignored);
            } else {
                removeInside(menuPath(), false);
            }
        }
        // With restoring_ set, place() neither reads the old contents nor appends to replaced_,
        // which this loop is walking.
        restoring_ = true;
        for (const StagedFile& old : replaced_) {
            std::string ignored;
            place(old, ignored);
        }
        restoring_ = false;
        for (const std::string& path : created_) removeInside(path, false);
        for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) removeInside(*folder, true);
        record_.end();
        reset();
    }

    void finish() override {
        // The removals recorded by apply() happen only here, once the edit is kept. A removal that
        // fails leaves its file in place.
        for (const std::string& path : removed_) removeInside(path, false);
        record_.end();
        reset();
    }

    std::string checkedPath() const override { return root_; }

private:
    // The empty path names the root itself, so the root is not given a trailing slash.
    std::string host(const std::string& path) const { return path.empty() ? root_ : root_ + "/" + path; }

    void reset() {
        created_.clear();
        madeFolders_.clear();
        removed_.clear();
        replaced_.clear();
        menuWritten_ = false;
    }

    // Removes a file (or an empty folder) of the device, reached through no link.
    bool removeInside(const std::string& path, bool folder) {
        std::string ignored;
        // Opened without creating anything, so a missing parent makes the removal fail instead of
        // making folders. The leaf is the part after the last slash; for "a/b/c", that is "c".
        int folderFd = openFolderInside(root_, parentOf(path), false, nullptr, ignored);
        if (folderFd < 0) return false;
        noteFolderWrite(folder ? "remove folder" : "remove", path);
        std::string leaf = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        bool removed = unlinkat(folderFd, leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
        close(folderFd);
        return removed;
    }

    // The file under a temporary name in its folder, renamed over its own. Each name is in
    // the record before the file is.
    bool place(const StagedFile& file, std::string& error) {
        std::string bytes = file.bytes;
        if (!file.copyOf.empty() && !readHostFile(file.copyOf, bytes)) {
            error = file.copyOf + ": cannot read: " + std::strerror(errno);
            return false;
        }
        std::string folder = parentOf(file.path);
        std::string at;
        // Walks each prefix of the folder ("a/b" gives "a", then "a/b"). Each missing one is
        // written to the record as "folder" before openFolderInside makes it, so a stopped edit's
        // cleanup knows about it.
        for (const std::string& part : pathParts(folder)) {
            at += (at.empty() ? "" : "/") + part;
            struct stat info;
            if (lstat(host(at).c_str(), &info) != 0 && errno == ENOENT && !record_.add("folder", at)) {
                error = host(at) + ": cannot record the edit: " + std::strerror(errno);
                return false;
            }
        }
        // Folders made on the way are appended to madeFolders_ in creation order, so undo() can
        // remove them in reverse.
        int folderFd = openFolderInside(root_, folder, true, &madeFolders_, error);
        if (folderFd < 0) return false;
        // With folder "a/b" and path "a/b/c", the substring starts at 4 and gives "c".
        std::string leaf = file.path.substr(folder.empty() ? 0 : folder.size() + 1);
        struct stat info;
        // AT_SYMLINK_NOFOLLOW makes a link at the name count as existing. Only a failed lookup
        // makes the file new.
        bool isNew = fstatat(folderFd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0;
        // The menu is left out here because undo() handles the menu through menuExisted_ and
        // oldMenu_.
        bool brought = isNew && file.path != menuPath();
        // A file written over (a program updated, the installation list) comes back on undo.
        StagedFile old{file.path, "", "", false};
        if (!isNew && file.path != menuPath() && !restoring_ && !read(file.path, old.bytes)) {
            error = host(file.path) + ": cannot read: " + std::strerror(errno);
            close(folderFd);
            return false;
        }
        std::string temporary = temporaryName();
        std::string temporaryPath = folder.empty() ? temporary : folder + "/" + temporary;
        // Both names are in the record before the temporary exists, "new" first for a brought
        // file. If recording "new" fails, the temporary is neither recorded nor created.
        bool written = (!brought || record_.add("new", file.path)) && record_.add("temporary", temporaryPath);
        int fd = -1;
        if (written) {
            noteFolderWrite("write", temporaryPath);
            // O_EXCL fails on an existing name, and O_NOFOLLOW refuses a link. The mode 0666 is
            // narrowed by the process umask.
            fd = openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            written = fd >= 0;
        }
        if (written) {
            size_t done = 0;
            // Short writes are resumed from where they stopped, and EINTR is retried. A write that
            // returns 0 counts as a failure, so the loop cannot spin.
            while (written && done < bytes.size()) {
                ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote < 0 && errno == EINTR) continue;
                written = wrote > 0;
                if (written) done += static_cast<size_t>(wrote);
            }
            // fsync comes before the rename so the final name does not point at unflushed bytes
            // after a crash. The errno from the write or fsync is kept for the message, over
            // whatever close() leaves.
            written = written && fsync(fd) == 0;
            int error = errno;
            written = close(fd) == 0 && written;
            if (!written) errno = error;
        }
        if (written) {
            noteFolderWrite("rename", file.path);
            // Both names are in the same folder, so the rename replaces the old file in one step:
            // a reader sees either the old file or the new one.
            written = renameat(folderFd, temporary.c_str(), folderFd, leaf.c_str()) == 0;
        }
        if (!written) {
            error = host(file.path) + ": cannot write: " + std::strerror(errno);
            // The temporary is removed only if it was actually created. If openat failed, there is
            // nothing of this edit's under that name.
            if (fd >= 0) unlinkat(folderFd, temporary.c_str(), 0);
            close(folderFd);
            return false;
        }
        close(folderFd);
        // Files are noted for undo only after their rename succeeded, so undo() touches only files
        // this edit changed.
        if (brought) created_.push_back(file.path);
        if (!isNew && file.path != menuPath() && !restoring_) replaced_.push_back(std::move(old));
        return true;
    }

    // An edit stopped before its end (killed, or the computer went down) left its record:
    // its files under temporary names go, and so do the files it brought or was to remove
    // that the menu, as it is now, does not name. Nothing the record does not name is touched.
    void cleanUpStoppedEdit(const std::function<bool(const std::string& path)>& namedByMenu) {
        std::vector<EditRecordLine> lines;
        // No readable record means the last edit reached its end, and nothing is done.
        if (!readEditRecord(lockFolderFd_, lines)) return;
        std::vector<std::string> removed, folders;
        for (const EditRecordLine& line : lines) {
            std::string leaf = line.path.substr(line.path.rfind('/') == std::string::npos ? 0
                                                                                          : line.path.rfind('/') + 1);
            std::string ignored;
            struct stat info;
            // Temporaries count only when their leaf starts with the prefix, and "new" and
            // "remove" lines always count. "folder" lines are never removed as files; they are
            // gathered for removal after the files.
            bool ours = line.kind == "temporary" ? leaf.rfind(kMenuTemporaryPrefix, 0) == 0
                                                 : line.kind == "new" || line.kind == "remove";
            if (line.kind == "folder") folders.push_back(line.path);
            // Skipped are paths already removed, paths that leave the device, missing entries, and
            // anything that is not a regular file (such as a link or a folder).
            if (!ours || std::find(removed.begin(), removed.end(), line.path) != removed.end() ||
                !insideDevice(line.path, ignored) || lstat(host(line.path).c_str(), &info) != 0 ||
                !S_ISREG(info.st_mode))
                continue;
            // A brought or to-be-removed file that the current menu names is kept, since the menu
            // on disk depends on it. Temporaries always go.
            if (line.kind != "temporary" && namedByMenu(line.path)) continue;
            if (removeInside(line.path, false)) removed.push_back(line.path);
        }
        // Deepest folders go first. A folder that still holds anything stays, because AT_REMOVEDIR
        // fails on a non-empty folder.
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) removeInside(*folder, true);
        std::string recordPath = parentOf(menuPath()).empty() ? kMenuEditRecordName
                                                              : parentOf(menuPath()) + "/" + kMenuEditRecordName;
        noteFolderWrite("remove the record", recordPath);
        // The record is removed by name relative to the locked folder; recordPath only serves the
        // note.
        unlinkat(lockFolderFd_, kMenuEditRecordName, 0);
        std::string list;
        for (const std::string& path : removed) list += (list.empty() ? "" : ", ") + path;
        std::fprintf(stderr, "gantrova: menu: %s: an earlier edit of this menu stopped before its end; %s\n",
                     root_.c_str(),
                     list.empty() ? "it left nothing behind" : ("removed what it left: " + list).c_str());
    }

    // created_ holds files this edit brought, for undo(). madeFolders_ holds folders made, in
    // creation order. removed_ holds removals deferred to finish().
    std::vector<std::string> created_, madeFolders_, removed_;
    std::vector<StagedFile> replaced_;  // the files written over, as they were
    bool restoring_ = false;
    std::string oldMenu_;
    bool menuExisted_ = false;
    bool menuWritten_ = false;
    int lockFolderFd_ = -1;  // the menu file's folder, which holds the lock and the record
    FolderLock lock_;
    EditRecord record_;
};

// ---- A card image ------------------------------------------------------------------------

// The image is held under its exclusive lock from the read to the end of the change, so what
// another program commits meanwhile is neither read stale nor overwritten: it waits, and
// then reads this change's card.
class ImageStore : public MenuStore {
public:
    explicit ImageStore(std::string path) : MenuStore(std::move(path), true) {}

    // Shown as the image's path, a colon, then the path inside the card.
    std::string shownPath(const std::string& path) const override { return root_ + ":" + path; }

    bool open(std::string& error) override {
        // A card the user may not write is still listed, under a shared lock.
        bool writable = access(root_.c_str(), W_OK) == 0;
        std::string why;
        // Busy and Failed both stop the open, with the reason in the error. When the open
        // succeeds, the lock kind follows writable.
        switch (cardImageOpen(root_, writable, handle_, why)) {
            case CardOpenResult::Opened: break;
            case CardOpenResult::Busy: error = root_ + ": " + why; return false;
            case CardOpenResult::Failed: error = root_ + ": cannot open the card image: " + why; return false;
        }
        if (!cardImageLoad(handle_, image_)) {
            error = root_ +
                    ": not a card image this tool reads (an 8 MiB card with a valid superblock); "
                    "'gantrova card check' tells more";
            return false;
        }
        // The checked image is the one just loaded. A card whose structures are not safe to change
        // is refused before any edit can start.
        CardCheckReport report = cardImageCheck(image_.bytes, false);
        if (!report.changesAreSafe) {
            error = root_ + ": the card's structures are damaged (" + report.problems.front() +
                    "); nothing was written; 'gantrova card check' lists every problem";
            return false;
        }
        return true;
    }

    bool exists(const std::string& path) const override {
        // Any kind other than Missing counts as existing, folders included.
        return cardImageLookup(image_, pathParts(path)) != CardEntryKind::Missing;
    }

    bool read(const std::string& path, std::string& bytes) const override {
        std::vector<uint8_t> data;
        if (!cardImageReadFile(image_, pathParts(path), data)) return false;
        bytes.assign(data.begin(), data.end());
        return true;
    }

    std::vector<std::string> list(const std::string& folder) const override {
        std::vector<CardListEntry> entries;
        std::vector<std::string> names;
        // The list is empty unless the path is a directory on the card.
        if (cardImageList(image_, pathParts(folder), entries) == CardEntryKind::Directory)
            for (const CardListEntry& entry : entries) names.push_back(entry.name);
        return names;
    }

    bool apply(const MenuChange& change, std::string& error) override {
        // The handle is exclusive only when open() found the image writable. A shared open can
        // list and read but is refused here.
        if (!handle_.exclusive) {
            error = root_ + ": the card image cannot be written (" + std::strerror(EACCES) + ")";
            return false;
        }
        // All edits go to a copy. Any failure before the commit returns with image_ and the file
        // untouched.
        CardImage changed = image_;
        std::vector<StagedFile> files = change.files;
        files.push_back({menuPath(), change.menuBytes, "", false});
        for (const StagedFile& file : files) {
            std::vector<std::string> parts = pathParts(file.path);
            if (file.remove) {
                // The result of a removal is not checked; the loop moves on either way.
                cardImageRemove(changed, parts);
                continue;
            }
            // Missing parents are made one level at a time. For parts {a, b, c}, this tries {a}
            // and then {a, b}.
            for (size_t depth = 1; depth < parts.size(); ++depth) {
                std::vector<std::string> folder(parts.begin(), parts.begin() + static_cast<long>(depth));
                if (cardImageLookup(changed, folder) == CardEntryKind::Missing &&
                    !cardImageMakeDirectory(changed, folder)) {
                    error = root_ + ": card full: no room for the folder " + folder.back() + "; nothing was written";
                    return false;
                }
            }
            std::string bytes = file.bytes;
            if (!file.copyOf.empty() && !readHostFile(file.copyOf, bytes)) {
                error = file.copyOf + ": cannot read: " + std::strerror(errno);
                return false;
            }
            if (!cardImageWriteFile(changed, parts, std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
                error = root_ + ": card full: no room for " + file.path + " (" + std::to_string(bytes.size()) +
                        " bytes); nothing was written";
                return false;
            }
        }
        // The pages this change dirtied are saved first so that undo() commits exactly those
        // pages, taken from previous_, the image as loaded.
        std::vector<bool> touched = changed.dirtyPages;
        if (!cardImageCommit(handle_, changed, CardSync::Now)) {
            error = root_ + ": cannot write the image: " + std::strerror(errno) + "; the card is unchanged";
            return false;
        }
        previous_ = std::move(image_);
        previous_.dirtyPages = std::move(touched);
        image_ = std::move(changed);
        applied_ = true;
        return true;
    }

    void undo() override {
        if (!applied_) return;
        // The pages the change wrote, as they were loaded.
        if (cardImageCommit(handle_, previous_, CardSync::Now)) image_ = previous_;
        applied_ = false;
    }

    void finish() override {
        applied_ = false;
        // applied_ is cleared before the close, so an undo() after finish() writes nothing.
        cardImageClose(handle_);
    }

    std::string checkedPath() const override { return root_; }

private:
    CardImageHandle handle_;
    CardImage image_, previous_;
    bool applied_ = false;
};

}  // namespace

std::string MenuStore::devicePath(const std::string& path) const {
    // The card form keeps the slashes: "a/b" gives "mc0:/a/b". The disc form uses backslashes and
    // adds the ";1" version: "a/b" gives "cdrom0:\a\b;1".
    if (onCard_) return "mc0:/" + path;
    std::string shown = "cdrom0:\\" + path;
    for (char& c : shown)
        if (c == '/') c = '\\';
    return shown + ";1";
}

// The inverse of devicePath: "cdrom0:\a\b;1" gives "a/b", and "mc0:/a/b" gives "a/b". The empty
// string comes back for another device's prefix or for any "." or ".." part.
std::string MenuStore::pathInside(const std::string& devicePath) const {
    std::string prefix = onCard_ ? "mc0:" : "cdrom0:";
    if (devicePath.compare(0, prefix.size(), prefix) != 0) return "";
    std::string rest = devicePath.substr(prefix.size());
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (!onCard_) {
        // Only on the disc is the text from the last ';' on dropped, so a card name keeps any ';'.
        size_t version = rest.rfind(';');
        if (version != std::string::npos) rest.erase(version);
    }
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    for (const std::string& part : pathParts(rest))
        if (part == "." || part == "..") return "";
    return rest;
}

std::unique_ptr<MenuStore> MenuStore::forDisc(const std::string& folder) {
    // A disc is always a folder on the host, with onCard false.
    return std::make_unique<FolderStore>(folder, false);
}

std::unique_ptr<MenuStore> MenuStore::forCard(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a regular file also opens as an image. A missing path or a
    // folder becomes a folder store, which open() then creates.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return std::make_unique<ImageStore>(path);
    return std::make_unique<FolderStore>(path, true);
}
