// The card image file held open and locked: who waits for whom, and for how long.
//
// Writers take flock's exclusive lock from their load to their commit, readers a shared one
// while they load. A program that finds the card held says once that it waits, then tries
// every 10 ms for at most kCardLockWaitMs and gives up with kCardBusyMessage: a card held
// longer than that belongs to a program that is not about to let go (an emulator, a stopped
// shell job), and nobody should be left waiting on it without a word.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"
#include "platform/pc/file/file_service.h"
#include "platform/pc/run/core_services.h"

const char kCardBusyMessage[] =
    "the card image is in use by another program (it held the card longer than 10 seconds); nothing was written";

namespace {

constexpr int kPollMs = 10;

int64_t monotonicNowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(int ms) {
    timespec pause{0, ms * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

const CardLockClock hostLockClock{monotonicNowMs, sleepMs};

// Images this process holds exclusively (FileService::heldHere). A reader in the same process
// (the file client's session is open while a check reads the card) reads what the session
// committed without waiting for a lock only its own process holds.
std::vector<std::pair<dev_t, ino_t>>& heldHere() { return coreServices().file().heldHere; }

bool isHeldHere(const struct stat& info) {
    for (const auto& held : heldHere())
        if (held.first == info.st_dev && held.second == info.st_ino) return true;
    return false;
}

// Takes the lock, trying without blocking until waitMs have passed; says once on stderr
// that it waits, naming the image as the user gave it.
bool lockWithin(int fd, int operation, int waitMs, const std::string& shownPath, bool& told) {
    int64_t start = coreServices().file().lockClock->nowMs();
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (coreServices().file().lockClock->nowMs() - start >= waitMs) return false;
        if (!told) {
            std::fprintf(
                stderr,
                "gantrova: %s: the card image is in use by another program; waiting for it (at most %d seconds)\n",
                shownPath.c_str(), waitMs / 1000);
            told = true;
        }
        coreServices().file().lockClock->pause(kPollMs);
    }
}

}  // namespace

const CardLockClock& hostCardLockClock() { return hostLockClock; }

CardImageHandle::~CardImageHandle() { cardImageClose(*this); }

bool cardImageClose(CardImageHandle& handle) {
    bool good = cardImageFinish(handle);
    cardImageEndSession(handle);
    struct stat info;
    if (handle.fd >= 0 && handle.exclusive && fstat(handle.fd, &info) == 0) {
        std::vector<std::pair<dev_t, ino_t>>& held = heldHere();
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i].first == info.st_dev && held[i].second == info.st_ino) {
                held.erase(held.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    if (handle.fd >= 0) close(handle.fd);  // the lock goes with the descriptor
    handle.fd = -1;
    handle.writable = handle.exclusive = false;
    handle.pendingRollback.clear();
    return good;
}

CardOpenResult cardImageOpen(const std::string& path, bool exclusive, CardImageHandle& handle, std::string& error,
                             int waitMs) {
    cardImageClose(handle);
    bool told = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) {
            error = strerror(errno);
            return CardOpenResult::Failed;
        }
        handle.target = resolved;
        free(resolved);
        // Only a regular file is a card: a pipe or a device is refused before it is opened.
        struct stat named;
        if (stat(handle.target.c_str(), &named) != 0) {
            error = strerror(errno);
            return CardOpenResult::Failed;
        }
        if (!S_ISREG(named.st_mode)) {
            error = "not a regular file";
            return CardOpenResult::Failed;
        }
        handle.writable = true;
        handle.fd = open(handle.target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (handle.fd < 0 && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            handle.writable = false;
            handle.fd = open(handle.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        }
        if (handle.fd < 0) {
            error = strerror(errno);
            return CardOpenResult::Failed;
        }
        struct stat held;
        if (fstat(handle.fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            error = "not a regular file";
            cardImageClose(handle);
            return CardOpenResult::Failed;
        }
        handle.inode = static_cast<uint64_t>(held.st_ino);
        handle.journal = cardImageJournalPath(handle.target, handle.inode);
        if (!exclusive && isHeldHere(held)) return CardOpenResult::Opened;
        if (!lockWithin(handle.fd, exclusive ? LOCK_EX : LOCK_SH, waitMs, path, told)) {
            cardImageClose(handle);
            error = kCardBusyMessage;
            return CardOpenResult::Busy;
        }
        handle.exclusive = exclusive;
        if (exclusive) heldHere().emplace_back(held.st_dev, held.st_ino);
        // Another program may have put a new file in its place meanwhile: open that one.
        if (stat(handle.target.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            cardImageClose(handle);
            continue;
        }
        if (!cardImageJournalsUsable(handle, path, error)) {
            cardImageClose(handle);
            return CardOpenResult::Failed;
        }
        if (cardImageJournalLeft(handle)) {
            // Only a writer's lock may put a journal back; a reader takes one for it.
            if (!exclusive && handle.writable && !lockWithin(handle.fd, LOCK_EX, waitMs, path, told)) {
                cardImageClose(handle);
                error = kCardBusyMessage;
                return CardOpenResult::Busy;
            }
            bool restored = cardImageRollBack(handle, path, error);
            if (!exclusive && handle.writable) flock(handle.fd, LOCK_SH);
            if (!restored) {
                cardImageClose(handle);
                return CardOpenResult::Failed;
            }
        }
        return CardOpenResult::Opened;
    }
    error = "the file keeps being replaced by another program";
    return CardOpenResult::Failed;
}

bool cardImageLoad(const std::string& path, CardImage& image) {
    CardImageHandle handle;
    std::string error;
    image = CardImage{};
    if (cardImageOpen(path, false, handle, error) != CardOpenResult::Opened) return false;
    return cardImageLoad(handle, image);
}
