// The menu tool's writes to a folder: paths walked without following links, the lock two
// edits take turns by, and the record of the edit in progress.
#include "tools/menu/folder_writes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// Splits at every slash and skips empty pieces: "A//B/" gives A and B, while "" or "/" give none.
// start runs one past the end, so the last piece is taken even without a slash after it.
std::vector<std::string> pathParts(const std::string& path) {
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

namespace {

const char kLinkRefused[] =
    ": a symbolic link, which the menu does not follow; the menu tool writes and removes "
    "nothing through one";

// Set only through menuWatchFolderWrites; while it is null, noteFolderWrite does nothing.
void (*folderWriteWatcher)(const char* what, const char* path) = nullptr;

// How often a waiting edit tries the lock again.
constexpr int kLockRetryMs = 50;

// Measured on steady_clock, so a change of the wall clock cannot shorten or stretch a wait.
class SystemLockWaitClock final : public LockWaitClock {
public:
    int64_t nowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Loops over short writes until every byte is out. A write interrupted by a signal is retried, and
// a write of 0 bytes ends in false instead of looping for ever.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Reads a file already opened, when it is a regular file.
bool readRegularFd(int fd, std::string& bytes) {
    // Takes ownership of fd: it is closed on every return, and errno is kept across the close so
    // it still tells the failure.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Callers open without blocking so that a pipe cannot hold up the open. Once the file is known
    // to be regular, blocking reads are restored.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bytes.clear();
    char buffer[65536];
    // Reads in 64 KiB pieces until read returns 0. EINTR is retried; any other error ends in false
    // with errno kept.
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

}  // namespace

// Declared for the tests in tests/support/menu_write_seam.h.
void menuWatchFolderWrites(void (*watcher)(const char* what, const char* path));
// Replaces any earlier watcher; null stops the calls.
void menuWatchFolderWrites(void (*watcher)(const char* what, const char* path)) { folderWriteWatcher = watcher; }

void noteFolderWrite(const char* what, const std::string& path) {
    if (folderWriteWatcher) folderWriteWatcher(what, path.c_str());
}

// ---- Inside the folder -------------------------------------------------------------------

bool pathStaysInside(const std::string& root, const std::string& path, std::string& error) {
    // Walks from root with lstat one part at a time, so a link anywhere on the way is found rather
    // than followed. The first missing part ends the walk with true. Every part but the last must
    // be a folder: for "APPS/HELLO.SH", APPS must be a real folder and HELLO.SH may be a file but
    // not a link.
    std::string at = root;
    std::vector<std::string> parts = pathParts(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        at += "/" + parts[i];
        struct stat info;
        if (lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return true;  // what is made from here on is made here
            error = at + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            error = at + kLinkRefused;
            return false;
        }
        if (i + 1 < parts.size() && !S_ISDIR(info.st_mode)) {
            error = at + ": not a folder";
            return false;
        }
    }
    return true;
}

int openFolderInside(const std::string& root, const std::string& folder, bool make, std::vector<std::string>* made,
                     std::string& error) {
    // Each level is opened relative to the one before with O_NOFOLLOW, so a link put in place of a
    // part is refused at the open. Only one descriptor is open at a time, and the caller must
    // close the one returned.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = root + ": " + std::strerror(errno);
        return -1;
    }
    std::string inside, at = root;
    for (const std::string& part : pathParts(folder)) {
        inside += (inside.empty() ? "" : "/") + part;
        at += "/" + part;
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing part is made only when make is set. EEXIST is let through, since another
        // process may make the same folder in between, and the folder is then opened again.
        if (next < 0 && errno == ENOENT && make) {
            noteFolderWrite("make folder", inside);
            if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
                error = at + ": cannot make the folder: " + std::strerror(errno);
                close(fd);
                return -1;
            }
            if (made) made->push_back(inside);
            next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            struct stat info;
            // The reason is told apart afterwards: a link gets the menu's own wording, ENOTDIR
            // becomes "not a folder", and anything else gets errno's text.
            if (fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                error = at + kLinkRefused;
            else if (errno == ENOTDIR)
                error = at + ": not a folder";
            else
                error = at + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
        close(fd);
        fd = next;
    }
    return fd;
}

bool readFileInside(const std::string& root, const std::string& path, std::string& bytes) {
    // The path splits at its last slash: "APPS/HELLO.SH" opens APPS and reads HELLO.SH, while a
    // path with no slash reads from root itself. The folder's message is dropped, and errno tells
    // the caller why.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string ignored;
    int folderFd = openFolderInside(root, folder, false, nullptr, ignored);
    if (folderFd < 0) return false;
    // O_NONBLOCK keeps a named pipe from holding up the open. errno is saved across closing the
    // folder, so it still tells why openat failed.
    int fd = openat(folderFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int error = errno;
    close(folderFd);
    errno = error;
    return fd >= 0 && readRegularFd(fd, bytes);
}

bool readRegularHostFile(const std::string& path, std::string& bytes) {
    // Opened without waiting, so that a named pipe cannot hold the open up.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd >= 0 && readRegularFd(fd, bytes);
}

// ---- Taking turns --------------------------------------------------------------------------

LockWaitClock& systemLockWaitClock() {
    static SystemLockWaitClock clock;
    return clock;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

bool FolderLock::take(int folderFd, const std::string& shown, int waitMs, LockWaitClock& clock, std::string& error) {
    std::string lockPath = shown + "/" + kMenuLockName;
    // Made if missing, and it stays after the edit. Only the flock on this descriptor is the lock,
    // so it ends when the process does.
    fd_ = openat(folderFd, kMenuLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = lockPath + ": cannot open the lock file: " + std::strerror(errno) + "; nothing was changed";
        return false;
    }
    int64_t start = clock.nowMs();
    bool said = false;
    for (;;) {
        // Tried without blocking, so the wait can be bounded and the waiting message shown once.
        // An interrupted try is simply made again.
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = lockPath + ": cannot lock: " + std::strerror(errno) + "; nothing was changed";
            return false;
        }
        int64_t waited = clock.nowMs() - start;
        if (waited >= waitMs) {
            error = shown + ": another edit of this menu still holds " + lockPath + " after " +
                    std::to_string(waitMs / 1000) + " s; nothing was changed (try again once it has ended)";
            return false;
        }
        if (!said) {
            std::fprintf(stderr,
                         "gantrova: menu: %s: another edit of this menu is under way; waiting for it to end "
                         "(at most %d s)\n",
                         shown.c_str(), waitMs / 1000);
            said = true;
        }
        // Sleeps 50 ms, or less when the deadline is nearer: with waitMs 60000 and 59980 ms
        // waited, it pauses 20 ms, and the next pass gives up.
        clock.pause(static_cast<int>(std::min<int64_t>(kLockRetryMs, waitMs - waited)));
    }
}

// ---- The record of an edit in progress -----------------------------------------------------

bool readEditRecord(int folderFd, std::vector<EditRecordLine>& lines) {
    int fd = openat(folderFd, kMenuEditRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string bytes;
    // Returns false both when there is no record and when it is not a regular file; lines is left
    // as it was then.
    if (fd < 0 || !readRegularFd(fd, bytes)) return false;
    lines.clear();
    size_t start = 0;
    // A line cut short by a stop in the middle of its write has no line feed: it is not read.
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = bytes.substr(start, end - start);
        size_t space = line.find(' ');
        if (space == std::string::npos || space + 1 == line.size()) continue;
        lines.push_back({line.substr(0, space), line.substr(space + 1)});
    }
    return true;
}

EditRecord::~EditRecord() {
    if (fd_ >= 0) close(fd_);
}

bool EditRecord::start(int folderFd, const std::string& folder, std::string& error) {
    // The folder's descriptor is kept but not owned, for use by end. It has to stay open until
    // then.
    folderFd_ = folderFd;
    folder_ = folder;
    std::string path = folder.empty() ? kMenuEditRecordName : folder + "/" + kMenuEditRecordName;
    noteFolderWrite("start the record", path);
    // O_TRUNC empties any record already there, and O_NOFOLLOW refuses a link in its place.
    fd_ = openat(folderFd, kMenuEditRecordName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = path + ": cannot write the record of the edit: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool EditRecord::add(const char* kind, const std::string& path) {
    noteFolderWrite("record", path);
    // One write a line: a stop cuts at most the line being written, which is then not read.
    if (!writeAll(fd_, std::string(kind) + " " + path + "\n")) return false;
    // fdatasync after every line puts it on storage before the caller acts on what it names.
    return fdatasync(fd_) == 0;
}

void EditRecord::end() {
    // Does nothing unless start succeeded and end has not run yet, so calling it twice is
    // harmless. The record is closed before it is unlinked, and a failed unlink is not reported.
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    noteFolderWrite("remove the record", folder_.empty() ? kMenuEditRecordName : folder_ + "/" + kMenuEditRecordName);
    unlinkat(folderFd_, kMenuEditRecordName, 0);
}
