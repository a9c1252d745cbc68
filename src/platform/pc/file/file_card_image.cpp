// The card served from an emulator's card image. The image is loaded once and kept for the
// run; every change is made to that copy and committed whole (cardImageCommit), so the file
// on disk is always as it was or with the change complete. When the file changes under us
// (another program, another run), the next operation loads it afresh.
#include <sys/stat.h>

#include <ctime>

#include <cstring>

#include "host/host.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/file/file_device.h"

namespace {

// The image as loaded or last committed, and the file it was read from.
struct HeldImage {
    bool loaded = false;
    CardImage image;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool racy = true;  // changed too recently for its time stamp to tell a later change
};

// File times come from a coarse clock: a change made within this long of the time we looked
// may carry the same time stamp and size, so such an image is read again on its next use.
constexpr int64_t kStampResolutionNs = 50000000;

HeldImage held;

bool sameFile(const struct stat& info) {
    return held.device == info.st_dev && held.inode == info.st_ino && held.size == info.st_size &&
           held.modified.tv_sec == info.st_mtim.tv_sec && held.modified.tv_nsec == info.st_mtim.tv_nsec;
}

void remember(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        held.loaded = false;
        return;
    }
    held.path = path;
    held.device = info.st_dev;
    held.inode = info.st_ino;
    held.size = info.st_size;
    held.modified = info.st_mtim;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t age = (now.tv_sec - info.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - info.st_mtim.tv_nsec);
    held.racy = age < kStampResolutionNs;
}

// The run's card image, loaded on first use and again when the file changed; null when it
// cannot be read or is not a card.
CardImage* cardImage() {
    const std::string& path = hostOptions().cardPath;
    struct stat info;
    if (held.loaded && !held.racy && held.path == path && stat(path.c_str(), &info) == 0 && sameFile(info)) return &held.image;
    held.loaded = false;
    if (!cardImageLoad(path, held.image)) return nullptr;
    held.loaded = true;
    remember(path);
    return &held.image;
}

// Commits the held image after a change; a change that failed half-way, or a commit that
// failed, leaves the copy unlike the file, so it is dropped and read again next time.
int finishChange(bool changed) {
    if (changed && cardImageCommit(held.image, hostOptions().cardPath)) {
        remember(hostOptions().cardPath);
        return 0;
    }
    held.loaded = false;
    held.image = CardImage{};
    return -1;
}

// A file of the image: read from a copy of its bytes, or written into a buffer that
// replaces the file whole at close, as on a directory card.
class CardImageFile : public DeviceFile {
public:
    explicit CardImageFile(const std::vector<std::string>& parts) : parts_(parts) {}
    std::vector<uint8_t> bytes;

    int readAt(int64_t position, void* buffer, int count) override {
        if (writing) return -1;
        int64_t left = static_cast<int64_t>(bytes.size()) - position;
        int got = static_cast<int>(count < left ? count : (left > 0 ? left : 0));
        if (got > 0) memcpy(buffer, bytes.data() + position, static_cast<size_t>(got));
        return got;
    }
    int writeAt(int64_t position, const void* buffer, int count) override {
        // Nothing larger than the card itself can be stored.
        if (!writing || position + count > static_cast<int64_t>(kCardImageSizePlain)) {
            failed_ = true;
            return -1;
        }
        size_t end = static_cast<size_t>(position) + static_cast<size_t>(count);
        if (end > bytes.size()) bytes.resize(end);
        if (count > 0) memcpy(bytes.data() + position, buffer, static_cast<size_t>(count));
        return count;
    }
    int64_t size() override { return static_cast<int64_t>(bytes.size()); }
    int close() override {
        if (!writing) return 0;
        if (failed_) return -1;
        CardImage* image = cardImage();
        if (!image) return -1;
        return finishChange(cardImageWriteFile(*image, parts_, bytes));
    }
    void abandon() override {}  // nothing reached the image yet

private:
    std::vector<std::string> parts_;
    bool failed_ = false;
};

class CardImageBackEnd : public DeviceBackEnd {
public:
    bool serves(Device device) const override {
        return device == Device::Card && hostIsRegularFile(hostOptions().cardPath);
    }

    std::unique_ptr<DeviceFile> open(const std::vector<std::string>& parts, bool write, bool create) override {
        CardImage* image = cardImage();
        if (!image) return nullptr;
        auto file = std::make_unique<CardImageFile>(parts);
        if (write) {
            CardEntryKind kind = cardImageLookup(*image, parts);
            bool parentExists = cardImageLookup(*image, std::vector<std::string>(parts.begin(), parts.end() - 1)) ==
                                CardEntryKind::Directory;
            if (!parentExists || parts.back().size() > 31 || kind == CardEntryKind::Directory ||
                kind == CardEntryKind::Broken || (kind == CardEntryKind::Missing && !create))
                return nullptr;
            file->writing = true;
        } else if (!cardImageReadFile(*image, parts, file->bytes)) {
            return nullptr;
        }
        return file;
    }

    int makeDirectory(const std::vector<std::string>& parts) override {
        CardImage* image = cardImage();
        if (!image) return -1;
        return finishChange(cardImageMakeDirectory(*image, parts));
    }

    int removeDirectory(const std::vector<std::string>& parts) override {
        CardImage* image = cardImage();
        if (!image) return -1;
        return finishChange(cardImageRemoveDirectory(*image, parts));
    }

    void removeStaleTemporaries() override { cardImageRemoveStaleTemporaries(hostOptions().cardPath); }
};

}  // namespace

DeviceBackEnd& cardImageBackEnd() {
    static CardImageBackEnd backEnd;
    return backEnd;
}

bool cardImageServedLoads() { return cardImage() != nullptr; }

void cardImageForgetHeld() {
    held = HeldImage{};
}
