// The disc and the card served from host directories. A card file opened for writing goes
// to a locked temporary beside its destination and replaces it on close, so a card never
// holds a half-written or stale-tailed file, whenever the program is killed. The files are
// synced together when the program closes its file client or the run ends (one sync for a
// whole installation instead of one a file).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/file_device.h"
#include "platform/pc/file/file_service.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"

namespace {

class DirectoryBackEnd;
void oweSync(DirectoryBackEnd& backEnd, int directoryFd);

// A host file read through its own descriptor.
class HostFile : public DeviceFile {
public:
    explicit HostFile(int fd) : fd_(fd) {}
    int readAt(int64_t position, void* buffer, int count) override {
        int total = 0;
        char* bytes = static_cast<char*>(buffer);
        while (total < count) {
            ssize_t got = pread(fd_, bytes + total, static_cast<size_t>(count - total), position + total);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return total > 0 ? total : -1;
            if (got == 0) break;
            total += static_cast<int>(got);
        }
        return total;
    }
    int64_t size() override {
        struct stat info;
        return fstat(fd_, &info) == 0 ? info.st_size : -1;
    }
    int close() override {
        ::close(fd_);
        return 0;
    }

protected:
    int fd_;
};

// A card file being written into its temporary (held locked until it is renamed).
class CardWrite : public HostFile {
public:
    CardWrite(DirectoryBackEnd& card, int fd, int directoryFd, std::string name, std::string partialName)
        : HostFile(fd),
          card_(card),
          directoryFd_(directoryFd),
          name_(std::move(name)),
          partialName_(std::move(partialName)) {
        writing = true;
    }
    int readAt(int64_t, void*, int) override { return -1; }
    int writeAt(int64_t position, const void* buffer, int count) override {
        int total = 0;
        const char* bytes = static_cast<const char*>(buffer);
        if (int fault = cardWriteGate("write")) {
            errno = fault;
            failed_ = true;
            return -1;
        }
        while (total < count) {
            ssize_t put = pwrite(fd_, bytes + total, static_cast<size_t>(count - total), position + total);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                failed_ = true;
                return total > 0 ? total : -1;
            }
            total += static_cast<int>(put);
        }
        return total;
    }
    int close() override {
        // Move the complete file over the destination in one step, still holding the
        // temporary's lock so that no other run takes it for a stale one.
        int result = failed_ || cardWriteGate("rename") != 0 ? -1 : 0;
        if (result == 0 && renameat(directoryFd_, partialName_.c_str(), directoryFd_, name_.c_str()) == 0) {
            oweSync(card_, directoryFd_);
            fileClientHookEndOfRun();
        } else {
            unlinkat(directoryFd_, partialName_.c_str(), 0);
            result = -1;
        }
        ::close(fd_);
        ::close(directoryFd_);
        return result;
    }
    void abandon() override {
        unlinkat(directoryFd_, partialName_.c_str(), 0);
        ::close(directoryFd_);
        ::close(fd_);
    }

private:
    DirectoryBackEnd& card_;  // the card it is written on
    int directoryFd_;
    std::string name_, partialName_;
    bool failed_ = false;
};

class DirectoryBackEnd : public DeviceBackEnd {
public:
    explicit DirectoryBackEnd(Device device) : device_(device) {}
    ~DirectoryBackEnd() override {
        if (owedSyncFd_ >= 0) ::close(owedSyncFd_);
    }

    void oweSync(int directoryFd) {
        if (owedSyncFd_ < 0) owedSyncFd_ = dup(directoryFd);
    }

    bool serves(Device device) const override {
        if (device != device_) return false;
        return !hostIsRegularFile(device == Device::Disc ? hostOptions().discPath : hostOptions().cardPath);
    }

    std::unique_ptr<DeviceFile> open(const std::vector<std::string>& parts, bool write, bool create) override {
        if (write && device_ == Device::Disc) return nullptr;
        std::string leaf, directoryPath;
        int directoryFd = walkToParent(device_, parts, leaf, directoryPath);
        if (directoryFd < 0) return nullptr;
        if (write) {
            std::unique_ptr<DeviceFile> file = openForWriting(directoryFd, leaf, create);
            if (!file) ::close(directoryFd);
            return file;
        }
        int hostFd = openRegularAt(directoryFd, leaf.c_str(), O_NOFOLLOW);
        ::close(directoryFd);
        if (hostFd < 0) return nullptr;
        auto file = std::make_unique<HostFile>(hostFd);
        file->onDisc = device_ == Device::Disc;
        return file;
    }

    int makeDirectory(const std::vector<std::string>& parts) override {
        if (device_ != Device::Card) return -1;
        std::string leaf, directoryPath;
        int directoryFd = walkToParent(device_, parts, leaf, directoryPath);
        if (directoryFd < 0) return -1;
        int result = mkdirat(directoryFd, leaf.c_str(), 0755);
        ::close(directoryFd);
        return result == 0 ? 0 : -1;
    }

    int removeDirectory(const std::vector<std::string>& parts) override {
        if (device_ != Device::Card) return -1;
        std::string leaf, directoryPath;
        int parentFd = walkToParent(device_, parts, leaf, directoryPath);
        if (parentFd < 0) return -1;
        // The temporaries of writes that never finished are not card files: they go first.
        int directoryFd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directoryFd >= 0) {
            hostRemoveStaleTemporaries(directoryFd, kPartialPrefix);
            ::close(directoryFd);
        }
        int result = unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR);
        ::close(parentFd);
        return result == 0 ? 0 : -1;
    }

    bool hostPath(const std::vector<std::string>& parts, std::string& path, bool& inImage) override {
        inImage = false;
        std::string leaf, directoryPath;
        int directoryFd = walkToParent(device_, parts, leaf, directoryPath);
        if (directoryFd < 0) return false;
        struct stat info;
        bool exists = fstatat(directoryFd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
        ::close(directoryFd);
        if (!exists) return false;
        path = directoryPath + "/" + leaf;
        return true;
    }

    void finishChanges() override {
        if (device_ != Device::Card) return;
        syncOwed();
        cleanedDirectories_.clear();
    }

    void removeStaleTemporaries() override {
        if (device_ != Device::Card) return;
        int rootFd = ::open(fioCardRoot(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) return;
        removeStaleTree(rootFd, 3);
        ::close(rootFd);
    }

private:
    // One sync of the card's file system for every file written since the last: an fsync per
    // file costs milliseconds each, where the file system syncs them all at once.
    void syncOwed() {
        if (owedSyncFd_ < 0) return;
        if (cardWriteGate("sync") == 0) syncfs(owedSyncFd_);
        ::close(owedSyncFd_);
        owedSyncFd_ = -1;
    }

    std::unique_ptr<DeviceFile> openForWriting(int directoryFd, const std::string& leaf, bool create) {
        struct stat info;
        if (fstatat(directoryFd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(info.st_mode)) return nullptr;
        } else if (!create) {
            return nullptr;
        }
        // What earlier runs left: looked for once in each directory while the file client is
        // open (a scan a write would make an installation of many files quadratic).
        struct stat directory;
        if (fstat(directoryFd, &directory) == 0 &&
            cleanedDirectories_.insert({directory.st_dev, directory.st_ino}).second)
            hostRemoveStaleTemporaries(directoryFd, kPartialPrefix);
        std::string partialName;
        int fd = hostCreateLockedTemporary(directoryFd, kPartialPrefix, 0644, partialName);
        if (fd < 0) return nullptr;
        fileClientHookEndOfRun();
        return std::make_unique<CardWrite>(*this, fd, directoryFd, leaf, partialName);
    }

    // Removes the temporaries that runs which ended mid-write left in a card directory and
    // in the directories below it (a card holds two levels; a few more are looked at).
    static void removeStaleTree(int directoryFd, int depth) {
        hostRemoveStaleTemporaries(directoryFd, kPartialPrefix);
        if (depth == 0) return;
        int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0) return;
        DIR* directory = fdopendir(listFd);
        if (!directory) {
            ::close(listFd);
            return;
        }
        std::vector<std::string> children;
        while (dirent* entry = readdir(directory)) {
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) children.push_back(entry->d_name);
        }
        closedir(directory);
        for (const std::string& name : children) {
            int child = openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            removeStaleTree(child, depth - 1);
            ::close(child);
        }
    }

    Device device_;
    // Whether files were written since the last sync, and a descriptor on the card's file
    // system to sync it through.
    int owedSyncFd_ = -1;
    // Directories whose stale temporaries were removed since the file client last closed.
    std::set<std::pair<dev_t, ino_t>> cleanedDirectories_;
};

void oweSync(DirectoryBackEnd& backEnd, int directoryFd) { backEnd.oweSync(directoryFd); }

}  // namespace

std::unique_ptr<DeviceBackEnd> makeDirectoryBackEnd(Device device) {
    return std::make_unique<DirectoryBackEnd>(device);
}
