// The file client of one run: its descriptors, the four device back ends with what each holds
// (the card image loaded, the session of changes, the sync owed), the files extracted from an
// image, and the card writers' gate and lock clock. Owned by the run's CoreServices; the file
// client's calls (fileio.cpp) and the back ends keep their state here.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/file_device.h"

// A descriptor of the file client.
struct OpenFile {
    std::unique_ptr<DeviceFile> file;
    int64_t position = 0;
    std::vector<uint8_t> buffer;  // the file's bytes from bufferStart (reading)
    int64_t bufferStart = 0;
    bool changesCard = false;  // a card file opened for writing: its change ends at its close
};

class FileService {
public:
    FileService();
    // Ends the run's file work: unfinished writes abandoned as a reset console leaves them,
    // the card's changes made lasting, extracted files removed.
    ~FileService();
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    // The back ends, in the order they are asked.
    DeviceBackEnd& discImage() { return *discImage_; }
    DeviceBackEnd& discDirectory() { return *discDirectory_; }
    DeviceBackEnd& cardImage() { return *cardImage_; }
    DeviceBackEnd& cardDirectory() { return *cardDirectory_; }

    std::vector<OpenFile> openFiles;                    // descriptor d is openFiles[d - 1]
    bool clientReady = false;                           // fioInit done, fioExit not since
    bool endOfRunHooked = false;                        // the run's end abandons unfinished work
    bool staleCleared = false;                          // temporaries of earlier runs removed from the card
    std::string imageExtractDir;                        // files of an image handed out by fioHostPath
    std::string lastReadPath;                           // the device path last opened for reading
    std::string cardRootPath;                           // the card directory's host path, as last resolved
    void (*cardChangeListener)(bool starts) = nullptr;  // told when a change of the card starts and ends

    // The card writers' steps and lock waits (card_image.h): the gate every step asks (null
    // lets every step go; only tests set one), the clock a lock wait keeps to, and the images
    // this process holds exclusively, which a reader in the same process reads without
    // waiting for its own lock.
    CardWriteGate writeGate = nullptr;
    const CardLockClock* lockClock;
    std::vector<std::pair<dev_t, ino_t>> heldHere;

private:
    std::unique_ptr<DeviceBackEnd> discImage_, discDirectory_, cardImage_, cardDirectory_;
};

// The back ends of a FileService (file_directory.cpp, file_disc_image.cpp, file_card_image.cpp).
std::unique_ptr<DeviceBackEnd> makeDirectoryBackEnd(Device device);
std::unique_ptr<DeviceBackEnd> makeDiscImageBackEnd();
std::unique_ptr<DeviceBackEnd> makeCardImageBackEnd();
// The host's monotonic clock for lock waits (card_image_lock.cpp).
const CardLockClock& hostCardLockClock();
// What the run's end and the service's own end do (fileio.cpp).
void abandonUnfinishedFileWork(FileService& service);
