// An image file made with O_TMPFILE: it has no name until linkat gives it one, and the
// kernel drops it when the process ends before that. A file system without unnamed files
// gets a named temporary beside OUT instead, renamed over OUT at the end.
#include "tools/iso/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string failed(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The permissions a new file gets from the umask.
mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

bool PendingImageFile::open(const std::string& out, std::string& error) {
    out_ = out;
    std::string folder = folderOf(out);
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, newFileMode());
    if (fd_ >= 0) {
        readPath_ = "/proc/self/fd/" + std::to_string(fd_);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = failed("cannot write in", folder);
        return false;
    }
    std::string name = out + ".partial-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = failed("cannot write", name);
        return false;
    }
    fchmod(fd_, newFileMode());
    namedTemporary_ = readPath_ = name;
    return true;
}

PendingImageFile::~PendingImageFile() {
    if (!placed_ && !namedTemporary_.empty()) unlink(namedTemporary_.c_str());
    if (fd_ >= 0) close(fd_);
}

bool PendingImageFile::sync(std::string& error) {
    if (fsync(fd_) == 0) return true;
    error = failed("cannot write", out_);
    return false;
}

bool PendingImageFile::place(std::string& error) {
    std::string from = namedTemporary_;
    if (from.empty()) {
        // linkat cannot replace a file: a new OUT is linked at once, an old one replaced by
        // a rename from a name of the moment.
        if (linkat(AT_FDCWD, readPath_.c_str(), AT_FDCWD, out_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            placed_ = true;
            syncFolder(folderOf(out_));
            return true;
        }
        if (errno != EEXIST) {
            error = failed("cannot write", out_);
            return false;
        }
        from = out_ + ".partial-" + std::to_string(getpid());
        unlink(from.c_str());
        if (linkat(AT_FDCWD, readPath_.c_str(), AT_FDCWD, from.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            error = failed("cannot write", from);
            return false;
        }
    }
    if (std::rename(from.c_str(), out_.c_str()) != 0) {
        error = failed("cannot write", out_);
        unlink(from.c_str());
        return false;
    }
    placed_ = true;
    syncFolder(folderOf(out_));
    return true;
}
