// The three places a menu lives. A folder gets each new file under a temporary name
// renamed into place, the menu file last, so a reader sees the old menu or the new one;
// a card image is changed in memory and committed whole.
#include "tools/menu/menu_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/pc/file/card_image.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool readHostFile(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// Writes bytes to a new temporary in the folder, flushed; its name, or "" with errno set.
std::string writeTemporary(const std::string& folder, const std::string& bytes, mode_t mode) {
    std::string name = folder + "/.gantrova-menu-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0) return "";
    name = pattern.data();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            int error = errno;
            close(fd);
            unlink(name.c_str());
            errno = error;
            return "";
        }
        done += static_cast<size_t>(wrote);
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, mode & ~mask);
    if (fsync(fd) != 0 || close(fd) != 0) {
        int error = errno;
        unlink(name.c_str());
        errno = error;
        return "";
    }
    return name;
}

// ---- A folder: the disc's, or the card's ---------------------------------------------------

class FolderStore : public MenuStore {
public:
    FolderStore(std::string root, bool onCard) : MenuStore(std::move(root), onCard) {}

    std::string shownPath(const std::string& path) const override { return host(path); }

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

    bool exists(const std::string& path) const override {
        struct stat info;
        return lstat(host(path).c_str(), &info) == 0;
    }

    bool read(const std::string& path, std::string& bytes) const override { return readHostFile(host(path), bytes); }

    std::vector<std::string> list(const std::string& folder) const override {
        std::vector<std::string> names;
        std::error_code failed;
        for (fs::directory_iterator entry(host(folder), failed), end; !failed && entry != end; entry.increment(failed))
            names.push_back(entry->path().filename().string());
        return names;
    }

    bool apply(const MenuChange& change, std::string& error) override {
        created_.clear();
        madeFolders_.clear();
        removed_.clear();
        menuExisted_ = read(menuPath(), oldMenu_);
        for (const StagedFile& file : change.files) {
            if (file.remove) {
                removed_.push_back(file.path);
                continue;
            }
            if (!makeFolders(parentOf(file.path), error) || !place(file, error)) {
                undo();
                return false;
            }
        }
        StagedFile menu{menuPath(), change.menuBytes, "", false};
        if (!makeFolders(parentOf(menu.path), error) || !place(menu, error)) {
            undo();
            return false;
        }
        menuWritten_ = true;
        return true;
    }

    void undo() override {
        if (menuWritten_) {
            if (menuExisted_) {
                StagedFile old{menuPath(), oldMenu_, "", false};
                std::string ignored;
                place(old, ignored);
            } else {
                unlink(host(menuPath()).c_str());
            }
        }
        restoring_ = true;
        for (const StagedFile& old : replaced_) {
            std::string ignored;
            place(old, ignored);
        }
        restoring_ = false;
        for (const std::string& path : created_) unlink(host(path).c_str());
        for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) rmdir(host(*folder).c_str());
        reset();
    }

    void finish() override {
        for (const std::string& path : removed_) unlink(host(path).c_str());
        reset();
    }

    std::string checkedPath() const override { return root_; }

private:
    std::string host(const std::string& path) const { return path.empty() ? root_ : root_ + "/" + path; }

    void reset() {
        created_.clear();
        madeFolders_.clear();
        removed_.clear();
        replaced_.clear();
        menuWritten_ = false;
    }

    bool makeFolders(const std::string& folder, std::string& error) {
        std::string at;
        for (const std::string& part : splitPath(folder)) {
            at += (at.empty() ? "" : "/") + part;
            struct stat info;
            if (stat(host(at).c_str(), &info) == 0) {
                if (S_ISDIR(info.st_mode)) continue;
                error = host(at) + ": not a folder";
                return false;
            }
            if (mkdir(host(at).c_str(), 0777) != 0) {
                error = host(at) + ": cannot make the folder: " + std::strerror(errno);
                return false;
            }
            madeFolders_.push_back(at);
        }
        return true;
    }

    // The file under a temporary name in its folder, renamed over its own.
    bool place(const StagedFile& file, std::string& error) {
        std::string bytes = file.bytes;
        if (!file.copyOf.empty() && !readHostFile(file.copyOf, bytes)) {
            error = file.copyOf + ": cannot read: " + std::strerror(errno);
            return false;
        }
        bool isNew = !exists(file.path);
        // A file written over (a program updated, the installation list) comes back on undo.
        StagedFile old{file.path, "", "", false};
        if (!isNew && file.path != menuPath() && !restoring_ && !read(file.path, old.bytes)) {
            error = host(file.path) + ": cannot read: " + std::strerror(errno);
            return false;
        }
        std::string temporary = writeTemporary(host(parentOf(file.path)), bytes, 0666);
        if (temporary.empty() || std::rename(temporary.c_str(), host(file.path).c_str()) != 0) {
            error = host(file.path) + ": cannot write: " + std::strerror(errno);
            if (!temporary.empty()) unlink(temporary.c_str());
            return false;
        }
        if (isNew && file.path != menuPath()) created_.push_back(file.path);
        if (!isNew && file.path != menuPath() && !restoring_) replaced_.push_back(std::move(old));
        return true;
    }

    std::vector<std::string> created_, madeFolders_, removed_;
    std::vector<StagedFile> replaced_;  // the files written over, as they were
    bool restoring_ = false;
    std::string oldMenu_;
    bool menuExisted_ = false;
    bool menuWritten_ = false;
};

// ---- A card image ------------------------------------------------------------------------

class ImageStore : public MenuStore {
public:
    explicit ImageStore(std::string path) : MenuStore(std::move(path), true) {}

    std::string shownPath(const std::string& path) const override { return root_ + ":" + path; }

    bool open(std::string& error) override {
        if (!cardImageLoad(root_, image_)) {
            error = root_ +
                    ": not a card image this tool reads (an 8 MiB card with a valid superblock); "
                    "'gantrova card check' tells more";
            return false;
        }
        CardCheckReport report = cardImageCheck(image_.bytes, false);
        if (!report.changesAreSafe) {
            error = root_ + ": the card's structures are damaged (" + report.problems.front() +
                    "); nothing was written; 'gantrova card check' lists every problem";
            return false;
        }
        return true;
    }

    bool exists(const std::string& path) const override {
        return cardImageLookup(image_, splitPath(path)) != CardEntryKind::Missing;
    }

    bool read(const std::string& path, std::string& bytes) const override {
        std::vector<uint8_t> data;
        if (!cardImageReadFile(image_, splitPath(path), data)) return false;
        bytes.assign(data.begin(), data.end());
        return true;
    }

    std::vector<std::string> list(const std::string& folder) const override {
        std::vector<CardListEntry> entries;
        std::vector<std::string> names;
        if (cardImageList(image_, splitPath(folder), entries) == CardEntryKind::Directory)
            for (const CardListEntry& entry : entries) names.push_back(entry.name);
        return names;
    }

    bool apply(const MenuChange& change, std::string& error) override {
        CardImage changed = image_;
        std::vector<StagedFile> files = change.files;
        files.push_back({menuPath(), change.menuBytes, "", false});
        for (const StagedFile& file : files) {
            std::vector<std::string> parts = splitPath(file.path);
            if (file.remove) {
                cardImageRemove(changed, parts);
                continue;
            }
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
        if (!cardImageCommit(changed, root_)) {
            error = root_ + ": cannot write the image: " + std::strerror(errno) + "; the card is unchanged";
            return false;
        }
        previous_ = image_;
        image_ = std::move(changed);
        applied_ = true;
        return true;
    }

    void undo() override {
        if (!applied_) return;
        // The image as it was loaded, byte for byte.
        previous_.dirtyPages.assign(previous_.dirtyPages.size(), false);
        if (cardImageCommit(previous_, root_)) image_ = previous_;
        applied_ = false;
    }

    void finish() override { applied_ = false; }

    std::string checkedPath() const override { return root_; }

private:
    CardImage image_, previous_;
    bool applied_ = false;
};

}  // namespace

std::string MenuStore::devicePath(const std::string& path) const {
    if (onCard_) return "mc0:/" + path;
    std::string shown = "cdrom0:\\" + path;
    for (char& c : shown)
        if (c == '/') c = '\\';
    return shown + ";1";
}

std::string MenuStore::pathInside(const std::string& devicePath) const {
    std::string prefix = onCard_ ? "mc0:" : "cdrom0:";
    if (devicePath.compare(0, prefix.size(), prefix) != 0) return "";
    std::string rest = devicePath.substr(prefix.size());
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (!onCard_) {
        size_t version = rest.rfind(';');
        if (version != std::string::npos) rest.erase(version);
    }
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    for (const std::string& part : splitPath(rest))
        if (part == "." || part == "..") return "";
    return rest;
}

std::unique_ptr<MenuStore> MenuStore::forDisc(const std::string& folder) {
    return std::make_unique<FolderStore>(folder, false);
}

std::unique_ptr<MenuStore> MenuStore::forCard(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return std::make_unique<ImageStore>(path);
    return std::make_unique<FolderStore>(path, true);
}
