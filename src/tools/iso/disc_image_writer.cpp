// The disc folder read into a sorted tree, and that tree written as an ISO 9660 image by
// libisofs. Everything that would make two images of one folder differ is fixed here:
// the order (names in byte order, whatever order the folder lists them in), every date
// (the settings' epoch, in UTC), the owners (0) and the permissions (0755 for folders and
// programs, 0644 for other files, whatever the umask made of them).
#include "tools/iso/disc_image_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

// libisofs declares the image stream (struct burn_source) itself when told that libburn,
// which declares it too, is not in the program.
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>

namespace {

// The image is read a block at a time and written in pieces of 32 blocks.
constexpr int kBlock = 2048;
constexpr int kPiece = 32 * kBlock;
constexpr mode_t kFolderMode = 0755, kProgramMode = 0755, kFileMode = 0644;

std::string hostError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool listFolder(const std::string& hostPath, std::vector<std::string>& names, std::string& error) {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(hostPath.c_str()), closedir);
    if (!folder) {
        error = hostError("cannot read the folder", hostPath);
        return false;
    }
    names.clear();
    errno = 0;
    while (const dirent* entry = readdir(folder.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0) {
        error = hostError("cannot read the folder", hostPath);
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool readable(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        error = hostError("cannot read", path);
        return false;
    }
    close(fd);
    return true;
}

bool readFolder(const std::string& root, const std::string& relative, DiscFolder& tree, std::string& error) {
    std::string hostFolder = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> names;
    if (!listFolder(hostFolder, names, error)) return false;
    for (const std::string& name : names) {
        std::string path = relative.empty() ? name : relative + "/" + name;
        std::string host = root + "/" + path;
        struct stat info;
        if (lstat(host.c_str(), &info) != 0) {
            error = hostError("cannot read", host);
            return false;
        }
        DiscFolderEntry entry{path, host, false, false};
        if (S_ISLNK(info.st_mode)) {
            tree.leftOut.push_back(path + ": a link, which the menu does not follow on a folder disc either");
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            entry.folder = true;
            entry.source.clear();
            tree.entries.push_back(entry);
            if (!readFolder(root, path, tree, error)) return false;
        } else if (S_ISREG(info.st_mode)) {
            if (!readable(host, error)) return false;
            entry.program = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
            tree.bytes += info.st_size;
            tree.entries.push_back(entry);
        } else {
            tree.leftOut.push_back(path + ": neither a file nor a folder");
        }
    }
    return true;
}

// libisofs, set up for one image and taken down after it.
class IsoLibrary {
public:
    explicit IsoLibrary(int64_t epoch) {
        ready_ = iso_init() >= 0;
        if (!ready_) return;
        // Its findings reach the caller as results; nothing is printed or kept.
        char never[] = "NEVER", name[] = "gantrova";
        iso_set_msgs_severities(never, never, name);
        // The "now" of new nodes and of the volume's dates.
        time_t now = static_cast<time_t>(epoch);
        iso_nowtime(&now, 1);
    }
    ~IsoLibrary() {
        if (!ready_) return;
        time_t ignored = 0;
        iso_nowtime(&ignored, 2);
        iso_finish();
    }
    IsoLibrary(const IsoLibrary&) = delete;
    IsoLibrary& operator=(const IsoLibrary&) = delete;
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};

struct ImageOwner {
    IsoImage* image = nullptr;
    IsoWriteOpts* options = nullptr;
    ~ImageOwner() {
        if (options) iso_write_opts_free(options);
        if (image) iso_image_unref(image);
    }
};

std::string libraryError(const std::string& what, int result) {
    const char* message = iso_error_to_msg(result);
    return what + ": " + (message ? message : "libisofs error " + std::to_string(result));
}

void fixAttributes(IsoNode* node, mode_t mode, int64_t epoch) {
    iso_node_set_permissions(node, mode);
    iso_node_set_uid(node, 0);
    iso_node_set_gid(node, 0);
    iso_node_set_atime(node, static_cast<time_t>(epoch));
    iso_node_set_mtime(node, static_cast<time_t>(epoch));
    iso_node_set_ctime(node, static_cast<time_t>(epoch));
}

bool buildTree(const DiscFolder& tree, const DiscImageSettings& settings, ImageOwner& owner, std::string& error) {
    int result = iso_image_new(settings.volume.c_str(), &owner.image);
    if (result < 0) {
        error = libraryError("cannot start the image", result);
        return false;
    }
    iso_image_set_ignore_aclea(owner.image, 3);  // neither ACLs nor extended attributes
    iso_tree_set_follow_symlinks(owner.image, 0);
    char empty[] = "";
    iso_image_set_system_id(owner.image, empty);
    iso_image_set_application_id(owner.image, empty);
    IsoDir* root = iso_image_get_root(owner.image);
    fixAttributes(reinterpret_cast<IsoNode*>(root), kFolderMode, settings.epoch);
    std::map<std::string, IsoDir*> folders{{"", root}};
    for (const DiscFolderEntry& entry : tree.entries) {
        size_t slash = entry.path.rfind('/');
        std::string parentPath = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        IsoDir* parent = folders.at(parentPath);
        IsoNode* node = nullptr;
        if (entry.folder) {
            IsoDir* folder = nullptr;
            result = iso_tree_add_new_dir(parent, name.c_str(), &folder);
            folders[entry.path] = folder;
            node = reinterpret_cast<IsoNode*>(folder);
        } else {
            result = iso_tree_add_new_node(owner.image, parent, name.c_str(), entry.source.c_str(), &node);
        }
        if (result < 0) {
            error = libraryError("cannot put " + entry.path + " on the image", result);
            return false;
        }
        fixAttributes(node, entry.folder ? kFolderMode : entry.program ? kProgramMode : kFileMode, settings.epoch);
    }
    return true;
}

// "YYYYMMDDhhmmsscc": the volume's dates as libisofs records them exactly, in UTC.
std::string volumeDate(int64_t epoch) {
    time_t seconds = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S00", &utc);
    return text;
}

bool setOptions(const DiscImageSettings& settings, ImageOwner& owner, std::string& error) {
    int result = iso_write_opts_new(&owner.options, 0);
    if (result < 0) {
        error = libraryError("cannot set the image up", result);
        return false;
    }
    IsoWriteOpts* options = owner.options;
    iso_write_opts_set_iso_level(options, 1);
    iso_write_opts_set_rockridge(options, 1);
    // Rock Ridge 1.10 records no file serial numbers, which libisofs would take from the
    // folder's inode numbers: two copies of one folder would give two images.
    iso_write_opts_set_rrip_version_1_10(options, 1);
    iso_write_opts_set_rrip_1_10_px_ino(options, 0);
    iso_write_opts_set_joliet(options, 1);
    // Folders deeper than the primary volume's eight levels go where genisoimage puts them.
    char relocated[] = "rr_moved";
    iso_write_opts_set_rr_reloc(options, relocated, 0);
    iso_write_opts_set_always_gmt(options, 1);
    iso_write_opts_set_replace_timestamps(options, 2);
    iso_write_opts_set_default_timestamp(options, static_cast<time_t>(settings.epoch));
    std::string date = volumeDate(settings.epoch);
    iso_write_opts_set_pvd_times(options, static_cast<time_t>(settings.epoch), static_cast<time_t>(settings.epoch), 0,
                                 0, date.data());
    return true;
}

bool writeAll(int fd, const unsigned char* bytes, int count) {
    while (count > 0) {
        ssize_t put = write(fd, bytes, static_cast<size_t>(count));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<int>(put);
    }
    return true;
}

}  // namespace

bool readDiscFolder(const std::string& folder, DiscFolder& tree, std::string& error) {
    tree = DiscFolder{};
    std::string root = realPath(folder);
    if (root.empty()) {
        error = hostError("cannot read the folder", folder);
        return false;
    }
    return readFolder(root, "", tree, error);
}

bool writeDiscImage(const DiscFolder& tree, const DiscImageSettings& settings, int fd,
                    const std::function<void(int64_t bytes)>& written, std::string& error) {
    IsoLibrary library(settings.epoch);
    if (!library.ready()) {
        error = "cannot start libisofs";
        return false;
    }
    ImageOwner owner;
    if (!buildTree(tree, settings, owner, error) || !setOptions(settings, owner, error)) return false;
    burn_source* source = nullptr;
    int result = iso_image_create_burn_source(owner.image, owner.options, &source);
    if (result < 0) {
        error = libraryError("cannot make the image", result);
        return false;
    }
    // The stream hands out whole blocks only: asked for more than is left, it gives nothing.
    std::vector<unsigned char> piece(kPiece);
    int64_t total = 0;
    int filled = 0;
    bool good = true, ended = false;
    while (good && !ended) {
        int got = source->read ? source->read(source, piece.data() + filled, kBlock)
                               : source->read_xt(source, piece.data() + filled, kBlock);
        if (got < 0) {
            error = "libisofs could not make the image";
            good = false;
            break;
        }
        filled += got;
        ended = got == 0;
        if (filled < kPiece && !ended) continue;
        if (!writeAll(fd, piece.data(), filled)) {
            error = std::string("cannot write the image: ") + std::strerror(errno);
            good = false;
            break;
        }
        total += filled;
        filled = 0;
        if (written) written(total);
    }
    if (!good && !source->read && source->cancel) source->cancel(source);
    source->free_data(source);
    std::free(source);
    return good;
}
