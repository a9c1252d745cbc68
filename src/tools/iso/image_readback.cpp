// The image read back as the menu reads it: through the file client, whose disc is the
// image, so that a name the menu's ISO reader cannot find fails here and not on a user's
// screen.
#include "tools/iso/image_readback.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "install/install.h"
#include "menu/menu_file.h"
#include "platform/fileio.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "tools/check/check.h"

namespace {

// Files are compared a piece at a time, so that a large program needs no large buffer.
constexpr int kPiece = 1 << 20;

void setDisc(const std::string& disc) {
    HostOptions options = hostOptions();
    options.discPath = disc;
    hostSetOptions(options);
}

void addDiscFile(std::vector<std::string>& files, const char* path) {
    std::string devicePath = path;
    if (!isDiscPath(devicePath) || !deviceFileOpens(devicePath)) return;
    if (std::find(files.begin(), files.end(), devicePath) == files.end()) files.push_back(devicePath);
}

// An open file of the file client, closed however its owner is left.
struct DeviceFile {
    int fd;
    explicit DeviceFile(const std::string& path) : fd(fioOpen(path.c_str(), kFioReadOnly)) {}
    ~DeviceFile() {
        if (fd > 0) fioClose(fd);
    }
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;
    int size() const {
        int end = fioLseek(fd, 0, kFioSeekEnd);
        fioLseek(fd, 0, kFioSeekSet);
        return end;
    }
};

// "" when the image's file holds the folder's bytes, else what differs.
std::string difference(const std::string& devicePath, const std::string& folder, const std::string& image) {
    setDisc(folder);
    DeviceFile fromFolder(devicePath);
    setDisc(image);
    DeviceFile fromImage(devicePath);
    if (fromFolder.fd <= 0) return "";  // gone from the folder since: nothing to hold to
    if (fromImage.fd <= 0) return "is not on the image";
    int size = fromFolder.size(), imageSize = fromImage.size();
    if (size < 0) return "cannot be read back (the menu reads files of less than 2 GiB)";
    if (imageSize != size)
        return "is " + std::to_string(imageSize) + " bytes on the image, " + std::to_string(size) + " in the folder";
    std::vector<char> folderPiece(kPiece), imagePiece(kPiece);
    for (int at = 0; at < size;) {
        int want = std::min(kPiece, size - at);
        if (fioRead(fromFolder.fd, folderPiece.data(), want) != want) return "cannot be read from the folder";
        if (fioRead(fromImage.fd, imagePiece.data(), want) != want) return "cannot be read from the image";
        if (std::memcmp(folderPiece.data(), imagePiece.data(), static_cast<size_t>(want)) != 0) {
            size_t first = 0;
            while (folderPiece[first] == imagePiece[first]) ++first;
            return "differs from the folder's file from byte " + std::to_string(at + static_cast<int64_t>(first));
        }
        at += want;
    }
    return "";
}

}  // namespace

std::vector<std::string> filesTheMenuReads() {
    // The readers' own log lines (in Spanish) are not for this command's user.
    hostSetLogEcho(false);
    std::vector<std::string> files;
    addDiscFile(files, kInstallListPath);
    int copies = installCountEntries();
    if (copies > 0) {
        std::vector<InstallEntry> entries(static_cast<size_t>(copies));
        if (installReadEntries(entries.data(), copies) == 0)
            for (const InstallEntry& entry : entries) addDiscFile(files, entry.source);
    }
    addDiscFile(files, kMenuFileDiscPath);
    int count = menuCountItems();
    if (count > 0) {
        std::vector<MenuItem> items(static_cast<size_t>(count));
        if (menuReadItems(items.data(), count) == 0)
            for (const MenuItem& item : items) {
                addDiscFile(files, item.image);
                addDiscFile(files, item.path);
            }
    }
    return files;
}

std::vector<std::string> compareImageWithFolder(const std::vector<std::string>& devicePaths, const std::string& folder,
                                                const std::string& image) {
    std::vector<std::string> problems;
    for (const std::string& devicePath : devicePaths)
        if (std::string problem = difference(devicePath, folder, image); !problem.empty())
            problems.push_back(devicePath + " " + problem);
    setDisc(folder);
    return problems;
}
