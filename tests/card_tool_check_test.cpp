// `gantrova card check` on damaged cards: each fixture holds one fault, made by hand in
// the image bytes, and check names it on its line and exits 1. The other commands meet
// the same damage with a clear error, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

RunResult card(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "card");
    return runGantrova(arguments);
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
void putLe32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Byte offset of (absolute cluster, offset in it) in an image.
size_t at(bool ecc, uint32_t cluster, uint32_t offset) {
    size_t page = cluster * 2 + offset / 512;
    return page * (ecc ? 528 : 512) + offset % 512;
}

// The FAT entry of relative cluster n on a card laid out as formatted (FAT clusters 9-40).
size_t fatAt(bool ecc, uint32_t n) { return at(ecc, 9 + n / 256, n % 256 * 4); }

// Where the fixture's pieces are: /D holds F.BIN (3000 bytes, 3 clusters) and G.BIN
// (1500 bytes, 2 clusters); clusters are relative, entries byte offsets.
struct Places {
    bool ecc;
    uint32_t directory;             // /D's first cluster
    size_t dot;                     // /D's "." entry
    size_t file, other;             // F.BIN's and G.BIN's entries
    uint32_t first, second, third;  // F.BIN's chain
};

}  // namespace

TEST(CardToolCheck, EachFaultIsNamedOnItsLine) {
    struct Case {
        const char* name;
        bool ecc;
        bool refusesChanges;
        void (*damage)(std::string& card, const Places& p);
        std::string expected;  // a line of the report, after "gantrova: IMAGE: ", with {F} {S} {T} {PAGE} {C}
    };
    const Case cases[] = {
        {"flipped data bit", true, false, [](std::string& c, const Places& p) { c[at(true, 41 + p.first, 5)] ^= 0x08; },
         "page {PAGE} (cluster {C}, /D/F.BIN): ECC does not match the data: bytes 0-127, a flipped bit at byte 5 bit "
         "3"},
        {"flipped bit late in a page", true, false,
         [](std::string& c, const Places& p) { c[at(true, 41 + p.first, 300)] ^= 0x40; },
         "page {PAGE} (cluster {C}, /D/F.BIN): ECC does not match the data: bytes 256-383, a flipped bit at byte 300 "
         "bit 6"},
        {"flipped bit in the stored code", true, false,
         [](std::string& c, const Places& p) { c[at(true, 41 + p.first, 0) + 512 + 4] ^= 0x01; },
         "page {PAGE} (cluster {C}, /D/F.BIN): ECC does not match the data: bytes 128-255, a flipped bit in the stored "
         "code"},
        {"allocation entry marked free", false, true,
         [](std::string& c, const Places& p) { putLe32(c, fatAt(false, p.first), 0x7FFFFFFF); },
         "/D/F.BIN: its chain reaches cluster {F}, which the FAT marks free"},
        {"allocation entry beyond the card", false, true,
         [](std::string& c, const Places& p) { putLe32(c, fatAt(false, p.first), 0x80000000 | 9000); },
         "FAT: cluster {F}'s allocation entry 0x80002328 points beyond the last cluster 8134"},
        {"chain loop", false, true,
         [](std::string& c, const Places& p) { putLe32(c, fatAt(false, p.second), 0x80000000 | p.first); },
         "/D/F.BIN: its chain loops back to cluster {F}"},
        {"chain cut short", false, true,
         [](std::string& c, const Places& p) { putLe32(c, fatAt(false, p.second), 0xFFFFFFFF); },
         "/D/F.BIN: its length needs 3 cluster(s) but its chain holds 2"},
        {"lost clusters", false, false,
         [](std::string& c, const Places&) {
             putLe32(c, fatAt(false, 100), 0xFFFFFFFF);
             putLe32(c, fatAt(false, 101), 0xFFFFFFFF);
             putLe32(c, fatAt(false, 300), 0xFFFFFFFF);
         },
         "FAT: 3 lost cluster(s) marked in use that no file or directory owns: 100-101, 300"},
        {"shared cluster", false, true, [](std::string& c, const Places& p) { putLe32(c, p.other + 0x10, p.second); },
         "cluster {S} belongs to both /D/F.BIN and /D/G.BIN"},
        {"length longer than the chain", false, true,
         [](std::string& c, const Places& p) { putLe32(c, p.file + 4, 5000); },
         "/D/F.BIN: its length needs 5 cluster(s) but its chain holds 3"},
        {"bad magic", false, true, [](std::string& c, const Places&) { c[3] = 'X'; },
         "superblock: the magic is not \"Sony PS2 Memory Card Format \": not a formatted card"},
        {"backup block inside the data", false, true, [](std::string& c, const Places&) { putLe32(c, 0x40, 1000); },
         "superblock: backup block 1000 overlaps the allocatable clusters"},
        {"FAT table outside the reserved clusters", false, true,
         [](std::string& c, const Places&) { putLe32(c, at(false, 8, 4), 0); },
         "FAT table 1 is cluster 0, outside the reserved clusters 1-40"},
        {"FAT table listed twice", false, true, [](std::string& c, const Places&) { putLe32(c, at(false, 8, 4), 9); },
         "FAT table 1 is cluster 9, which is already the FAT table 0"},
        {"wrong \".\" entry", false, true, [](std::string& c, const Places& p) { putLe32(c, p.dot + 0x14, 7); },
         "/D: its \".\" entry names cluster 0 index 7, not its parent's cluster 0 index 2"},
        {"two entries of one name", false, true, [](std::string& c, const Places& p) { c[p.other + 0x40] = 'F'; },
         "/D: two entries are named \"F.BIN\""},
        {"mode neither file nor directory", false, true, [](std::string& c, const Places& p) { c[p.file] = 0x07; },
         "/D/F.BIN: mode 0x8407 is neither a file's nor a directory's"},
        {"name without its end", false, true,
         [](std::string& c, const Places& p) { c.replace(p.other + 0x40, 32, std::string(32, 'N')); },
         "/D: entry 3's name has no end within its 32 bytes"},
        {"truncated image", false, true, [](std::string& c, const Places&) { c.resize(c.size() - 512); },
         "the image is 8,388,096 bytes; an 8 MiB card is 8,650,752 bytes with ECC or 8,388,608 without"},
    };
    for (bool ecc : {false, true}) {
        ScratchDir dir;
        std::string image = dir / "card.ps2";
        std::vector<std::string> format = {"format", image};
        if (!ecc) format.push_back("--no-ecc");
        ASSERT_EQ(card(format).status, 0);
        ASSERT_EQ(card({"mkdir", image, "D"}).status, 0);
        writeFile(dir / "f.bin", std::string(3000, 'f'));
        writeFile(dir / "g.bin", std::string(1500, 'g'));
        ASSERT_EQ(card({"put", image, dir / "f.bin", "D/F.BIN"}).status, 0);
        ASSERT_EQ(card({"put", image, dir / "g.bin", "D/G.BIN"}).status, 0);
        const std::string sound = readFile(image);
        // /D is root entry 2, in the root's second cluster; its files are its entries 2 and 3.
        Places p;
        p.ecc = ecc;
        uint32_t rootSecond = le32(sound, fatAt(ecc, 0)) & 0x7FFFFFFF;
        size_t directoryEntry = at(ecc, 41 + rootSecond, 0);
        p.directory = le32(sound, directoryEntry + 0x10);
        p.dot = at(ecc, 41 + p.directory, 0);
        uint32_t directorySecond = le32(sound, fatAt(ecc, p.directory)) & 0x7FFFFFFF;
        p.file = at(ecc, 41 + directorySecond, 0);
        p.other = at(ecc, 41 + directorySecond, 512);
        p.first = le32(sound, p.file + 0x10);
        p.second = le32(sound, fatAt(ecc, p.first)) & 0x7FFFFFFF;
        p.third = le32(sound, fatAt(ecc, p.second)) & 0x7FFFFFFF;
        ASSERT_EQ(le32(sound, fatAt(ecc, p.third)), 0xFFFFFFFFu);
        for (const Case& c : cases) {
            if (c.ecc != ecc) continue;
            SCOPED_TRACE(c.name);
            std::string damaged = sound;
            c.damage(damaged, p);
            writeFile(image, damaged);
            std::string expected = c.expected;
            auto fill = [&](const std::string& key, uint32_t value) {
                for (size_t k; (k = expected.find(key)) != std::string::npos;)
                    expected.replace(k, key.size(), std::to_string(value));
            };
            fill("{F}", p.first);
            fill("{S}", p.second);
            fill("{T}", p.third);
            fill("{C}", 41 + p.first);
            fill("{PAGE}", 2 * (41 + p.first));
            RunResult run = card({"check", image});
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("gantrova: " + image + ": " + expected + "\n"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("problem(s) found\n"), std::string::npos) << run.err;
            // Reading the damaged card gives an error or a sound result, never a crash; a
            // write refused leaves the image as it was, and a card with a structural fault
            // takes no write at all (lost clusters or a page's ECC fault alone do not stop one).
            for (const std::vector<std::string>& use :
                 {std::vector<std::string>{"get", image, "D/F.BIN", dir / "out.bin"},
                  {"put", image, dir / "g.bin", "D/G.BIN"}}) {
                SCOPED_TRACE(use[0]);
                std::string before = readFile(image);
                RunResult other = card(use);
                EXPECT_LE(other.status, 1) << other.err;
                if (other.status == 1) {
                    EXPECT_EQ(other.err.rfind("gantrova: ", 0), 0u) << other.err;
                    EXPECT_TRUE(readFile(image) == before);
                }
                if (use[0] == "put") {
                    EXPECT_EQ(other.status, c.refusesChanges ? 1 : 0);
                }
            }
        }
        // The sound card passes.
        writeFile(image, sound);
        RunResult run = card({"check", image});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "gantrova: " + image +
                               ": no problems found: 2 file(s), 2 directories, 9 of 8135 clusters in use, " +
                               (ecc ? "with" : "without") + " ECC\n");
    }
}
