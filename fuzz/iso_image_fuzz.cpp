// The disc served from an ISO 9660 image: the input is the image from its volume
// descriptors on (sector 16; the system area before it is zeros). Files are looked up,
// read whole and past their end, handed out through fioHostPath, and the menu file is
// read from the image. Every read stays inside the image.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "menu/menu_file.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

static constexpr size_t kSystemArea = 16 * 2048;

static const char* const kPaths[] = {
    "cdrom0:\\GANTROVA.XML;1",
    "cdrom0:\\APPS\\DEMO.ELF;1",
    "cdrom0:\\INSTALL.CNF;1",
    "cdrom0:\\A\\B\\C.TXT;1",
    "cdrom0:/apps/demo.elf",
    "cdrom0:\\APPS",
    "cdrom0:\\A\\..\\APPS\\DEMO.ELF;1",
    "cdrom0:\\APPS\\A LONG SCRIPT NAME.SH;1",
    "cdrom0:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\DEEP.TXT;1",
    "cdrom0:\\Apps\\DEMO.ELF;1",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string directory = fuzzScratch("iso");
    static const std::string image = directory + "/disc.iso";
    static const std::string card = fuzzScratch("card");
    static bool ready = false;
    if (!ready) {
        // Files handed out by fioHostPath go to the scratch directory too.
        setenv("TMPDIR", directory.c_str(), 1);
        ready = true;
    }
    fuzzResetHost();
    runOptions().discPath = image;
    runOptions().cardPath = card;
    std::vector<uint8_t> bytes(kSystemArea + size, 0);
    if (size) memcpy(bytes.data() + kSystemArea, data, size);
    fuzzWriteFile(image, bytes.data(), bytes.size());

    for (const char* path : kPaths) {
        int fd = fioOpen(path, kFioReadOnly);
        if (fd <= 0) continue;
        int end = fioLseek(fd, 0, kFioSeekEnd);
        if (end < 0 || static_cast<size_t>(end) > bytes.size()) fuzzFail("%s: %d bytes in a smaller image", path, end);
        fioLseek(fd, 0, kFioSeekSet);
        std::vector<char> content(static_cast<size_t>(end) + 16);
        int got = fioRead(fd, content.data(), static_cast<int>(content.size()));
        if (got != end) fuzzFail("%s: read %d of %d bytes", path, got, end);
        fioLseek(fd, 8, kFioSeekEnd);
        if (fioRead(fd, content.data(), 4) != 0) fuzzFail("%s: read past its end", path);
        fioClose(fd);
        char hostPath[1024];
        if (!fioHostPath(path, hostPath, sizeof hostPath)) fuzzFail("%s opens but is not handed out", path);
    }
    int count = menuCountItems();
    if (count > 0) {
        std::vector<MenuItem> items(static_cast<size_t>(count));
        menuReadItems(items.data(), count);
    }
    return 0;
}
