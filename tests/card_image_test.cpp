// Memory-card images serving "mc0:": a freshly formatted card byte by byte, files and
// directories written and read back through the file client, the installation and a
// whole run on an image, damaged images, and a write killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "install/install.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "support/card_write_faults.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
uint16_t le16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                             << 8);
}
void putLe32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The card format's ECC, written out from its description.
std::string referenceEcc(const unsigned char* chunk) {
    const unsigned masks[7] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
    auto odd = [](unsigned v) { return __builtin_popcount(v) % 2 == 1; };
    unsigned cp = 0x77, lp0 = 0x7F, lp1 = 0x7F;
    for (unsigned i = 0; i < 128; ++i) {
        unsigned b = chunk[i], column = 0;
        for (int k = 0; k < 7; ++k) column |= (odd(b & masks[k]) ? 1u : 0u) << k;
        cp ^= column;
        if (odd(b)) {
            lp0 ^= ~i & 0xFF;
            lp1 ^= i;
        }
    }
    return std::string{static_cast<char>(cp), static_cast<char>(lp0 & 0x7F), static_cast<char>(lp1)};
}

// Every page's spare area holds its chunks' ECC then four zero bytes.
int pagesWithWrongEcc(const std::string& image) {
    int wrong = 0;
    for (size_t page = 0; page < 16384; ++page) {
        const auto* data = reinterpret_cast<const unsigned char*>(image.data() + page * 528);
        std::string expected;
        for (int chunk = 0; chunk < 4; ++chunk) expected += referenceEcc(data + chunk * 128);
        expected += std::string(4, '\0');
        wrong += image.compare(page * 528 + 512, 16, expected) != 0;
    }
    return wrong;
}

// Byte offset of (absolute cluster, offset in it) in an image.
size_t at(bool ecc, uint32_t cluster, uint32_t offset) {
    size_t page = cluster * 2 + offset / 512;
    return page * (ecc ? 528 : 512) + offset % 512;
}

// FAT entry of relative cluster n on a card laid out as formatted (FAT clusters 9-40).
uint32_t fatEntry(const std::string& card, bool ecc, uint32_t n) {
    return le32(card, at(ecc, 9 + n / 256, n % 256 * 4));
}

// Byte offset of entry `index` of the directory starting at relative cluster `first`,
// following its chain through the FAT.
size_t entryOffset(const std::string& card, bool ecc, uint32_t first, uint32_t index) {
    uint32_t cluster = first;
    for (uint32_t k = 0; k < index / 2; ++k) cluster = fatEntry(card, ecc, cluster) & 0x7FFFFFFF;
    return at(ecc, 41 + cluster, index % 2 * 512);
}

std::string binary(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

std::string readWhole(const std::string& path) {
    int fd = fioOpen(path.c_str(), kFioReadOnly);
    if (fd <= 0) return "<missing>";
    int size = fioLseek(fd, 0, kFioSeekEnd);
    fioLseek(fd, 0, kFioSeekSet);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    EXPECT_EQ(fioRead(fd, bytes.data(), size), size);
    fioClose(fd);
    return bytes;
}

int writeWhole(const std::string& path, const std::string& bytes) {
    int fd = fioOpen(path.c_str(), kFioWriteCreate);
    if (fd <= 0) return -1;
    // In two pieces, the second through a seek, as writers may do.
    int half = static_cast<int>(bytes.size() / 2);
    fioWrite(fd, bytes.data(), half);
    fioLseek(fd, half, kFioSeekSet);
    fioWrite(fd, bytes.data() + half, static_cast<int>(bytes.size()) - half);
    return fioClose(fd);
}

class CardImageFio : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        freshRun();
        hostSetLogEcho(false);
        ASSERT_TRUE(cardImageFormat(image, GetParam()));
        runOptions().cardPath = image;
        runOptions().headless = true;
    }
    void TearDown() override {
        hostSetLogEcho(true);
        freshRun();
    }
    ScratchDir dir;
    std::string image = dir / "card.ps2";
};

}  // namespace

// ---- Formatting --------------------------------------------------------------------

TEST(CardImageEcc, BlankChunksGiveTheFixedCode) {
    unsigned char chunk[128];
    unsigned char ecc[3];
    for (int fill : {0x00, 0xFF}) {
        memset(chunk, fill, sizeof chunk);
        cardImageChunkEcc(chunk, ecc);
        EXPECT_EQ(ecc[0], 0x77);
        EXPECT_EQ(ecc[1], 0x7F);
        EXPECT_EQ(ecc[2], 0x7F);
    }
    for (int i = 0; i < 128; ++i) chunk[i] = static_cast<unsigned char>(i * 37 + 5);
    cardImageChunkEcc(chunk, ecc);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ecc), 3), referenceEcc(chunk));
}

TEST(CardImageFormat, BothSizesHoldTheSuperblockFatAndRoot) {
    for (bool ecc : {true, false}) {
        SCOPED_TRACE(ecc ? "with ECC" : "without ECC");
        ScratchDir dir;
        ASSERT_TRUE(cardImageFormat(dir / "card.ps2", ecc));
        std::string card = readFile(dir / "card.ps2");
        ASSERT_EQ(card.size(), ecc ? 8650752u : 8388608u);
        EXPECT_EQ(card.substr(0, 28), "Sony PS2 Memory Card Format ");
        EXPECT_EQ(card.substr(0x1C, 12), std::string("1.2.0.0\0\0\0\0\0", 12));
        EXPECT_EQ(le16(card, 0x28), 512);
        EXPECT_EQ(le16(card, 0x2A), 2);
        EXPECT_EQ(le16(card, 0x2C), 16);
        EXPECT_EQ(le16(card, 0x2E), 0xFF00);
        EXPECT_EQ(le32(card, 0x30), 8192u);
        EXPECT_EQ(le32(card, 0x34), 41u);
        EXPECT_EQ(le32(card, 0x38), 8135u);
        EXPECT_EQ(le32(card, 0x3C), 0u);
        EXPECT_EQ(le32(card, 0x40), 1023u);
        EXPECT_EQ(le32(card, 0x44), 1022u);
        EXPECT_EQ(le32(card, 0x50), 8u);
        for (int i = 1; i < 32; ++i) EXPECT_EQ(le32(card, 0x50 + 4 * i), 0u);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(le32(card, 0xD0 + 4 * i), 0xFFFFFFFFu);
        EXPECT_EQ(static_cast<unsigned char>(card[0x150]), 2);
        EXPECT_EQ(static_cast<unsigned char>(card[0x151]), 0x52);
        // Indirect FAT cluster 8 lists FAT clusters 9-40.
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(le32(card, at(ecc, 8, i * 4)), 9 + i);
        int wrongFat = 0;
        for (uint32_t n = 0; n < 8192; ++n) {
            uint32_t expected = n == 0 || n >= 8135 ? 0xFFFFFFFF : 0x7FFFFFFF;
            wrongFat += le32(card, at(ecc, 9 + n / 256, n % 256 * 4)) != expected;
        }
        EXPECT_EQ(wrongFat, 0);
        // Root directory at cluster 41: "." (two entries) and the hidden "..".
        EXPECT_EQ(le16(card, at(ecc, 41, 0)), 0x8427);
        EXPECT_EQ(le32(card, at(ecc, 41, 4)), 2u);
        EXPECT_EQ(le32(card, at(ecc, 41, 0x10)), 0u);
        EXPECT_EQ(card.substr(at(ecc, 41, 0x40), 2), std::string(".\0", 2));
        EXPECT_EQ(le16(card, at(ecc, 41, 512)), 0xA426);
        EXPECT_EQ(card.substr(at(ecc, 41, 512 + 0x40), 3), std::string("..\0", 3));
        uint16_t year = le16(card, at(ecc, 41, 0x08 + 6));
        EXPECT_GE(year, 2024);
        EXPECT_GE(static_cast<unsigned char>(card[at(ecc, 41, 0x08 + 5)]), 1);
        if (ecc) {
            EXPECT_EQ(pagesWithWrongEcc(card), 0);
            // An untouched page: four blank chunks.
            EXPECT_EQ(card.substr(1000 * 528 + 512, 16),
                      std::string("\x77\x7F\x7F\x77\x7F\x7F\x77\x7F\x7F\x77\x7F\x7F\0\0\0\0", 16));
        }
        // The card is accepted as "mc0:".
        freshRun();
        runOptions().cardPath = dir / "card.ps2";
        EXPECT_EQ(mcInit(0), 0);
        freshRun();
    }
}

// ---- Files and directories through the file client -----------------------------------

TEST_P(CardImageFio, FilesRoundTripThroughTheImage) {
    const std::string small = "card menu\r\n", large = binary(300000, 1), longer = binary(50000, 2),
                      shorter = binary(1500, 3);
    ASSERT_EQ(fioMkdir("mc0:/SAVE"), 0);
    EXPECT_EQ(writeWhole("mc0:/SAVE/SMALL.TXT", small), 0);
    EXPECT_EQ(writeWhole("mc0:SAVE/LARGE.BIN", large), 0);  // 293 clusters
    EXPECT_EQ(writeWhole("mc0:/SAVE/R.BIN", longer), 0);
    EXPECT_EQ(writeWhole("mc0:/SAVE/R.BIN", shorter), 0);  // replaced: no old tail
    EXPECT_EQ(writeWhole("mc0:/ROOT.BIN", ""), 0);
    freshRun(hostOptions());  // the next run reads what this one wrote
    EXPECT_EQ(readWhole("mc0:/SAVE/SMALL.TXT"), small);
    EXPECT_EQ(readWhole("mc0:\\SAVE\\LARGE.BIN"), large);
    EXPECT_EQ(readWhole("mc0:/SAVE/R.BIN"), shorter);
    EXPECT_EQ(readWhole("mc0:/ROOT.BIN"), "");
    // Reads in pieces and seeks within the file.
    int fd = fioOpen("mc0:/SAVE/LARGE.BIN", kFioReadOnly);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(fioLseek(fd, 299990, kFioSeekSet), 299990);
    char tail[20];
    EXPECT_EQ(fioRead(fd, tail, sizeof tail), 10);
    EXPECT_EQ(std::string(tail, 10), large.substr(299990));
    EXPECT_EQ(fioRead(fd, tail, sizeof tail), 0);
    fioClose(fd);

    // What the image holds: the directory has ".", "..", and its 3 files; the
    // replaced file's old clusters went back to the free pool.
    bool ecc = GetParam();
    std::string card = readFile(image);
    EXPECT_EQ(le32(card, at(ecc, 41, 4)), 4u);  // ".", "..", SAVE, ROOT.BIN
    size_t save = entryOffset(card, ecc, 0, 2), rootBin = entryOffset(card, ecc, 0, 3);
    EXPECT_EQ(card.substr(save + 0x40, 5), std::string("SAVE\0", 5));
    EXPECT_EQ(le16(card, save), 0x8427);
    EXPECT_EQ(le32(card, save + 4), 5u);
    EXPECT_EQ(le16(card, rootBin), 0x8497);
    EXPECT_EQ(le32(card, rootBin + 0x10), 0xFFFFFFFFu);  // the empty file has no cluster
    size_t largeBin = entryOffset(card, ecc, le32(card, save + 0x10), 3);
    EXPECT_EQ(card.substr(largeBin + 0x40, 10), std::string("LARGE.BIN\0", 10));
    EXPECT_EQ(le32(card, largeBin + 4), 300000u);
    int used = 0;
    for (uint32_t n = 0; n < 8135; ++n) used += (le32(card, at(ecc, 9 + n / 256, n % 256 * 4)) & 0x80000000) != 0;
    // root 2 + SAVE 3 + SMALL 1 + LARGE 293 + R 2
    EXPECT_EQ(used, 2 + 3 + 1 + 293 + 2);
    if (ecc) {
        EXPECT_EQ(pagesWithWrongEcc(card), 0);
    }
    // No temporary left beside the image.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_P(CardImageFio, DirectoriesAndNamesBehaveAsOnTheCard) {
    EXPECT_EQ(fioMkdir("mc0:/Saves"), 0);
    EXPECT_LT(fioMkdir("mc0:/Saves"), 0);        // it exists
    EXPECT_LT(fioMkdir("mc0:/Missing/Sub"), 0);  // no parent
    EXPECT_EQ(fioMkdir("mc0:/Saves/Sub"), 0);
    EXPECT_EQ(writeWhole("mc0:/Saves/Game.Dat", "mixed case"), 0);
    EXPECT_EQ(readWhole("mc0:/Saves/Game.Dat"), "mixed case");
    EXPECT_EQ(readWhole("mc0:/saves/game.dat"), "<missing>");  // case kept, matched exactly
    EXPECT_EQ(readWhole("mc0:/Saves/Nothing"), "<missing>");
    EXPECT_LT(fioOpen("mc0:/Saves/Sub", kFioReadOnly), 0);  // a directory is no file
    EXPECT_LT(fioOpen("mc0:/Saves/Sub", kFioWriteCreate), 0);
    EXPECT_LT(fioOpen("mc0:/Nowhere/F", kFioWriteCreate), 0);
    EXPECT_LT(fioOpen("mc0:/Saves/New", 0x0002), 0);                   // write without create: must exist
    EXPECT_LT(fioMkdir(("mc0:/" + std::string(32, 'n')).c_str()), 0);  // name[32] keeps 31 characters
    EXPECT_EQ(fioMkdir(("mc0:/" + std::string(31, 'n')).c_str()), 0);
    // Names the card's format cannot keep fail like a bad path.
    for (const char* bad : {"mc0:/Saves/A:B", "mc0:/Saves/new\nline", "mc0:/Saves/\xFF\xFE", "mc0:/Saves/tab\t"}) {
        EXPECT_LT(fioOpen(bad, kFioWriteCreate), 0) << bad;
        EXPECT_LT(fioMkdir(bad), 0) << bad;
    }
    EXPECT_LT(fioOpen("mc0:/../x", kFioReadOnly), 0);
    // Many entries grow the directory cluster by cluster.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(writeWhole("mc0:/Saves/Sub/F" + std::to_string(i), std::to_string(i)), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(readWhole("mc0:/Saves/Sub/F" + std::to_string(i)), std::to_string(i));
    // A read descriptor cannot write, a write descriptor cannot read.
    int fd = fioOpen("mc0:/Saves/Game.Dat", kFioReadOnly);
    EXPECT_LT(fioWrite(fd, "x", 1), 0);
    fioClose(fd);
    fd = fioOpen("mc0:/Saves/Game.Dat", kFioWriteCreate);
    char c;
    EXPECT_LT(fioRead(fd, &c, 1), 0);
    fioClose(fd);
    // The subdirectory's "." holds its parent's first cluster and its index there.
    bool ecc = GetParam();
    std::string card = readFile(image);
    uint32_t savesCluster = le32(card, entryOffset(card, ecc, 0, 2) + 0x10);  // Saves: root entry 2
    size_t subEntry = entryOffset(card, ecc, savesCluster, 2);                // Sub: entry 2 of Saves
    uint32_t subCluster = le32(card, subEntry + 0x10);
    EXPECT_EQ(card.substr(subEntry + 0x40, 4), std::string("Sub\0", 4));
    EXPECT_EQ(le32(card, subEntry + 4), 11u);  // ".", ".." and 9 files
    EXPECT_EQ(card.substr(entryOffset(card, ecc, subCluster, 10) + 0x40, 3), std::string("F8\0", 3));
    EXPECT_EQ(le32(card, at(ecc, 41 + subCluster, 0x10)), savesCluster);
    EXPECT_EQ(le32(card, at(ecc, 41 + subCluster, 0x14)), 2u);
    if (ecc) {
        EXPECT_EQ(pagesWithWrongEcc(card), 0);
    }
}

TEST_P(CardImageFio, HostPathExtractsAFileForTheHandOff) {
    ASSERT_EQ(fioMkdir("mc0:/APPS"), 0);
    const std::string program = binary(5000, 4);
    ASSERT_EQ(writeWhole("mc0:/APPS/RUN.ELF", program), 0);
    char hostPath[1024];
    ASSERT_TRUE(fioHostPath("mc0:/APPS/RUN.ELF", hostPath, sizeof hostPath));
    EXPECT_EQ(readFile(hostPath), program);
    EXPECT_NE(std::string(hostPath), image);
    EXPECT_FALSE(fioHostPath("mc0:/APPS/NONE.ELF", hostPath, sizeof hostPath));
}

TEST_P(CardImageFio, TheInstallationLandsInTheImage) {
    ScratchDir disc;
    runOptions().discPath = disc.path;
    gfxInit();
    const std::string menu = "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n</item>\r\n</gantrova>\r\n";
    const std::string boot = binary(70000, 5);
    writeFile(disc / "GANTROVA.XML", menu);
    writeFile(disc / "BOOT.ELF", boot);
    writeFile(disc / "INSTALL.CNF", "cdrom0:\\BOOT.ELF;1 mc0:/GANTROVA/BOOT.ELF\r\n");
    EXPECT_EQ(installFromDisc(1), 0);
    EXPECT_EQ(hostStandardLog(), "");
    unsigned char record[kIconSysSize];
    buildIconSys(record);
    EXPECT_EQ(readWhole("mc0:/GANTROVA/icon.sys"), std::string(reinterpret_cast<char*>(record), sizeof record));
    EXPECT_EQ(readWhole("mc0:/GANTROVA/gantrova.icn"),
              std::string(reinterpret_cast<const char*>(cardIcon.bytes), cardIcon.size()));
    EXPECT_EQ(readWhole("mc0:/GANTROVA/BOOT.ELF"), boot);
    EXPECT_EQ(readWhole("mc0:/GANTROVA/GANTROVA.XML"), menu);
    // Again on a card that has its directory: the files are replaced, nothing doubles.
    EXPECT_EQ(installFromDisc(1), 0);
    EXPECT_EQ(readWhole("mc0:/GANTROVA/BOOT.ELF"), boot);
    std::string card = readFile(image);
    size_t gantrova = entryOffset(card, GetParam(), 0, 2);
    EXPECT_EQ(card.substr(gantrova + 0x40, 9), std::string("GANTROVA\0", 9));
    EXPECT_EQ(le32(card, gantrova + 4), 6u);  // ".", "..", icon.sys, gantrova.icn, BOOT.ELF, menu
    if (GetParam()) {
        EXPECT_EQ(pagesWithWrongEcc(card), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CardImageFio, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithEcc" : "WithoutEcc"; });

// ---- Damaged images ---------------------------------------------------------------

// Each damage is made on a formatted card holding mc0:/D/F.BIN (3 clusters).
TEST(CardImageDamage, DamagedImagesFailCleanly) {
    // Where mc0:/D/F.BIN's entry is, and its first two clusters (relative).
    struct Places {
        size_t file;
        uint32_t first, second;
    };
    struct Case {
        const char* name;
        bool cardRefused;  // mcInit fails
        void (*damage)(std::string& card, const Places& places);
    };
    auto setFat = [](std::string& card, uint32_t n, uint32_t v) {
        putLe32(card, at(false, 9 + n / 256, n % 256 * 4), v);
    };
    static decltype(setFat) fat = setFat;
    const Case cases[] = {
        {"bad magic", true, [](std::string& card, const Places&) { card[3] = 'X'; }},
        {"truncated file", true, [](std::string& card, const Places&) { card.resize(card.size() - 512); }},
        {"page size not 512", true, [](std::string& card, const Places&) { putLe32(card, 0x28, 0x02000400); }},
        {"clusters beyond the file", true, [](std::string& card, const Places&) { putLe32(card, 0x30, 9000); }},
        {"FAT cycle", false, [](std::string& card, const Places& p) { fat(card, p.second, 0x80000000 | p.first); }},
        {"chain pointing outside the card", false,
         [](std::string& card, const Places& p) { fat(card, p.first, 0x80000000 | 9000); }},
        {"chain through a free cluster", false,
         [](std::string& card, const Places& p) { fat(card, p.first, 0x7FFFFFFF); }},
        {"huge directory length", false,
         [](std::string& card, const Places&) { putLe32(card, at(false, 41, 4), 0x7FFFFFFF); }},
        {"huge file length", false, [](std::string& card, const Places& p) { putLe32(card, p.file + 4, 0xFFFFFFF0); }},
        {"indirect FAT outside the card", false,
         [](std::string& card, const Places&) { putLe32(card, at(false, 8, 0), 0xFFFFFF00); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRun();
        ScratchDir dir;
        std::string image = dir / "card.ps2";
        ASSERT_TRUE(cardImageFormat(image, false));
        runOptions().cardPath = image;
        ASSERT_EQ(fioMkdir("mc0:/D"), 0);
        ASSERT_EQ(writeWhole("mc0:/D/F.BIN", binary(3000, 6)), 0);
        fioExit();  // the changes are the card's own; the card is free for another program
        std::string card = readFile(image);
        Places places;
        places.file = entryOffset(card, false, le32(card, entryOffset(card, false, 0, 2) + 0x10), 2);
        places.first = le32(card, places.file + 0x10);
        places.second = fatEntry(card, false, places.first) & 0x7FFFFFFF;
        c.damage(card, places);
        writeFile(image, card);
        EXPECT_EQ(mcInit(0) < 0, c.cardRefused);
        EXPECT_EQ(readWhole("mc0:/D/F.BIN"), "<missing>");
        char hostPath[1024];
        EXPECT_FALSE(fioHostPath("mc0:/D/F.BIN", hostPath, sizeof hostPath));
        // Writes either fail or land whole; a failed one leaves the image as it was.
        int written = writeWhole("mc0:/D/F.BIN", "new");
        if (written < 0) {
            EXPECT_TRUE(readFile(image) == card);
        }
        if (fioMkdir("mc0:/E") < 0) {
            EXPECT_TRUE(readFile(image) == card);
        }
    }
    freshRun();
}

// A damaged card whose file F.BIN runs on past its length into clusters of others, or
// shares them: replacing F.BIN frees only clusters nothing else holds, so every other file
// and directory keeps its bytes.
TEST(CardImageDamage, ReplacingAFileSparesClustersOthersHold) {
    // Where things are: F.BIN's entry, its last cluster, D's first cluster, G.BIN's first (relative).
    struct Places {
        size_t fileEntry;
        uint32_t fileLast, directory, other;
    };
    struct Case {
        const char* name;
        void (*damage)(std::string& card, const Places& places);
    };
    static auto runOnInto = [](std::string& card, const Places& p, uint32_t cluster) {
        putLe32(card, at(false, 9 + p.fileLast / 256, p.fileLast % 256 * 4), 0x80000000 | cluster);
    };
    const Case cases[] = {
        {"runs on into the root directory", [](std::string& card, const Places& p) { runOnInto(card, p, 0); }},
        {"runs on into its own directory", [](std::string& card, const Places& p) { runOnInto(card, p, p.directory); }},
        {"runs on into another file", [](std::string& card, const Places& p) { runOnInto(card, p, p.other); }},
        {"shares another file's clusters",
         [](std::string& card, const Places& p) { putLe32(card, p.fileEntry + 0x10, p.other); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRun();
        hostSetLogEcho(false);
        ScratchDir dir;
        std::string image = dir / "card.ps2";
        ASSERT_TRUE(cardImageFormat(image, false));
        runOptions().cardPath = image;
        ASSERT_EQ(fioMkdir("mc0:/D"), 0);
        ASSERT_EQ(writeWhole("mc0:/D/F.BIN", binary(1500, 1)), 0);
        ASSERT_EQ(writeWhole("mc0:/D/G.BIN", binary(2500, 2)), 0);
        fioExit();
        std::string card = readFile(image);
        Places places;
        places.directory = le32(card, entryOffset(card, false, 0, 2) + 0x10);
        places.fileEntry = entryOffset(card, false, places.directory, 2);
        places.fileLast = fatEntry(card, false, le32(card, places.fileEntry + 0x10)) & 0x7FFFFFFF;
        places.other = le32(card, entryOffset(card, false, places.directory, 3) + 0x10);
        c.damage(card, places);
        writeFile(image, card);

        EXPECT_EQ(writeWhole("mc0:/D/F.BIN", binary(3000, 3)), 0);
        EXPECT_EQ(fioMkdir("mc0:/E"), 0);
        EXPECT_EQ(writeWhole("mc0:/E/H.BIN", binary(4000, 4)), 0);
        EXPECT_TRUE(readWhole("mc0:/D/F.BIN") == binary(3000, 3)) << "F.BIN as replaced";
        EXPECT_TRUE(readWhole("mc0:/D/G.BIN") == binary(2500, 2)) << "G.BIN as it was";
        EXPECT_TRUE(readWhole("mc0:/E/H.BIN") == binary(4000, 4)) << "H.BIN as written";
    }
    hostSetLogEcho(true);
    freshRun();
}

TEST(CardImageDamage, ARefusedImageStopsTheProgramAtStartUp) {
    ScratchDir dir;
    writeFile(dir / "card.ps2", std::string(kCardImageSizePlain, '\0'));
    RunResult run = runGantrova({"--headless", "--card", dir / "card.ps2", "--until", "3000"});
    EXPECT_NE(run.out.find("Failed to initialise memcard server!\n"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(dir / "card.ps2"), std::string(kCardImageSizePlain, '\0'));
}

// ---- The whole program ----------------------------------------------------------------

// Without a disc, the menu comes from the image's GANTROVA/GANTROVA.XML and its item
// starts a program stored in the image.
TEST(CardImageRun, TheMenuAndItsProgramComeFromTheImage) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_TRUE(cardImageFormat(image, true));
    std::string program = readFile(std::string(GANTROVA_BINARY_DIR) + "/gantrova_args");
    ASSERT_FALSE(program.empty()) << "gantrova_args is not built";
    freshRun();
    runOptions().cardPath = image;
    ASSERT_EQ(fioMkdir("mc0:/GANTROVA"), 0);
    ASSERT_EQ(writeWhole("mc0:/GANTROVA/ARGS.ELF", program), 0);
    ASSERT_EQ(writeWhole("mc0:/GANTROVA/GANTROVA.XML",
                         "<gantrova>\r\n<item>\r\n<name>\r\nArguments\r\n<path>\r\nmc0:/GANTROVA/ARGS.ELF\r\n"
                         "</item>\r\n</gantrova>\r\n"),
              0);
    freshRun();
    std::string argsFile = dir / "args.txt";
    writeFile(dir / "input.txt", "4000 CROSS\n4100 -\n");
    setenv("GANTROVA_ARGS_FILE", argsFile.c_str(), 1);
    setenv("GANTROVA_ARGS_STATUS", "9", 1);
    RunResult run = runGantrova({"--headless", "--card", image, "--input", dir / "input.txt", "--until", "60000"});
    unsetenv("GANTROVA_ARGS_FILE");
    unsetenv("GANTROVA_ARGS_STATUS");
    EXPECT_EQ(run.status, 9) << run.out << run.err;
    EXPECT_NE(run.out.find("gantrova.xml Cargado"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(argsFile), "argc=1\nargv[0]=mc0:/GANTROVA/ARGS.ELF\nmethod=1\n");
}

// --card naming a symbolic link (directly or through another link, absolute or relative):
// a start from a disc installs into the image the link leads to, and the links stay.
TEST(CardImageRun, ACardNamedThroughALinkIsWrittenThrough) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    } cases[] = {
        {"an absolute link", {{"links/card.ps2", "@/images/card.ps2"}}},
        {"a relative link to a relative link",
         {{"links/card.ps2", "../more/hop.ps2"}, {"more/hop.ps2", "../images/card.ps2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fs::create_directories(dir / "images");
        std::string image = dir / "images/card.ps2";
        ASSERT_TRUE(cardImageFormat(image, true));
        for (const auto& [link, target] : c.links) {
            fs::create_directories(fs::path(dir / link).parent_path());
            std::string held = target[0] == '@' ? dir.path + target.substr(1) : target;
            fs::create_symlink(held, dir / link);
        }
        writeFile(dir / "disc/GANTROVA.XML",
                  "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n<path>\r\nmc0:/GANTROVA/BOOT.ELF\r\n"
                  "</item>\r\n</gantrova>\r\n");
        writeFile(dir / "disc/BOOT.ELF", binary(30000, 5));
        writeFile(dir / "disc/INSTALL.CNF", "cdrom0:\\BOOT.ELF;1 mc0:/GANTROVA/BOOT.ELF\r\n");
        RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", dir / "links/card.ps2", "--until",
                                     "12000"},
                                    60);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        for (const auto& [link, target] : c.links) EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        CardImage loaded;
        ASSERT_TRUE(cardImageLoad(image, loaded));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(cardImageReadFile(loaded, {"GANTROVA", "BOOT.ELF"}, bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), binary(30000, 5));
        EXPECT_EQ(pagesWithWrongEcc(readFile(image)), 0);
        // Nothing else beside the image or the links.
        for (const char* folder : {"images", "links", "more"}) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(dir / folder, ignored)) {
                std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "card.ps2" || name == "hop.ps2") << entry.path();
            }
        }
    }
}

// What an interrupted commit of an earlier run left beside the image goes when the card is
// first used, even by a run that changes nothing.
TEST(CardImageRun, TemporariesOfEarlierCommitsGoAtTheCardsFirstUse) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_TRUE(cardImageFormat(image, false));
    std::string card = readFile(image);
    writeFile(dir / ".card.ps2.partial-Xy12Zw", card.substr(0, 100000));
    writeFile(dir / ".other.ps2.partial-Xy12Zw", "another image's");
    RunResult run = runGantrova({"--headless", "--card", image, "--until", "2000"}, 60);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fileExists(dir / ".card.ps2.partial-Xy12Zw"));
    EXPECT_TRUE(fileExists(dir / ".other.ps2.partial-Xy12Zw"));
    EXPECT_TRUE(readFile(image) == card);
}

// ---- Interrupted writes ------------------------------------------------------------------

// Writes stopped (as a kill stops them) or failed (as a full disk fails them) at each of their
// steps in turn, every write, sync, truncation and removal of the image and its journal: the
// image is loadable and sound afterwards, with no journal left once it is used, each file
// old or new, the files written before the one a stop cut all new, and a write that
// reported a failure left its file old.
TEST(CardImageKill, WritesStoppedOrFailedAtEachStepLeaveEachFileOldOrNew) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    freshRun();
    hostSetLogEcho(false);
    ASSERT_TRUE(cardImageFormat(image, true));
    runOptions().cardPath = image;
    runOptions().headless = true;
    ASSERT_EQ(fioMkdir("mc0:/SAVE"), 0);
    fioExit();
    const int files = 3;
    const unsigned oldSeed = 100, newSeed = 101;
    auto fileBytes = [](int f, unsigned seed) { return binary(200000 - f * 50000 + seed % 7 * 1000, seed + f); };
    // Each file its own session; the status each write's close reported.
    auto writeRound = [&](unsigned seed) {
        std::vector<int> statuses;
        for (int f = 0; f < files; ++f) {
            statuses.push_back(writeWhole("mc0:/SAVE/F" + std::to_string(f), fileBytes(f, seed)));
            fioExit();
        }
        return statuses;
    };
    writeRound(oldSeed);
    injectCardWriteFault(CardWriteFault::None);
    writeRound(newSeed);
    const int steps = cardWriteSteps();
    cardWriteUseGate(nullptr);
    ASSERT_GT(steps, files * 4);
    const std::string journal = cardJournalPath(image);
    int runs = 0;
    for (CardWriteFault fault : {CardWriteFault::Stop, CardWriteFault::Fail}) {
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(std::string(fault == CardWriteFault::Stop ? "stopped" : "failed") + " at step " +
                         std::to_string(step) + " of " + std::to_string(steps));
            writeRound(oldSeed);
            ASSERT_FALSE(fileExists(journal)) << "a whole run leaves no journal";
            std::vector<int> statuses(files, 0);
            if (fault == CardWriteFault::Stop) {
                runChildKilledAfter(
                    [&] {
                        injectCardWriteFault(fault, step);
                        writeRound(newSeed);
                    },
                    -1);
            } else {
                injectCardWriteFault(fault, step);
                statuses = writeRound(newSeed);
                cardWriteUseGate(nullptr);
            }
            ++runs;
            CardImage loaded;
            ASSERT_TRUE(cardImageLoad(image, loaded));
            EXPECT_FALSE(fileExists(journal)) << "the next use puts the journal back and removes it";
            CardCheckReport check = cardImageCheck(loaded.bytes);
            EXPECT_TRUE(check.problems.empty()) << check.problems.front();
            EXPECT_EQ(pagesWithWrongEcc(readFile(image)), 0);
            bool oldSeen = false;
            for (int f = 0; f < files; ++f) {
                std::string now = readWhole("mc0:/SAVE/F" + std::to_string(f));
                bool isNew = now == fileBytes(f, newSeed), isOld = now == fileBytes(f, oldSeed);
                EXPECT_TRUE(isNew || isOld) << "F" << f << " size " << now.size();
                if (fault == CardWriteFault::Stop) {
                    EXPECT_FALSE(isNew && oldSeen) << "F" << f << " is new after an older file";
                }
                if (statuses[f] < 0) {
                    EXPECT_TRUE(isOld) << "F" << f << " was reported as failed";
                }
                oldSeen |= isOld;
            }
            fioExit();
        }
    }
    RecordProperty("runs", runs);
    std::printf("%d runs: stopped and failed at each of %d steps\n", runs, steps);
    // A later write completes and clears any temporary a stop left.
    writeRound(1);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1);
    hostSetLogEcho(true);
    freshRun();
}

// ---- Reads through each page's ECC -------------------------------------------------------

TEST(CardImageEcc, AnyChunkGetsTheCodeItsDescriptionGives) {
    std::mt19937 random(7);
    for (int n = 0; n < 3000; ++n) {
        unsigned char chunk[128];
        // Dense and sparse bytes, so that every count of odd-parity bytes comes up.
        for (auto& b : chunk) b = static_cast<unsigned char>(n % 3 == 0 && random() % 8 ? 0 : random());
        uint8_t ecc[3];
        cardImageChunkEcc(chunk, ecc);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(ecc), 3), referenceEcc(chunk)) << "chunk " << n;
    }
}

// Bits flipped in a page of a file on an image with ECC: one in a chunk is corrected, more
// fail the read, for the menu's file client and for `gantrova card get`, naming the page.
TEST(CardImageEcc, OneFlippedBitIsCorrectedAndMoreFailTheRead) {
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, int>> flips;  // byte of the page (512 on: the spare area), bit
        bool readable;
    };
    const Case cases[] = {
        {"one data bit", {{100, 3}}, true},
        {"one bit in each of the four chunks", {{5, 0}, {200, 7}, {300, 1}, {511, 6}}, true},
        {"one bit of the stored code", {{512 + 4, 2}}, true},
        {"two bits of one byte", {{10, 1}, {10, 2}}, false},
        {"two bits in two bytes of one chunk", {{10, 1}, {90, 5}}, false},
        {"one bit in the data and one in its chunk's code", {{130, 0}, {512 + 3, 1}}, false},
    };
    const std::string content = binary(3000, 9), menuFile = "<gantrova>\r\n</gantrova>\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string image = dir / "card.ps2";
        freshRun();
        hostSetLogEcho(false);
        ASSERT_TRUE(cardImageFormat(image, true));
        runOptions().cardPath = image;
        ASSERT_EQ(fioMkdir("mc0:/GANTROVA"), 0);
        ASSERT_EQ(writeWhole("mc0:/GANTROVA/F.BIN", content), 0);
        ASSERT_EQ(writeWhole("mc0:/GANTROVA/GANTROVA.XML", menuFile), 0);
        fioExit();
        // F.BIN's second page, and the menu file's only one.
        std::string card = readFile(image);
        uint32_t directory = le32(card, entryOffset(card, true, 0, 2) + 0x10);
        size_t filePage = (41 + le32(card, entryOffset(card, true, directory, 2) + 0x10)) * 2 + 1;
        size_t menuPage = (41 + le32(card, entryOffset(card, true, directory, 3) + 0x10)) * 2;
        for (size_t page : {filePage, menuPage})
            for (const auto& [byte, bit] : c.flips) card[page * 528 + byte] ^= static_cast<char>(1 << bit);
        writeFile(image, card);
        freshRun();
        runOptions().cardPath = image;

        int fd = fioOpen("mc0:/GANTROVA/F.BIN", kFioReadOnly);
        ASSERT_GT(fd, 0);
        EXPECT_EQ(fioLseek(fd, 0, kFioSeekEnd), 3000);
        fioLseek(fd, 0, kFioSeekSet);
        std::string got(3000, '\0');
        int read = fioRead(fd, got.data(), 3000);
        fioClose(fd);
        std::string pageNamed = "page " + std::to_string(filePage);
        RunResult get = runGantrova({"card", "get", image, "GANTROVA/F.BIN", dir / "out.bin"});
        if (c.readable) {
            EXPECT_EQ(read, 3000);
            EXPECT_TRUE(got == content);
            EXPECT_EQ(std::string(fioLastDeviceError()), "");
            EXPECT_EQ(get.status, 0) << get.err;
            EXPECT_TRUE(readFile(dir / "out.bin") == content);
        } else {
            EXPECT_EQ(read, -1);
            EXPECT_EQ(std::string(fioLastDeviceError()),
                      "mc0:/GANTROVA/F.BIN: " + pageNamed +
                          " of the card image has an error its ECC cannot correct; the file cannot be read");
            EXPECT_EQ(get.status, 1);
            EXPECT_EQ(get.err, "gantrova: " + image + ": cannot read /GANTROVA/F.BIN: " + pageNamed +
                                   " has an error its ECC cannot correct\n");
            EXPECT_FALSE(fileExists(dir / "out.bin"));
        }
        // The menu reads its file through the same pages (a read that fails ends it, as the
        // end of the file does on the console).
        RunResult menu = runGantrova({"--headless", "--card", image, "--until", "3000"});
        EXPECT_EQ(menu.status, 0) << menu.err;
        if (c.readable) {
            EXPECT_NE(menu.out.find("gantrova.xml Cargado"), std::string::npos) << menu.out;
            EXPECT_EQ(menu.err.find("of the card image"), std::string::npos) << menu.err;
        } else {
            EXPECT_NE(menu.err.find("mc0:/GANTROVA/GANTROVA.XML: page " + std::to_string(menuPage) +
                                    " of the card image"),
                      std::string::npos)
                << menu.err;
        }
        // gantrova check reads the menu file as the menu does: a page it cannot read is an error.
        RunResult check = runGantrova({"check", "--card", image});
        if (c.readable) {
            // Read whole: the one finding is that the menu it holds has no item.
            EXPECT_EQ(check.status, 1) << check.err;
            EXPECT_NE(check.err.find("GANTROVA.XML: error: the file holds no item"), std::string::npos) << check.err;
            EXPECT_NE(check.err.find("check: 1 error, 0 warnings"), std::string::npos) << check.err;
        } else {
            EXPECT_EQ(check.status, 1) << check.err;
            EXPECT_NE(check.err.find(image + ": mc0:/GANTROVA/GANTROVA.XML:1: error: reading the file fails at byte 0"),
                      std::string::npos)
                << check.err;
            EXPECT_NE(check.err.find("page " + std::to_string(menuPage) + " of the card image has an error its ECC"),
                      std::string::npos)
                << check.err;
        }
        // Reads leave the image as it is.
        EXPECT_TRUE(readFile(image) == card);
    }
    hostSetLogEcho(true);
    freshRun();
}

// ---- Changes in place through the journal -------------------------------------------------

namespace {

// The files of a card, by path, read through the card image code.
std::map<std::string, std::string> cardFiles(const std::string& image) {
    std::map<std::string, std::string> files;
    CardImage loaded;
    if (!cardImageLoad(image, loaded)) return {{"<not loadable>", ""}};
    std::vector<std::vector<std::string>> pending{{}};
    while (!pending.empty()) {
        std::vector<std::string> directory = pending.back();
        pending.pop_back();
        std::vector<CardListEntry> entries;
        cardImageList(loaded, directory, entries);
        for (const CardListEntry& entry : entries) {
            std::vector<std::string> parts = directory;
            parts.push_back(entry.name);
            std::string path;
            for (const auto& part : parts) path += "/" + part;
            if (entry.directory) {
                pending.push_back(parts);
                files[path + "/"] = "";
            } else {
                std::vector<uint8_t> bytes;
                files[path] = cardImageReadFile(loaded, parts, bytes) ? std::string(bytes.begin(), bytes.end())
                                                                      : "<unreadable>";
            }
        }
    }
    return files;
}

// Makes changes to the image in a session a child process never ends (as a kill would
// leave it): the journal stays beside the image, the changes are in place.
void changeWithoutEnding(const std::string& image, int changes) {
    runChildKilledAfter(
        [&] {
            CardImageHandle handle;
            std::string error;
            CardImage loaded;
            if (cardImageOpen(image, true, handle, error) != CardOpenResult::Opened || !cardImageLoad(handle, loaded))
                _exit(1);
            for (int k = 0; k < changes; ++k) {
                cardImageWriteFile(loaded, {"SAVE", "F" + std::to_string(k)}, std::vector<uint8_t>(5000 + k, 'n'));
                cardImageWriteFile(loaded, {"SAVE", "OLD"}, std::vector<uint8_t>(900, static_cast<uint8_t>('a' + k)));
                if (!cardImageCommit(handle, loaded, CardSync::Deferred)) _exit(2);
            }
            _exit(0);  // neither the journal is removed nor the lock released by the handle
        },
        -1);
}

}  // namespace

// A writer stopped at any point of its session leaves the journal: the next open puts the
// old pages back (every complete segment), a torn segment was never acted on and is dropped.
TEST(CardImageJournal, WhatAStoppedWriterLeftIsRolledBackAtTheNextOpen) {
    ScratchDir dir;
    std::string image = dir / "card.ps2", journal;
    freshRun();
    for (bool ecc : {true, false}) {
        SCOPED_TRACE(ecc ? "with ECC" : "without ECC");
        fs::remove(image);
        ASSERT_TRUE(cardImageFormat(image, ecc));
        journal = cardJournalPath(image);
        {
            CardImage loaded;
            ASSERT_TRUE(cardImageLoad(image, loaded));
            ASSERT_TRUE(cardImageMakeDirectory(loaded, {"SAVE"}));
            ASSERT_TRUE(cardImageWriteFile(loaded, {"SAVE", "OLD"}, std::vector<uint8_t>(2500, 'o')));
            ASSERT_TRUE(cardImageCommit(loaded, image));
        }
        const std::string old = readFile(image);
        const auto oldFiles = cardFiles(image);
        ASSERT_EQ(oldFiles.size(), 2u);
        struct Case {
            const char* name;
            int changes;
            // The state a stop leaves, made from the finished session's image and journal.
            void (*stop)(std::string& card, std::string& journal, const std::string& old, size_t stride);
        };
        const Case cases[] = {
            {"stopped after its last change", 3, [](std::string&, std::string&, const std::string&, size_t) {}},
            {"stopped after its first change", 1, [](std::string&, std::string&, const std::string&, size_t) {}},
            {"stopped half-way through writing the pages in place", 1,
             [](std::string& card, std::string&, const std::string& old, size_t stride) {
                 // Pages changed after the first few are as they were.
                 int changed = 0;
                 for (size_t at = 0; at < card.size(); at += stride)
                     if (card.compare(at, stride, old, at, stride) != 0 && ++changed > 2)
                         card.replace(at, stride, old, at, stride);
             }},
            {"stopped while writing its only journal segment", 1,
             [](std::string& card, std::string& journal, const std::string& old, size_t) {
                 card = old;  // nothing was written in place yet
                 journal.resize(journal.size() / 2);
             }},
            {"stopped before the last byte of the journal's checksum", 1,
             [](std::string& card, std::string& journal, const std::string& old, size_t) {
                 card = old;
                 journal.pop_back();
             }},
            {"stopped while writing a later segment", 1,
             [](std::string& card, std::string& journal, const std::string&, size_t) {
                 // A second segment's header and part of its pages: its pages were not touched.
                 std::string torn = journal.substr(0, 24 + 4 + 100);
                 journal += torn;
                 (void)card;
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            writeFile(image, old);
            changeWithoutEnding(image, c.changes);
            ASSERT_TRUE(fileExists(journal));
            std::string card = readFile(image), saved = readFile(journal);
            EXPECT_FALSE(card == old);
            c.stop(card, saved, old, ecc ? 528 : 512);
            writeFile(image, card);
            writeFile(journal, saved);
            EXPECT_EQ(cardFiles(image), oldFiles);
            EXPECT_FALSE(fileExists(journal));
            RunResult check = runGantrova({"card", "check", image});
            EXPECT_EQ(check.status, 0) << check.err;
        }
    }
}

// A change writes only what it changes, in the same file: its inode, mode, owner and a
// second name (a hard link) all stay; an image whose directory the journal cannot be made in
// is left as it was.
TEST(CardImageJournal, TheImageKeepsItsInodeModeOwnerAndLinks) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_TRUE(cardImageFormat(image, true));
    ASSERT_EQ(chmod(image.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(image.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(link(image.c_str(), (dir / "second.ps2").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    writeFile(dir / "f.txt", "kept in place");
    RunResult put = runGantrova({"card", "put", image, dir / "f.txt", "F"});
    ASSERT_EQ(put.status, 0) << put.err;
    struct stat after;
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_nlink, 2u);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }
    EXPECT_EQ(cardFiles(dir / "second.ps2").at("/F"), "kept in place");
    // Formatting again keeps them too.
    RunResult format = runGantrova({"card", "format", dir / "second.ps2", "--force"});
    ASSERT_EQ(format.status, 0) << format.err;
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(cardFiles(image).count("/F"), 0u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 3);  // the image, its second name, f.txt: no journal left
}
