// The file client's device back ends: each kind of device ("cdrom0:" as a directory or an
// ISO 9660 image, "mc0:" as a directory or a card image) behind one interface. The client
// (fileio.cpp) keeps descriptors, positions, read buffers and the transfer time; a back end
// only finds, reads, writes and commits. Platform-internal.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class Device { Disc, Card };

// Longest file position a descriptor reaches: fioLseek answers an int.
constexpr int64_t kMaxFilePosition = 0x7FFFFFFF;

// A file opened on a back end. Reads and writes happen at the position the client keeps.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // Bytes read at `position` (0 at or past the end), or -1.
    virtual int readAt(int64_t position, void* buffer, int count) = 0;
    // Bytes written at `position` (a short count marks the write failed), or -1.
    virtual int writeAt(int64_t position, const void* buffer, int count) {
        (void)position, (void)buffer, (void)count;
        return -1;
    }
    // The file's current size, or -1.
    virtual int64_t size() = 0;
    // Releases the file; a written file is committed whole (0) or not at all (-1).
    virtual int close() = 0;
    // The run ends before close: an unfinished write leaves nothing behind.
    virtual void abandon() { close(); }

    bool writing = false;  // opened for writing (reads fail)
    bool onDisc = false;   // read from the disc drive (slower than the card)
};

class DeviceBackEnd {
public:
    virtual ~DeviceBackEnd() = default;
    // Whether this back end serves the device as the run's options set it up.
    virtual bool serves(Device device) const = 0;
    // Opens a file (parts: the path's components, never empty); null on failure.
    virtual std::unique_ptr<DeviceFile> open(const std::vector<std::string>& parts, bool write, bool create) = 0;
    virtual int makeDirectory(const std::vector<std::string>& parts) {
        (void)parts;
        return -1;
    }
    virtual int removeDirectory(const std::vector<std::string>& parts) {
        (void)parts;
        return -1;
    }
    // The host path of a file or directory when the device is a directory; an image's files
    // have none (the client extracts them) and answer false with `inImage` set.
    virtual bool hostPath(const std::vector<std::string>& parts, std::string& path, bool& inImage) {
        (void)parts, (void)path;
        inImage = true;
        return false;
    }
    // Removes what writes of earlier runs left unfinished (once a run, at the card's first use).
    virtual void removeStaleTemporaries() {}
    // Makes the changes so far lasting (synced) and lets other programs change the device:
    // when the program closes its file client, and at the end of the run.
    virtual void finishChanges() {}
};

// The four back ends of the run's file client.
DeviceBackEnd& discDirectoryBackEnd();
DeviceBackEnd& discImageBackEnd();
DeviceBackEnd& cardDirectoryBackEnd();
DeviceBackEnd& cardImageBackEnd();

// ---- Shared by the back ends (file_paths.cpp) ---------------------------------------

// Whether a path names a regular file (an image) rather than a directory.
bool hostIsRegularFile(const std::string& path);
// Opens a file for reading only when it is a regular file (a pipe or a device fails like a
// missing file instead of blocking in open); -1 otherwise.
int openRegularAt(int directoryFd, const char* name, int extraFlags);
// Of two disc names that both match `wanted` without regard to case, whether `candidate`
// wins over `chosen`: the name spelled exactly as wanted, else the first in byte order
// (capitals before small letters). Directory and image discs choose alike.
bool discNamePreferred(const std::string& candidate, const std::string& chosen, const std::string& wanted);
// Walks all components but the last from the device's root directory with O_NOFOLLOW;
// returns the directory holding the last one (the root when there are no parts), with the
// last component's host name in `leaf` and the host path walked in `hostPath`. The disc's
// names are matched without regard to case; card temporaries' names are refused.
int walkToParent(Device device, const std::vector<std::string>& parts, std::string& leaf, std::string& hostPath);
// Registers the client's end-of-run cleanup (once).
void fileClientHookEndOfRun();

// A card file opened for writing goes to a hidden temporary beside it and replaces the
// destination on close; names with this prefix are never served as card files.
constexpr char kPartialPrefix[] = ".gantrova-partial-";
bool isPartialName(const std::string& name);

// Splits "cdrom0:\DIR\FILE.EXT;1", "mc0:/DIR/FILE" or "mc0:DIR/FILE" into its device and
// its components; false for another device, a path too long or ".." above the root.
bool splitDevicePath(const char* path, Device& device, std::vector<std::string>& parts);

// Whether the run's card image loads (the card server starts).
bool cardImageServedLoads();
