// The file an image is written to: unnamed in OUT's folder until it is complete and
// checked, then given OUT's name in one step, so that a run stopped at any point leaves
// OUT as it was (and, where the file system has unnamed files, nothing else either).
#pragma once
#include <string>

class PendingImageFile {
public:
    // Opens the file in the folder of out; false with the reason.
    bool open(const std::string& out, std::string& error);
    ~PendingImageFile();
    PendingImageFile() = default;
    PendingImageFile(const PendingImageFile&) = delete;
    PendingImageFile& operator=(const PendingImageFile&) = delete;

    int fd() const { return fd_; }
    // A path that reads the file while it has no name of its own.
    const std::string& readPath() const { return readPath_; }
    // Syncs the file's bytes; false with the reason.
    bool sync(std::string& error);
    // Gives the file OUT's name (replacing what is there) and syncs the folder; false
    // with the reason. Until then the destructor throws the file away.
    bool place(std::string& error);

private:
    int fd_ = -1;
    std::string out_;
    std::string readPath_;
    std::string namedTemporary_;  // where unnamed files are not to be had: the file's name
    bool placed_ = false;
};
