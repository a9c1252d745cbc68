// Files a user's disc or card may carry that are damaged or far from what their
// role needs: the whole program still starts, shows what it can, reads no more
// than it needs and stays within a few MiB for any picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "resources/resources.h"
#include "support/test_support.h"

namespace {

// A progressive JPEG of one colour.
std::string makeProgressiveJpeg(int width, int height, uint32_t color) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(color >> (8 * (i % 3)));
    return encodeJpeg(width, height, 3, pixels, 90, true);
}

// The same bytes with the frame header (SOF2) declaring another size.
std::string declaringSize(std::string jpeg, int width, int height) {
    size_t sof = jpeg.find("\xFF\xC2");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

std::string menuOf(const std::vector<std::string>& thumbnails) {
    std::string xml = "<gantrova>\r\n";
    for (size_t i = 0; i < thumbnails.size(); ++i)
        xml += "<item>\r\n<name>\r\nItem " + std::to_string(i) + "\r\n<image>\r\ncdrom0:\\" + thumbnails[i] +
               ";1\r\n</item>\r\n";
    return xml + "</gantrova>\r\n";
}

// Top-left corner of the thumbnail of grid place p on the screen.
int thumbX(int place) { return 160 * (place % 3) + 30; }
int thumbY(int place) { return 200 * (place / 3) + 75; }

bool sameRegion(const PngImage& a, const PngImage& b, int x, int y, int width, int height) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            if (a.at(column, row) != b.at(column, row)) return false;
    return true;
}

constexpr long kPictureMemoryKb = 16 * 1024;  // what any picture may add to the program's peak

}  // namespace

// Menu files and installation lists whose last byte is a NUL, or that end right after
// one: start-up gets through (the harness's bound turns a hang into a failure).
TEST(BadFiles, ReadingEndsAtANulThatIsTheLastByte) {
    using namespace std::string_literals;
    struct Case {
        const char* title;
        std::string menu;
        std::string list;    // empty: no installation list on the disc
        const char* logged;  // a line the run logs
    };
    const Case cases[] = {
        {"three bytes of a menu", "\n\x03\0"s, "", "gantrova.xml Cargado\n"},
        {"an item, then a NUL", "<item>\r\n<name>\r\nLast\r\n</item>\r\n\0"s, "", "gantrova.xml Cargado\n"},
        {"a value line cut by a NUL", "<item>\r\n<name>\r\nCut\0"s, "", "gantrova.xml Cargado\n"},
        {"a list line, then a NUL", "<gantrova>\r\n</gantrova>\r\n", "cdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\r\n\0"s,
         "gantrova.xml Cargado\n"},
        {"a list line ended by a NUL", "<gantrova>\r\n</gantrova>\r\n", "cdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\0"s,
         "gantrova.xml Cargado\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        writeFile(dir / "disc/GANTROVA.XML", c.menu);
        writeFile(dir / "disc/A.BIN", "payload");
        if (!c.list.empty()) writeFile(dir / "disc/INSTALL.CNF", c.list);
        RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", dir / "card", "--until", "3000"},
                                    60);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.logged), std::string::npos) << run.out;
        if (!c.list.empty()) {
            EXPECT_EQ(readFile(dir / "card/GANTROVA/A.BIN"), "payload");
        }
    }
}

// Thumbnails that cannot be shown get the default picture, as a missing one does,
// without holding more than a few MiB at any moment.
TEST(BadFiles, HugeTruncatedOversizedAndCmykThumbnailsGetTheDefaultPictureInBoundedMemory) {
    ScratchDir dir;
    const std::string good = makeProgressiveJpeg(130, 155, 0x2040C0);
    const std::string small = makeProgressiveJpeg(16, 16, 0x20A040);
    const std::vector<std::string> names = {"HUGE1.JPG", "HUGE2.JPG", "TRUNC.JPG", "BIG.JPG", "CMYK.JPG", "GOOD.JPG"};
    writeFile(dir / "disc/GANTROVA.XML", menuOf(names));
    writeFile(dir / "missing/GANTROVA.XML", menuOf(names));
    for (const std::string& disc : {dir / "disc", dir / "missing"}) writeFile(disc + "/GOOD.JPG", good);

    writeFile(dir / "disc/HUGE1.JPG", declaringSize(small, 20000, 20000));
    writeFile(dir / "disc/HUGE2.JPG", declaringSize(small, 65405, 65380));
    ASSERT_LT(readFile(dir / "disc/HUGE2.JPG").size(), 1000u);
    writeFile(dir / "disc/TRUNC.JPG", good.substr(0, good.size() / 2));
    // Four bytes a pixel: its rows are wider than a thumbnail's room.
    writeFile(dir / "disc/CMYK.JPG", encodeJpeg(130, 155, 4, std::vector<uint8_t>(130 * 155 * 4, 0x40), 75, false));
    // 256 MiB that take no room: a file far larger than any thumbnail.
    int fd = open((dir / "disc/BIG.JPG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
    ASSERT_EQ(ftruncate(fd, 256L * 1024 * 1024), 0);
    close(fd);

    // The same menu with those five files absent, for the default picture and a
    // memory baseline.
    RunResult reference = runGantrova({"--headless", "--disc", dir / "missing", "--card", dir / "card1", "--until",
                                       "3000", "--screenshot", dir / "reference.png"},
                                      60);
    RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", dir / "card2", "--until", "3000",
                                 "--screenshot", dir / "run.png"},
                                60);
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakMemoryKb, reference.peakMemoryKb + kPictureMemoryKb)
        << "peak " << run.peakMemoryKb << " KiB against " << reference.peakMemoryKb << " KiB";
    EXPECT_NE(run.out.find("Premature end of JPEG file\n"), std::string::npos) << run.out;

    PngImage shown, expected;
    ASSERT_TRUE(readPng(dir / "run.png", shown));
    ASSERT_TRUE(readPng(dir / "reference.png", expected));
    for (int place = 0; place < 5; ++place)
        EXPECT_TRUE(sameRegion(shown, expected, thumbX(place), thumbY(place), 130, 155)) << names[place];
    EXPECT_TRUE(regionIs(shown, thumbX(5) + 4, thumbY(5) + 4, 122, 147, 0x2040C0, 12)) << "a good thumbnail";
}

// A first installation stopped right after it made the card directory: the next
// start completes the directory and installs.
TEST(BadFiles, AnInterruptedFirstInstallationIsCompletedAtTheNextStart) {
    const std::string icon(reinterpret_cast<const char*>(cardIcon.bytes), cardIcon.size());
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "card image" : "card directory");
        ScratchDir dir;
        writeFile(dir / "disc/GANTROVA.XML", "<gantrova>\r\n</gantrova>\r\n");
        writeFile(dir / "disc/A.BIN", "payload");
        writeFile(dir / "disc/INSTALL.CNF", "cdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\r\n");
        std::string card = dir / "card";
        if (image) {
            card = dir / "card.ps2";
            ASSERT_TRUE(cardImageFormat(card, true));
            CardImage loaded;
            ASSERT_TRUE(cardImageLoad(card, loaded));
            ASSERT_TRUE(cardImageMakeDirectory(loaded, {"GANTROVA"}));
            ASSERT_TRUE(cardImageCommit(loaded, card));
        } else {
            writeFile(card + "/GANTROVA/.gantrova-partial-icon.sys.Qw3r", std::string(500, 'p'));
        }
        RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", card, "--until", "3000"}, 60);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("Fallo creando directorio-icono"), std::string::npos) << run.out;
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name : {"icon.sys", "gantrova.icn", "A.BIN", "GANTROVA.XML"}) {
            std::string bytes;
            if (image) {
                CardImage loaded;
                std::vector<uint8_t> read;
                ASSERT_TRUE(cardImageLoad(card, loaded));
                if (cardImageReadFile(loaded, {"GANTROVA", name}, read)) bytes.assign(read.begin(), read.end());
            } else {
                bytes = readFile(card + "/GANTROVA/" + name);
            }
            files.push_back({name, bytes});
        }
        EXPECT_EQ(files[0].second.size(), 964u);
        EXPECT_EQ(files[0].second.substr(0, 4), "PS2D");
        EXPECT_TRUE(files[1].second == icon);
        EXPECT_EQ(files[2].second, "payload");
        EXPECT_EQ(files[3].second, "<gantrova>\r\n</gantrova>\r\n");
        if (!image) {
            EXPECT_FALSE(fileExists(card + "/GANTROVA/.gantrova-partial-icon.sys.Qw3r"));
        }
    }
}

// The same directory on a card image with a file of the user's in it is left alone:
// the installation refuses as before and the file stays.
TEST(BadFiles, ACardImageDirectoryWithContentKeepsTheRefusal) {
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", "<gantrova>\r\n</gantrova>\r\n");
    writeFile(dir / "disc/INSTALL.CNF", "cdrom0:\\GANTROVA.XML;1 mc0:/OTHER.XML\r\n");
    const std::string card = dir / "card.ps2";
    ASSERT_TRUE(cardImageFormat(card, true));
    CardImage loaded;
    ASSERT_TRUE(cardImageLoad(card, loaded));
    ASSERT_TRUE(cardImageMakeDirectory(loaded, {"GANTROVA"}));
    ASSERT_TRUE(cardImageWriteFile(loaded, {"GANTROVA", "SAVE.DAT"}, {'m', 'i', 'n', 'e'}));
    ASSERT_TRUE(cardImageCommit(loaded, card));
    RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", card, "--until", "3000"}, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Fallo creando directorio-icono en MC: -1\n"), std::string::npos) << run.out;
    ASSERT_TRUE(cardImageLoad(card, loaded));
    std::vector<uint8_t> save;
    EXPECT_TRUE(cardImageReadFile(loaded, {"GANTROVA", "SAVE.DAT"}, save));
    EXPECT_EQ(std::string(save.begin(), save.end()), "mine");
    EXPECT_EQ(cardImageLookup(loaded, {"GANTROVA", "icon.sys"}), CardEntryKind::Missing);
    EXPECT_EQ(cardImageLookup(loaded, {"OTHER.XML"}), CardEntryKind::Missing);
}
