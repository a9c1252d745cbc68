// The file client on the host: descriptors, positions, read buffers and the transfer time,
// over a table of device back ends (file_device.h). "cdrom0:" is a directory or an ISO 9660
// image, "mc0:" a directory or an emulator's card image.
#include "platform/pc/file/fileio_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/file_device.h"
#include "platform/pc/file/file_service.h"
#include "platform/pc/file/iso_image.h"
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run.h"

namespace fs = std::filesystem;

// Transfers take virtual time as on the console, so that a progress screen shown before a
// copy stays up while the copy runs (and --frames records it). Each request costs a call
// and its bytes. Small reads and fioGets are served from a read buffer; within a file's
// first kRequestChargedSpan bytes each of them is still charged as its own request (so a
// menu of ordinary size reads in the time it always took), past it only the buffer's fills
// are, so that a menu of many thousand items loads in seconds rather than minutes.
static constexpr int64_t kTransferCallNs = 20000;        // each request
static constexpr int64_t kDiscBytesPerSecond = 4000000;  // reading the disc
static constexpr int64_t kCardReadBytesPerSecond = 2000000;
static constexpr int64_t kCardWriteBytesPerSecond = 1000000;
static constexpr int kReadBufferSize = 16384;
static constexpr int64_t kRequestChargedSpan = 65536;

static FileService& files() { return coreServices().file(); }

FileService::FileService()
    : lockClock(&hostCardLockClock()),
      discImage_(makeDiscImageBackEnd()),
      discDirectory_(makeDirectoryBackEnd(Device::Disc)),
      cardImage_(makeCardImageBackEnd()),
      cardDirectory_(makeDirectoryBackEnd(Device::Card)) {}

FileService::~FileService() { abandonUnfinishedFileWork(*this); }

DeviceBackEnd& discDirectoryBackEnd() { return files().discDirectory(); }
DeviceBackEnd& discImageBackEnd() { return files().discImage(); }
DeviceBackEnd& cardDirectoryBackEnd() { return files().cardDirectory(); }
DeviceBackEnd& cardImageBackEnd() { return files().cardImage(); }

void fioSetCardChangeListener(void (*listener)(bool starts)) { files().cardChangeListener = listener; }

static void cardChangeStarts(FileService& service) {
    if (service.cardChangeListener) service.cardChangeListener(true);
}
static void cardChangeEnds(FileService& service) {
    if (service.cardChangeListener) service.cardChangeListener(false);
}
static void cardChangeStarts() { cardChangeStarts(files()); }
static void cardChangeEnds() { cardChangeEnds(files()); }

static void chargeTransfer(const DeviceFile& file, int bytes, bool writing) {
    int64_t rate = writing ? kCardWriteBytesPerSecond : (file.onDisc ? kDiscBytesPerSecond : kCardReadBytesPerSecond);
    advanceVirtualClock(kTransferCallNs + static_cast<int64_t>(bytes > 0 ? bytes : 0) * 1000000000 / rate);
}

// The back ends, in the order they are asked.
static DeviceBackEnd* backEndFor(Device device) {
    FileService& service = files();
    DeviceBackEnd* const backEnds[] = {&service.discImage(), &service.discDirectory(), &service.cardImage(),
                                       &service.cardDirectory()};
    for (DeviceBackEnd* backEnd : backEnds)
        if (backEnd->serves(device)) return backEnd;
    return nullptr;
}

// What was written to the card so far is made lasting, and other programs may change it.
static void finishCardChanges(FileService& service) {
    service.cardImage().finishChanges();
    service.cardDirectory().finishChanges();
}

static void ensureClient() {
    if (!files().clientReady) fioInit();
}

static int newDescriptor(std::unique_ptr<DeviceFile> file, bool changesCard) {
    size_t slot = 0;
    while (slot < files().openFiles.size() && files().openFiles[slot].file) ++slot;
    if (slot == files().openFiles.size()) files().openFiles.emplace_back();
    files().openFiles[slot] = OpenFile{};
    files().openFiles[slot].file = std::move(file);
    files().openFiles[slot].changesCard = changesCard;
    return static_cast<int>(slot) + 1;
}

static OpenFile* descriptor(int fd) {
    if (fd <= 0 || static_cast<size_t>(fd) > files().openFiles.size() || !files().openFiles[fd - 1].file)
        return nullptr;
    return &files().openFiles[fd - 1];
}

// Files extracted from an image, handed out by fioHostPath.
static void removeImageExtracts(FileService& service) {
    if (service.imageExtractDir.empty()) return;
    std::error_code ignored;
    fs::remove_all(service.imageExtractDir, ignored);
    service.imageExtractDir.clear();
}

// The end of the run, however it comes (--until, a closed window, a hand-off), leaves no
// temporary behind: an unfinished write is abandoned as a reset console would leave it,
// and files extracted from an image go.
void abandonUnfinishedFileWork(FileService& service) {
    for (OpenFile& open : service.openFiles) {
        if (open.file) open.file->abandon();
        if (open.changesCard) cardChangeEnds(service);
        open = OpenFile{};
    }
    removeImageExtracts(service);
    finishCardChanges(service);
}

void fileClientHookEndOfRun() {
    FileService& service = files();
    if (service.endOfRunHooked) return;
    service.endOfRunHooked = true;
    hostAtEndOfRun([] { abandonUnfinishedFileWork(files()); });
}

// Once a run, at the card's first use.
static void removeStaleCardTemporaries() {
    if (files().staleCleared) return;
    files().staleCleared = true;
    if (DeviceBackEnd* backEnd = backEndFor(Device::Card)) backEnd->removeStaleTemporaries();
}

int fioInit() {
    files().clientReady = true;
    return 0;
}

void fioExit() {
    files().clientReady = false;
    finishCardChanges(files());
}

int fioSync(int mode, int* result) {
    ensureClient();
    (void)mode;
    if (result) *result = 0;
    return kFioSyncBlockingAnswer;  // every call is blocking: nothing is ever pending
}

const char* fioLastReadPath() { return files().lastReadPath.c_str(); }

int fioOpen(const char* path, int flags) {
    ensureClient();
    Device device;
    std::vector<std::string> parts;
    if (!splitDevicePath(path, device, parts) || parts.empty()) return -1;
    bool write = (flags & 0x3) == 0x2 || (flags & 0x3) == 0x3;
    if (!write) files().lastReadPath = path;
    if (device == Device::Card) removeStaleCardTemporaries();
    DeviceBackEnd* backEnd = backEndFor(device);
    if (!backEnd) return -1;
    // A card file opened for writing changes the card until it is closed.
    bool changesCard = write && device == Device::Card;
    if (changesCard) cardChangeStarts();
    std::unique_ptr<DeviceFile> file = backEnd->open(parts, write, (flags & 0x200) != 0);
    if (!file && changesCard) cardChangeEnds();
    return file ? newDescriptor(std::move(file), changesCard) : -1;
}

int fioClose(int fd) {
    ensureClient();
    OpenFile* open = descriptor(fd);
    if (!open) return -1;
    int result = open->file->close();
    bool changedCard = open->changesCard;
    *open = OpenFile{};
    if (changedCard) cardChangeEnds();
    return result;
}

// Reads at the descriptor's position: large reads go straight to the device, small ones
// are served from the read buffer, which is filled with one request when they leave it.
static int readBuffered(OpenFile& open, void* buffer, int count) {
    DeviceFile& file = *open.file;
    int64_t bufferEnd = open.bufferStart + static_cast<int64_t>(open.buffer.size());
    bool inBuffer = open.position >= open.bufferStart && open.position + count <= bufferEnd;
    if (!inBuffer && count >= kReadBufferSize) {
        int got = file.readAt(open.position, buffer, count);
        if (got < 0) return -1;
        open.position += got;
        chargeTransfer(file, got, false);
        return got;
    }
    bool perRequest = open.position < kRequestChargedSpan;
    if (!inBuffer) {
        open.buffer.resize(kReadBufferSize);
        int got = file.readAt(open.position, open.buffer.data(), kReadBufferSize);
        open.buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        open.bufferStart = open.position;
        if (got < 0) return -1;
        if (!perRequest) chargeTransfer(file, got, false);
    }
    int64_t available = open.bufferStart + static_cast<int64_t>(open.buffer.size()) - open.position;
    int got = static_cast<int>(std::min<int64_t>(count, std::max<int64_t>(available, 0)));
    if (got > 0) memcpy(buffer, open.buffer.data() + (open.position - open.bufferStart), static_cast<size_t>(got));
    open.position += got;
    if (perRequest) chargeTransfer(file, got, false);
    return got;
}

int fioRead(int fd, void* buffer, int count) {
    ensureClient();
    OpenFile* open = descriptor(fd);
    if (!open || open->file->writing || count < 0 || (!buffer && count > 0)) return -1;
    return readBuffered(*open, buffer, count);
}

int fioWrite(int fd, const void* buffer, int count) {
    ensureClient();
    OpenFile* open = descriptor(fd);
    if (!open || !open->file->writing || count < 0 || (!buffer && count > 0)) return -1;
    int put = open->file->writeAt(open->position, buffer, count);
    if (put < 0) return -1;
    open->position += put;
    chargeTransfer(*open->file, put, true);
    return put;
}

int fioLseek(int fd, int offset, int whence) {
    ensureClient();
    OpenFile* open = descriptor(fd);
    if (!open || whence < 0 || whence > 2) return -1;
    int64_t base = 0;
    if (whence == kFioSeekCur) base = open->position;
    if (whence == kFioSeekEnd) base = open->file->size();
    if (base < 0) return -1;
    int64_t position = base + offset;
    if (position < 0 || position > kMaxFilePosition) return -1;
    open->position = position;
    return static_cast<int>(position);
}

int fioMkdir(const char* path) {
    ensureClient();
    Device device;
    std::vector<std::string> parts;
    if (!splitDevicePath(path, device, parts) || parts.empty() || device != Device::Card) return -1;
    removeStaleCardTemporaries();
    DeviceBackEnd* backEnd = backEndFor(device);
    if (!backEnd) return -1;
    cardChangeStarts();
    int result = backEnd->makeDirectory(parts);
    cardChangeEnds();
    return result;
}

int fioRmdir(const char* path) {
    ensureClient();
    Device device;
    std::vector<std::string> parts;
    if (!splitDevicePath(path, device, parts) || parts.empty() || device != Device::Card) return -1;
    DeviceBackEnd* backEnd = backEndFor(device);
    if (!backEnd) return -1;
    cardChangeStarts();
    int result = backEnd->removeDirectory(parts);
    cardChangeEnds();
    return result;
}

// Reads up to `size` bytes as one read and keeps the line: the position moves past the
// LF (replaced by a NUL) or to a NUL byte, which stays for the next read.
int fioGets(int fd, char* buffer, int size) {
    if (size <= 0) return 0;
    int start = fioLseek(fd, 0, kFioSeekCur);
    int count = fioRead(fd, buffer, size);
    if (count <= 0) return 0;  // end of file: the buffer stays as it was
    for (int i = 0; i < count - 1; ++i) {
        if (buffer[i] == '\n') {
            fioLseek(fd, start + i + 1, kFioSeekSet);
            buffer[i] = '\0';
            return i;
        }
        if (buffer[i] == '\0') {
            fioLseek(fd, start + i, kFioSeekSet);
            return i;
        }
    }
    return count > 1 ? count - 1 : 0;
}

// ---- Disc and card clients ------------------------------------------------------------

int cdInit(int mode) {
    (void)mode;  // 1: no disc check, so it succeeds with or without a disc in the drive
    // A --disc that names nothing (or a pipe or a device, which no disc is) is a drive that
    // cannot be reached.
    const std::string& disc = hostOptions().discPath;
    std::error_code ignored;
    if (!disc.empty() && !fs::is_directory(disc, ignored) && !fs::is_regular_file(disc, ignored)) {
        struct stat info;
        const char* reason = stat(disc.c_str(), &info) != 0 ? strerror(errno)
                                                            : "neither a directory nor a disc image file";
        fprintf(stderr, "gantrova: cannot open the disc %s: %s\n", disc.c_str(), reason);
        return 0;
    }
    return 1;
}

int cdSync(int mode) {
    (void)mode;
    return 0;  // disc commands complete before they return
}

int cdStop() { return 1; }

int mcInit(int type) {
    (void)type;
    removeStaleCardTemporaries();
    // A card image that is not a valid 8 MiB card is a card server that cannot start.
    if (hostIsRegularFile(hostOptions().cardPath)) {
        if (cardImageServedLoads()) return 0;
        std::error_code ignored;
        uintmax_t size = fs::file_size(hostOptions().cardPath, ignored);
        bool cardSize = size == kCardImageSizeWithEcc || size == kCardImageSizePlain;
        fprintf(stderr, "gantrova: cannot use the card %s: %s\n", hostOptions().cardPath.c_str(),
                cardSize ? "a card image whose file system is damaged"
                         : "neither a directory nor an 8 MiB card image "
                           "(8,650,752 or 8,388,608 bytes)");
        return -1;
    }
    // A card directory that cannot be made is a card server that cannot start.
    std::error_code ignored;
    if (fs::is_directory(fioCardRoot(), ignored)) return 0;
    std::error_code why;
    fs::create_directories(fioCardRoot(), why);
    fprintf(stderr, "gantrova: cannot use the card %s: %s\n", fioCardRoot(),
            why ? why.message().c_str() : "neither a directory nor an 8 MiB card image");
    return -1;
}

// ---- Host side ----------------------------------------------------------------------

namespace {
struct CloseStream {
    void operator()(FILE* stream) const { fclose(stream); }
};
}  // namespace

// Hands out a copy of an image's file, extracted under a private directory.
static bool extractFromImage(const char* devicePath, const std::string& name, std::string& result) {
    int fd = fioOpen(devicePath, kFioReadOnly);
    if (fd <= 0) return false;
    if (files().imageExtractDir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "gantrova-disc-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            fioClose(fd);
            return false;
        }
        files().imageExtractDir = pattern;
        // Gone at the end of the run, before a program replaces this process (it runs
        // from an in-memory copy or an open descriptor), and with the run's file client (at
        // exit) in any case.
        fileClientHookEndOfRun();
    }
    result = files().imageExtractDir + "/" + name;
    // Each read takes virtual time, so the run may end inside the loop: the stream is then
    // closed on the way out.
    std::unique_ptr<FILE, CloseStream> out(fopen(result.c_str(), "wb"));
    bool good = out != nullptr;
    char chunk[65536];
    int got;
    while (good && (got = fioRead(fd, chunk, sizeof chunk)) > 0)
        good = fwrite(chunk, 1, static_cast<size_t>(got), out.get()) == static_cast<size_t>(got);
    if (out && fclose(out.release()) != 0) good = false;
    fioClose(fd);
    return good;
}

bool fioHostPath(const char* devicePath, char* hostPath, int hostPathSize) {
    Device device;
    std::vector<std::string> parts;
    if (!hostPath || hostPathSize <= 0 || !splitDevicePath(devicePath, device, parts) || parts.empty()) return false;
    DeviceBackEnd* backEnd = backEndFor(device);
    if (!backEnd) return false;
    std::string result;
    bool inImage = false;
    if (!backEnd->hostPath(parts, result, inImage) && !(inImage && extractFromImage(devicePath, parts.back(), result)))
        return false;
    // A disc's Rock Ridge permissions say which of its files may be run.
    IsoImageEntry entry;
    if (inImage && device == Device::Disc && isoImageFind(hostOptions().discPath, parts, entry) && (entry.mode & 0111))
        chmod(result.c_str(), 0755);
    if (result.size() + 1 > static_cast<size_t>(hostPathSize)) return false;
    memcpy(hostPath, result.c_str(), result.size() + 1);
    return true;
}
