// How `gantrova menu` changes a disc or card folder: every path reached one folder at a time
// without following a symbolic link (as the menu's own reads go), a lock that makes two edits
// of one menu take turns, and a record of the edit in progress, so that the next edit can
// remove what one stopped half-way left behind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- Inside the folder -------------------------------------------------------------------

// The parts of a path inside the device ("GANTROVA/APPS/X" -> GANTROVA, APPS, X); empty parts
// (doubled or trailing slashes) are left out.
std::vector<std::string> pathParts(const std::string& path);

// Whether writing or removing `path` (inside the device, "APPS/HELLO.SH") stays inside the
// folder `root`: every part of it that exists is a real folder (the last: anything but a
// symbolic link). False with `error` naming the part that is not.
bool pathStaysInside(const std::string& root, const std::string& path, std::string& error);
// Opens the folder `folder` under `root` ("" for the root itself) in that way; with `make`,
// the folders missing on the way are made (and their paths appended to `made`). -1 with
// `error` set.
int openFolderInside(const std::string& root, const std::string& folder, bool make, std::vector<std::string>* made,
                     std::string& error);
// Reads a regular file under `root` in that way; false with errno set (a named pipe or a
// device fails at once instead of blocking).
bool readFileInside(const std::string& root, const std::string& path, std::string& bytes);
// Reads a host file when it is a regular file; false with errno set.
bool readRegularHostFile(const std::string& path, std::string& bytes);

// Called before each change to a folder (see menuWatchFolderWrites in the tests' support):
// what is done and the path inside the device.
void noteFolderWrite(const char* what, const std::string& path);

// ---- Taking turns --------------------------------------------------------------------------

// The clock a wait for the lock is measured on.
class LockWaitClock {
public:
    virtual ~LockWaitClock() = default;
    virtual int64_t nowMs() = 0;
    // Lets `ms` milliseconds pass before the next try.
    virtual void pause(int ms) = 0;
};
LockWaitClock& systemLockWaitClock();

// Name of the lock file, beside the menu file.
constexpr char kMenuLockName[] = ".gantrova-menu.lock";
// How long an edit waits for another one to end before it gives up.
constexpr int kMenuLockWaitMs = 60000;

// An exclusive lock (flock) of the lock file in a folder, held until destroyed. Kept only by
// this process's open file, so a killed edit lets go of it at once.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    // Takes the lock of the open folder `folderFd` (`shown`: the folder for messages). While
    // another program holds it, says so once on standard error and tries again until
    // `waitMs` have passed on `clock`; false with `error` set then.
    bool take(int folderFd, const std::string& shown, int waitMs, LockWaitClock& clock, std::string& error);

private:
    int fd_ = -1;
};

// ---- The record of an edit in progress -----------------------------------------------------

// Name of the record, beside the lock file. It lists, one a line, what the edit makes or is to
// remove before it does so: "temporary PATH" (a file of its own under a temporary name),
// "new PATH" (a file it brings), "remove PATH" (a file it takes away once the menu no longer
// names it), "folder PATH" (a folder it made). Only whole lines count.
constexpr char kMenuEditRecordName[] = ".gantrova-menu-edit";
// Prefix of the temporary names of an edit's files.
constexpr char kMenuTemporaryPrefix[] = ".gantrova-menu-";

struct EditRecordLine {
    std::string kind;  // "temporary", "new", "remove" or "folder"
    std::string path;  // inside the device
};

// Reads the record left in the folder by an edit that did not end; false when there is none.
bool readEditRecord(int folderFd, std::vector<EditRecordLine>& lines);

class EditRecord {
public:
    EditRecord() = default;
    EditRecord(const EditRecord&) = delete;
    EditRecord& operator=(const EditRecord&) = delete;
    ~EditRecord();
    // Starts the record in the open folder (`path`: the folder inside the device).
    bool start(int folderFd, const std::string& folder, std::string& error);
    // Adds a line, on the disc before what it names is done; false with errno set.
    bool add(const char* kind, const std::string& path);
    // The edit has ended: the record goes.
    void end();
    bool started() const { return fd_ >= 0; }

private:
    int folderFd_ = -1;
    int fd_ = -1;
    std::string folder_;
};
