// The card-image file system on mutated images. A formatted card holding a few
// directories and files is the base; the input's first byte chooses the layout (bit 0:
// pages with spare bytes and ECC) and whether the result is committed and loaded again
// (bit 1); the rest replaces the data of the card's first pages (superblock, indirect
// FAT, FAT, root directory and the first files). Then the image is mounted, walked,
// read and written: nothing may go outside the image, and what a write reports stored
// must read back as written.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "card_seed.h"
#include "fuzz_support.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"

static constexpr size_t kPageData = 512;

static const std::vector<std::vector<std::string>> kLookups = {
    {},
    {"GANTROVA"},
    {"GANTROVA", "GANTROVA.XML"},
    {"GANTROVA", "icon.sys"},
    {"A"},
    {"A", "B"},
    {"A", "B", "C.BIN"},
    {"BIG"},
    {"missing"},
    {"A", "missing", "x"},
};

struct Base {
    std::string path;
    std::vector<uint8_t> pristine;
    size_t stride = 0;
    CardImage loaded;  // the base card as mounted, reused while the superblock stays as it is
};

static Base makeBase(const std::string& directory, bool ecc) {
    Base base;
    base.path = directory + (ecc ? "/ecc.ps2" : "/plain.ps2");
    if (!cardSeedImage(base.path, ecc)) fuzzFail("cannot make the base card");
    CardImage image;
    if (!cardImageLoad(base.path, image)) fuzzFail("the base card does not load");
    base.pristine = image.bytes;
    base.stride = ecc ? kPageData + 16 : kPageData;
    base.loaded = image;
    return base;
}

// Writes the input over the data of the first pages, or puts the pristine pages back.
static void overlay(const Base& base, const uint8_t* data, size_t size) {
    int fd = open(base.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fuzzFail("cannot open the base card");
    for (size_t page = 0; page * kPageData < size; ++page) {
        size_t count = std::min(kPageData, size - page * kPageData);
        const uint8_t* source = data ? data + page * kPageData : base.pristine.data() + page * base.stride;
        if (pwrite(fd, source, count, static_cast<off_t>(page * base.stride)) != static_cast<ssize_t>(count))
            fuzzFail("cannot write the base card");
    }
    close(fd);
}

static void readBack(const CardImage& image, const std::vector<std::string>& parts,
                     const std::vector<uint8_t>& expected, const char* when) {
    std::vector<uint8_t> got;
    if (!cardImageReadFile(image, parts, got) || got != expected)
        fuzzFail("%s: a file reported written reads back %s", when, got.empty() ? "missing" : "different");
    if (cardImageLookup(image, parts) != CardEntryKind::File) fuzzFail("%s: a written file is not a file", when);
}

// Mounting, walking, reading and writing one image; findings abort.
static void exercise(CardImage& image, bool commit, const std::string& directory) {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::vector<std::string>, std::vector<uint8_t>>> readable;
    for (const auto& parts : kLookups) {
        CardEntryKind kind = cardImageLookup(image, parts);
        bool read = cardImageReadFile(image, parts, bytes);
        if (read && kind != CardEntryKind::File) fuzzFail("a file read that is no file");
        if (bytes.size() > static_cast<size_t>(image.allocEnd) * 1024) fuzzFail("a file larger than the card");
        if (read && parts != std::vector<std::string>{"GANTROVA", "GANTROVA.XML"}) readable.emplace_back(parts, bytes);
    }
    std::vector<uint8_t> small(700), large(2500);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 13 + 5);
    bool made = cardImageMakeDirectory(image, {"NEW"});
    if (made && cardImageLookup(image, {"NEW"}) != CardEntryKind::Directory)
        fuzzFail("a directory reported made is not there");
    bool wroteNew = cardImageWriteFile(image, {"NEW", "F"}, large);
    bool wroteOld = cardImageWriteFile(image, {"GANTROVA", "GANTROVA.XML"}, small);
    if (wroteNew && !made) fuzzFail("a file written into a directory that was not made");
    if (wroteNew) readBack(image, {"NEW", "F"}, large, "in memory");
    if (wroteOld) readBack(image, {"GANTROVA", "GANTROVA.XML"}, small, "in memory");
    // Writing some files leaves the others as they were.
    for (const auto& [parts, before] : readable) {
        if (!cardImageReadFile(image, parts, bytes) || bytes != before)
            fuzzFail("a file no write named changed (%s)", parts.back().c_str());
    }
    if (commit && (made || wroteNew || wroteOld)) {
        std::string copy = directory + "/committed.ps2";
        if (!cardImageCommit(image, copy)) fuzzFail("cannot commit");
        CardImage again;
        if (!cardImageLoad(copy, again)) fuzzFail("a committed image does not load");
        if (wroteNew) readBack(again, {"NEW", "F"}, large, "committed");
        if (wroteOld) readBack(again, {"GANTROVA", "GANTROVA.XML"}, small, "committed");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string directory = fuzzScratch("card-image");
    static Base plain = makeBase(directory, false);
    static Base ecc = makeBase(directory, true);
    if (size == 0) return 0;
    fuzzResetHost();
    Base& base = data[0] & 1 ? ecc : plain;
    bool commit = data[0] & 2;
    const uint8_t* pages = data + 1;
    size_t pagesSize = std::min(size - 1, base.pristine.size() / base.stride * kPageData);

    if (pagesSize >= kPageData && memcmp(pages, base.pristine.data(), kPageData) == 0) {
        // The superblock is the base card's: mounting gives the base card's fields, so the
        // mounted image is reused with the pages put in place (loading 8 MiB a run would
        // make the run a hundred times slower). Every operation checks the root itself.
        CardImage& image = base.loaded;
        size_t overlaid = (pagesSize + kPageData - 1) / kPageData;
        for (size_t page = 0; page < overlaid; ++page)
            memcpy(image.bytes.data() + page * base.stride, pages + page * kPageData,
                   std::min(kPageData, pagesSize - page * kPageData));
        std::vector<bool> touched(image.dirtyPages.size(), false);
        for (size_t page = 0; page < overlaid; ++page) touched[page] = true;
        // Loading checks each page's ECC, which this reuse skips: the pages put in place get a
        // code that fits them, as pages the card wrote itself have (the slow path below loads
        // input pages against the base card's codes and so tries the ECC checks).
        if (image.ecc)
            for (size_t page = 0; page < overlaid; ++page)
                cardImageRedoPageEcc(image.bytes.data() + page * base.stride);
        // The pages put in place and those the operations changed go back to the base card.
        struct Restore {
            Base& base;
            std::vector<bool>& touched;
            ~Restore() {
                CardImage& image = base.loaded;
                for (size_t page = 0; page < touched.size(); ++page) {
                    if (!touched[page] && !image.dirtyPages[page]) continue;
                    memcpy(image.bytes.data() + page * base.stride, base.pristine.data() + page * base.stride,
                           base.stride);
                    image.dirtyPages[page] = false;
                }
            }
        } restore{base, touched};
        if (commit) {
            // A commit forgets which pages changed: it works on a copy.
            CardImage copy = image;
            exercise(copy, true, directory);
        } else {
            exercise(image, false, directory);
        }
        return 0;
    }

    overlay(base, pages, pagesSize);
    CardImage image;
    if (cardImageLoad(base.path, image)) exercise(image, commit, directory);
    overlay(base, nullptr, pagesSize);
    return 0;
}
