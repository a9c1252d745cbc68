// The disc served from an ISO 9660 image: files are found by the names their author gave
// (iso_image.h) and read in place from the image.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/bytes.h"
#include "platform/pc/file/file_device.h"
#include "platform/pc/file/file_service.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/file/iso_image.h"
#include "platform/pc/run/run.h"

namespace {

// A file of the image: a window of the image file.
class ImageFile : public DeviceFile {
public:
    ImageFile(int imageFd, const IsoImageEntry& entry) : fd_(imageFd), start_(entry.start), size_(entry.size) {
        onDisc = true;
    }
    int readAt(int64_t position, void* buffer, int count) override {
        int64_t left = size_ - position;
        int64_t want = count < left ? count : (left > 0 ? left : 0);
        int total = 0;
        char* bytes = static_cast<char*>(buffer);
        while (total < want) {
            ssize_t got = pread(fd_, bytes + total, static_cast<size_t>(want - total), start_ + position + total);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return total > 0 ? total : -1;
            if (got == 0) break;
            total += static_cast<int>(got);
        }
        return total;
    }
    int64_t size() override { return size_; }
    int close() override {
        ::close(fd_);
        return 0;
    }

private:
    int fd_;
    int64_t start_, size_;
};

class DiscImageBackEnd : public DeviceBackEnd {
public:
    bool serves(Device device) const override {
        return device == Device::Disc && hostIsRegularFile(hostOptions().discPath);
    }

    std::unique_ptr<DeviceFile> open(const std::vector<std::string>& parts, bool write, bool) override {
        if (write) return nullptr;
        int imageFd = openRegularAt(AT_FDCWD, hostOptions().discPath.c_str(), 0);
        if (imageFd < 0) return nullptr;
        IsoImageEntry entry;
        if (!isoImageFind(hostOptions().discPath, parts, entry) || entry.directory) {
            ::close(imageFd);
            return nullptr;
        }
        return std::make_unique<ImageFile>(imageFd, entry);
    }
};

}  // namespace

std::unique_ptr<DeviceBackEnd> makeDiscImageBackEnd() { return std::make_unique<DiscImageBackEnd>(); }

bool fioUsableDisc(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (S_ISDIR(info.st_mode)) return true;
    // Only a regular file is opened: a pipe or a device would block or be read away.
    IsoImageEntry root;
    return S_ISREG(info.st_mode) && isoImageFind(path, {}, root) && root.directory;
}
