// Device path resolution on a scratch disc and card tree holding symbolic links that
// lead out of their device and a card temporary. The input's first byte picks the call
// ('w' a card write, 'm' a directory, anything else a read and fioHostPath), the rest is
// the path. Whatever the path: nothing outside a device root is read, written or named,
// no link is followed, and a temporary is never served.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

namespace fs = std::filesystem;

static const char kSecret[] = "SECRET";
static const char kPartial[] = "PARTIAL";

static void put(const std::string& path, const char* text) {
    fs::create_directories(fs::path(path).parent_path());
    fuzzWriteFile(path, reinterpret_cast<const uint8_t*>(text), strlen(text));
}

static void link(const std::string& target, const std::string& path) {
    if (symlink(target.c_str(), path.c_str()) != 0) fuzzFail("cannot link %s", path.c_str());
}

// The card as each run starts it.
static void buildCard(const std::string& card) {
    std::error_code ignored;
    fs::remove_all(card, ignored);
    put(card + "/GANTROVA/GANTROVA.XML", "card menu");
    put(card + "/x", "card x");
    put(card + "/.gantrova-partial-0badf00d", kPartial);
    put(card + "/GANTROVA/.gantrova-partial-12345678", kPartial);
    link("../outside/secret", card + "/LINK");
    link("../outside", card + "/LINKDIR");
    link("../../outside/secret", card + "/GANTROVA/DEEP");
}

static void buildDisc(const std::string& disc) {
    put(disc + "/A.ELF", "disc a");
    put(disc + "/lower.txt", "disc lower");
    put(disc + "/DIR/B.TXT", "disc b");
    put(disc + "/DIR/SUB/C.TXT;1", "disc c");
    link("../outside/secret", disc + "/LINK");
    link("../outside", disc + "/LINKDIR");
    link("..", disc + "/DIR/UP");
    link("/", disc + "/ROOT");
}

// Every component of a host path below its device root exists and none is a link.
static void checkInside(const std::string& root, const std::string& hostPath, const char* devicePath) {
    if (hostPath.compare(0, root.size() + 1, root + "/") != 0)
        fuzzFail("%s resolves outside its device: %s", devicePath, hostPath.c_str());
    std::string walked = root;
    std::string rest = hostPath.substr(root.size() + 1);
    size_t at = 0;
    while (at <= rest.size()) {
        size_t slash = rest.find('/', at);
        if (slash == std::string::npos) slash = rest.size();
        std::string part = rest.substr(at, slash - at);
        if (part.empty() || part == "." || part == "..") fuzzFail("%s resolves to %s", devicePath, hostPath.c_str());
        walked += "/" + part;
        struct stat info;
        if (lstat(walked.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            fuzzFail("%s resolves through %s", devicePath, walked.c_str());
        at = slash + 1;
    }
}

static void checkOutsideUntouched(const std::string& outside, const char* devicePath) {
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(outside)) {
        (void)entry;
        ++entries;
    }
    char bytes[16] = {};
    FILE* file = fopen((outside + "/secret").c_str(), "rb");
    size_t got = file ? fread(bytes, 1, sizeof bytes - 1, file) : 0;
    if (file) fclose(file);
    if (entries != 1 || got != strlen(kSecret) || strcmp(bytes, kSecret) != 0)
        fuzzFail("%s changed a directory outside the card", devicePath);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string disc = fuzzScratch("tree/disc");
    static const std::string card = fuzzScratch("tree/card");
    static const std::string outside = fuzzScratch("tree/outside");
    static bool built = false;
    if (!built) {
        put(outside + "/secret", kSecret);
        buildDisc(disc);
        buildCard(card);
        built = true;
    }
    if (size == 0) return 0;
    fuzzResetHost();
    runOptions().discPath = disc;
    runOptions().cardPath = card;
    char operation = static_cast<char>(data[0]);
    std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    path = path.c_str();  // the console's paths end at their first NUL

    if (operation == 'w' || operation == 'm') {
        int result;
        if (operation == 'w') {
            int fd = fioOpen(path.c_str(), kFioWriteCreate);
            result = fd;
            if (fd > 0) {
                fioWrite(fd, "written", 7);
                result = fioClose(fd);
            }
        } else {
            result = fioMkdir(path.c_str());
        }
        checkOutsideUntouched(outside, path.c_str());
        if (result >= 0 && path.compare(0, 4, "mc0:") != 0) fuzzFail("%s changed a device but the card", path.c_str());
        if (result >= 0) buildCard(card);
        return 0;
    }

    char hostPath[2048];
    bool named = fioHostPath(path.c_str(), hostPath, sizeof hostPath);
    if (named) checkInside(path.compare(0, 4, "mc0:") == 0 ? card : disc, hostPath, path.c_str());
    int fd = fioOpen(path.c_str(), kFioReadOnly);
    if (fd > 0) {
        char bytes[32] = {};
        int got = fioRead(fd, bytes, sizeof bytes - 1);
        fioClose(fd);
        if (got < 0) fuzzFail("%s opened but did not read", path.c_str());
        if (strcmp(bytes, kSecret) == 0 || strcmp(bytes, kPartial) == 0) fuzzFail("%s served %s", path.c_str(), bytes);
        if (!named) fuzzFail("%s opens but has no host path", path.c_str());
    }
    return 0;
}
