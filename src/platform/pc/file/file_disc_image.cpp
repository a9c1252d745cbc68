// The disc served from an ISO 9660 image: files are found through the primary volume's
// directories and read in place from the image.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "platform/pc/bytes.h"
#include "platform/pc/file/file_device.h"

static constexpr int64_t kIsoBlock = 2048;

struct IsoEntry {
    int64_t start = 0;  // byte offset in the image
    int64_t size = 0;
    bool directory = false;
};

// Finds a path in an ISO 9660 image by its primary-volume names (";N" and a
// trailing dot dropped, case ignored).
static bool isoFind(int imageFd, const std::vector<std::string>& parts, IsoEntry& entry) {
    struct stat info;
    if (fstat(imageFd, &info) != 0) return false;
    int64_t imageSize = info.st_size;
    unsigned char volume[kIsoBlock];
    if (pread(imageFd, volume, sizeof volume, 16 * kIsoBlock) != kIsoBlock) return false;
    // Primary volume descriptor: type 1, "CD001"; the root's record at byte 156.
    if (volume[0] != 1 || memcmp(volume + 1, "CD001", 5) != 0) return false;
    IsoEntry current{get32le(volume + 156 + 2) * kIsoBlock, get32le(volume + 156 + 10), true};
    for (const std::string& wanted : parts) {
        if (!current.directory || current.start + current.size > imageSize || current.size > (64 << 20))
            return false;
        std::vector<unsigned char> records(static_cast<size_t>(current.size));
        if (pread(imageFd, records.data(), records.size(), current.start) != current.size) return false;
        bool found = false;
        size_t at = 0;
        while (at < records.size() && !found) {
            unsigned length = records[at];
            if (length == 0) {  // records never cross a block: the rest of this one is padding
                at = (at / kIsoBlock + 1) * kIsoBlock;
                continue;
            }
            if (length < 34 || at + length > records.size()) return false;
            const unsigned char* record = &records[at];
            unsigned nameLength = record[32];
            if (33 + nameLength <= length && nameLength > 0 && record[33] > 1) {
                std::string name(reinterpret_cast<const char*>(record + 33), nameLength);
                size_t semicolon = name.find(';');
                if (semicolon != std::string::npos) name.erase(semicolon);
                if (!name.empty() && name.back() == '.') name.pop_back();
                if (strcasecmp(name.c_str(), wanted.c_str()) == 0) {
                    current = {get32le(record + 2) * kIsoBlock, get32le(record + 10),
                               (record[25] & 0x02) != 0};
                    found = true;
                }
            }
            at += length;
        }
        if (!found) return false;
    }
    if (current.start + current.size > imageSize) return false;
    entry = current;
    return true;
}

namespace {

// A file of the image: a window of the image file.
class ImageFile : public DeviceFile {
public:
    ImageFile(int imageFd, const IsoEntry& entry) : fd_(imageFd), start_(entry.start), size_(entry.size) {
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
        IsoEntry entry;
        if (!isoFind(imageFd, parts, entry) || entry.directory) {
            ::close(imageFd);
            return nullptr;
        }
        return std::make_unique<ImageFile>(imageFd, entry);
    }
};

}  // namespace

DeviceBackEnd& discImageBackEnd() {
    static DiscImageBackEnd backEnd;
    return backEnd;
}
