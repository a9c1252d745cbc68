// The card served from an emulator's card image.
//
// Reads come from a copy of the image, loaded under a shared lock and loaded again when the
// file changed (another program, another run). Changes come in sessions: the first change
// takes the image's exclusive lock and loads it afresh, so nothing another writer committed
// is overwritten; each change is then committed in place through the journal at once, and
// the session ends (the image synced, the journal removed, the lock released) when the
// program closes its file client (fioExit) or the run ends. An installation of many files
// is one session: one sync instead of one a file, and the old card or the new one after a
// kill or a power cut. A second writer meanwhile waits for the session to end.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/file_device.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"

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

// What the run's card image back end holds.
struct CardImageState {
    HeldImage held;
    CardImageHandle session;  // open (exclusive) while a session of changes runs
    std::string lastError;    // why the last read of a card file failed (fioLastDeviceError)
};
// The run's (FileService::cardImage).
CardImageState& state();

bool sameFile(const struct stat& info) {
    return state().held.device == info.st_dev && state().held.inode == info.st_ino &&
           state().held.size == info.st_size && state().held.modified.tv_sec == info.st_mtim.tv_sec &&
           state().held.modified.tv_nsec == info.st_mtim.tv_nsec;
}

void remember(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        state().held.loaded = false;
        return;
    }
    state().held.path = path;
    state().held.device = info.st_dev;
    state().held.inode = info.st_ino;
    state().held.size = info.st_size;
    state().held.modified = info.st_mtim;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t age = (now.tv_sec - info.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - info.st_mtim.tv_nsec);
    state().held.racy = age < kStampResolutionNs;
}

void forget() {
    state().held.loaded = false;
    state().held.image = CardImage{};
}

// The run's card image for reading: during a session the session's copy, else the copy
// loaded on first use and again when the file changed; null when it cannot be read or is
// not a card.
CardImage* cardImage() {
    const std::string& path = hostOptions().cardPath;
    if (state().session.fd >= 0) return state().held.loaded ? &state().held.image : nullptr;
    struct stat info;
    if (state().held.loaded && !state().held.racy && state().held.path == path && stat(path.c_str(), &info) == 0 &&
        sameFile(info))
        return &state().held.image;
    forget();
    if (!cardImageLoad(path, state().held.image)) return nullptr;
    state().held.loaded = true;
    remember(path);
    return &state().held.image;
}

// Ends the session: the image synced, the journal removed, the lock released.
void endSession() {
    if (state().session.fd < 0) return;
    if (!cardImageClose(state().session)) {
        fprintf(stderr, "gantrova: %s: cannot sync the card image; its last changes may be undone at its next use\n",
                hostOptions().cardPath.c_str());
        forget();
        return;
    }
    if (state().held.loaded) remember(hostOptions().cardPath);
}

// The image for a change: the session's copy, a session begun when there is none.
CardImage* beginChange() {
    if (state().session.fd >= 0) return state().held.loaded ? &state().held.image : nullptr;
    const std::string& path = hostOptions().cardPath;
    std::string error;
    CardOpenResult opened = cardImageOpen(path, true, state().session, error);
    if (opened != CardOpenResult::Opened) {
        fprintf(stderr, "gantrova: %s: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    fileClientHookEndOfRun();  // the run's end ends the session
    forget();
    if (!cardImageLoad(state().session, state().held.image)) {
        cardImageClose(state().session);
        return nullptr;
    }
    state().held.loaded = true;
    return &state().held.image;
}

// Commits a change to the session; a change that failed half-way leaves the copy unlike the
// file, so the copy is read again from the file, which the session still holds.
int finishChange(bool changed) {
    if (changed && cardImageCommit(state().session, state().held.image, CardSync::Deferred)) return 0;
    if (changed) fprintf(stderr, "gantrova: %s: cannot write the card image\n", hostOptions().cardPath.c_str());
    state().held.loaded = cardImageLoad(state().session, state().held.image);
    if (!state().held.loaded) endSession();
    return -1;
}

// A file of the image: read from a copy of its bytes, or written into a buffer that
// replaces the file whole at close, as on a directory card.
class CardImageFile : public DeviceFile {
public:
    explicit CardImageFile(const std::vector<std::string>& parts) : parts_(parts) {}
    std::vector<uint8_t> bytes;
    bool unreadable = false;  // a page of it has an error its ECC cannot correct

    int readAt(int64_t position, void* buffer, int count) override {
        if (writing || unreadable) return -1;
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
        CardImage* image = beginChange();
        if (!image) return -1;
        return finishChange(cardImageWriteFile(*image, parts_, bytes));
    }
    void abandon() override {}  // nothing reached the image yet

private:
    std::vector<std::string> parts_;
    bool failed_ = false;
};

std::string devicePath(const std::vector<std::string>& parts) {
    std::string path = "mc0:";
    for (const std::string& part : parts) path += "/" + part;
    return path;
}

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
            std::string why;
            if (!parentExists || !cardImageNameAllowed(parts.back(), why) || kind == CardEntryKind::Directory ||
                kind == CardEntryKind::Broken || (kind == CardEntryKind::Missing && !create))
                return nullptr;
            file->writing = true;
            return file;
        }
        int64_t badPage = -1;
        if (cardImageReadFile(*image, parts, file->bytes, &badPage)) return file;
        if (badPage < 0) return nullptr;
        // The file is there but cannot be read whole: it opens, with its size, and its
        // reads fail, as on the console.
        std::vector<CardListEntry> siblings;
        cardImageList(*image, std::vector<std::string>(parts.begin(), parts.end() - 1), siblings);
        for (const CardListEntry& entry : siblings)
            if (entry.name == parts.back()) file->bytes.assign(entry.size, 0);
        file->unreadable = true;
        state().lastError = devicePath(parts) + ": page " + std::to_string(badPage) +
                            " of the card image has an error its ECC cannot correct; the file cannot be read";
        fprintf(stderr, "gantrova: %s: %s\n", hostOptions().cardPath.c_str(), state().lastError.c_str());
        return file;
    }

    int makeDirectory(const std::vector<std::string>& parts) override {
        CardImage* image = beginChange();
        if (!image) return -1;
        return finishChange(cardImageMakeDirectory(*image, parts));
    }

    int removeDirectory(const std::vector<std::string>& parts) override {
        CardImage* image = beginChange();
        if (!image) return -1;
        return finishChange(cardImageRemoveDirectory(*image, parts));
    }

    void removeStaleTemporaries() override { cardImageRemoveStaleTemporaries(hostOptions().cardPath); }

    void finishChanges() override { endSession(); }

    CardImageState held;
};

CardImageState& state() { return static_cast<CardImageBackEnd&>(cardImageBackEnd()).held; }

}  // namespace

std::unique_ptr<DeviceBackEnd> makeCardImageBackEnd() { return std::make_unique<CardImageBackEnd>(); }

bool cardImageServedLoads() { return cardImage() != nullptr; }

const char* fioLastDeviceError() { return state().lastError.c_str(); }
