// The memory-card installation on a disc directory and a card directory: what
// lands on the card, the progress screen's frames, the log, bad lists, and a
// copy stopped or failed at each of its writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/install.h"
#include "platform/fileio.h"
#include "platform/pc/file/card_image.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "support/card_write_faults.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "ui/draw.h"

namespace fs = std::filesystem;

namespace {

// Colours the frames are checked against, in the pixel form gfxFrameBufferPixel and the frame sink
// deliver.
constexpr uint32_t kBlue = 0xDA4918;
constexpr uint32_t kHeaderPurple = 0x6F006F;
constexpr uint32_t kStatusBlue = 0xFA1018;
constexpr uint32_t kErrorRed = 0x2604BD;
constexpr uint32_t kWhite = 0xFFFFFF;
// Every Frame here is laid out row by row at this size, so pixel (x, y) sits at index y * kWidth +
// x.
constexpr int kWidth = 512, kHeight = 448;

using Frame = std::vector<uint32_t>;

// Every frame the kit presented with something on it, as the display was handed it. The
// frames of a clear (both buffers filled with one colour and swapped) hold nothing but
// that colour and are left out.
std::vector<Frame> presented;

// Copies the current draw buffer pixel by pixel into a Frame; callers flush first so pending
// drawing is in it, as expectedScreen does.
Frame drawBufferFrame() {
    Frame frame(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame[static_cast<size_t>(y) * kWidth + x] = gfxFrameBufferPixel(gfxDrawBuffer(), x, y);
    return frame;
}

// Starts a fresh recording: earlier frames are dropped, and each frame handed to the display is
// copied into a kWidth x kHeight Frame, clipped when larger and left zero where smaller.
void recordPresentedFrames() {
    presented.clear();
    gfxSetFrameSink([](const PresentedFrame& shown) {
        Frame frame(static_cast<size_t>(kWidth) * kHeight);
        // A source row starts pitchPixels apart, which can exceed the shown width, so rows are
        // copied one at a time rather than in one block.
        for (int y = 0; y < std::min(kHeight, shown.height); ++y)
            std::copy_n(shown.pixels + static_cast<size_t>(y) * shown.pitchPixels, std::min(kWidth, shown.width),
                        frame.begin() + static_cast<ptrdiff_t>(y) * kWidth);
        // A frame is kept only if some pixel differs from its first one; a one-colour frame, such
        // as a clear's, is dropped.
        if (std::any_of(frame.begin(), frame.end(), [&](uint32_t pixel) { return pixel != frame[0]; }))
            presented.push_back(std::move(frame));
    });
}

// Counts the pixels equal to color in the w x h rectangle at (x0, y0); the rectangle must lie
// inside the frame, as the index is not checked.
int countColor(const Frame& frame, int x0, int y0, int w, int h, uint32_t color) {
    int count = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) count += frame[static_cast<size_t>(y) * kWidth + x] == color;
    return count;
}

// The progress screen as the drawing routines make it, on a fresh kit.
Frame expectedScreen(const char* header, const char* status, uint32_t statusColor) {
    // The reference is drawn on reset buffers, so nothing from the recorded run shows through.
    gfxInit();
    clearBothBuffers(kBlue);
    // Same boxes and colours as the progress screen: header at (50, 50), 400 x 50; status at (0,
    // 200), 512 x 50. A null header leaves the header box out, as the error display does.
    if (header) drawLabel16(header, 50, 50, 400, 50, 1, kHeaderPurple);
    drawLabel16(status, 0, 200, 512, 50, 1, statusColor);
    gfxFlush();
    return drawBufferFrame();
}

// What one recorded frame must show, in the order the frames were presented.
struct Expected {
    const char* header;  // null: the error display, drawn without it
    std::string status;
    uint32_t statusColor;
};

// Frame count and order must match exactly. Each frame is first checked by colour counts that do
// not depend on the label routine, then compared pixel for pixel with expectedScreen's reference.
void expectFrames(const std::vector<Frame>& frames, const std::vector<Expected>& expected) {
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + ": " + expected[i].status);
        const Frame& frame = frames[i];
        // Independent of the drawing routines: the boxes' colours and white text in them.
        EXPECT_EQ(frame[0], kBlue);
        // More than half the status box must be the status colour: over 512 * 50 / 2 = 12800 of
        // its 25600 pixels, plus over 100 white text pixels.
        EXPECT_GT(countColor(frame, 0, 200, 512, 50, expected[i].statusColor), 512 * 50 / 2);
        EXPECT_GT(countColor(frame, 0, 200, 512, 50, kWhite), 100);
        if (expected[i].header) {
            EXPECT_GT(countColor(frame, 50, 50, 400, 50, kHeaderPurple), 400 * 50 / 2);
            EXPECT_GT(countColor(frame, 50, 50, 400, 50, kWhite), 100);
        } else {
            // The error display has no header, so no header purple may appear anywhere in the
            // frame.
            EXPECT_EQ(countColor(frame, 0, 0, kWidth, kHeight, kHeaderPurple), 0);
        }
        // The exact texts, compared with what the label routine draws for them.
        EXPECT_TRUE(frame == expectedScreen(expected[i].header, expected[i].status.c_str(), expected[i].statusColor));
    }
}

// icon.sys written out byte by byte from the card format's layout.
std::string expectedIconSys() {
    // The record is 964 bytes, zero-filled; only the fields written below hold anything else.
    std::string bytes(964, '\0');
    // Writes v least significant byte first at offset at: le32(12, 96) sets bytes 12 to 15 to 96,
    // 0, 0, 0.
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    bytes.replace(0, 4, "PS2D");
    bytes[6] = 16;
    le32(12, 96);
    // Four entries of three words at 16 + 16 * i; each entry spans 16 bytes, so its fourth word
    // stays zero, and the last one starts at 64.
    const uint32_t corners[4][3] = {{68, 23, 116}, {255, 255, 255}, {255, 255, 255}, {68, 23, 116}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) le32(16 + 16 * i + 4 * k, corners[i][k]);
    // IEEE-754 singles: 0.5, -0.4, -0.1, 0.3, 0.4.
    const uint32_t half = 0x3F000000, minus04 = 0xBECCCCCD, minus01 = 0xBDCCCCCD, f03 = 0x3E99999A, f04 = 0x3ECCCCCD,
                   minusHalf = 0xBF000000;
    // Seven rows of four words from offset 80, 16 bytes each, ending at 80 + 7 * 16 = 192, where
    // the title starts.
    const uint32_t floats[7][4] = {{half, half, half, 0}, {0, minus04, minus01, 0}, {minusHalf, minusHalf, half, 0},
                                   {f03, f03, f03, 0},    {f04, f04, f04, 0},       {half, half, half, 0},
                                   {half, half, half, 0}};
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 4; ++k) le32(80 + 16 * i + 4 * k, floats[i][k]);
    // Each title byte is stored as the second byte of a two-byte pair whose first byte is 0x82,
    // from offset 192: 18 entries fill 36 bytes.
    const unsigned char title[] = {0x66, 0x81, 0x8E, 0x94, 0x92, 0x8F, 0x96, 0x81, 0x29,
                                   0x63, 0x89, 0x92, 0x85, 0x83, 0x94, 0x8F, 0x92, 0x99};
    for (size_t i = 0; i < sizeof title; ++i) {
        bytes[192 + 2 * i] = static_cast<char>(0x82);
        bytes[192 + 2 * i + 1] = static_cast<char>(title[i]);
    }
    // The icon file name is written at three offsets 64 apart, as its 12 characters with no
    // terminator; the zero fill that follows ends it.
    for (size_t at : {260, 324, 388}) bytes.replace(at, 12, "gantrova.icn");
    return bytes;
}

// Deterministic filler: byte i is (131 * i + 7 * seed + i / 512) & 0xFF, so for seed 1, byte 0 is
// 7 and byte 1 is 138. Different seeds give files of equal size that still differ, and the i >> 9
// term changes the pattern every 512 bytes, so data at a wrong offset does not match.
std::string binary(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

// Each test runs on a fresh run with the log echo off, headless, with new scratch disc and card
// directories, frame recording on, and the disc's menu file in place. TearDown turns the echo back
// on and resets again.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        freshRun();
        hostSetLogEcho(false);
        runOptions().headless = true;
        runOptions().discPath = disc.path;
        runOptions().cardPath = card.path;
        gfxInit();
        recordPresentedFrames();
        // Every installation copies this menu file last, so each test starts with it on the disc
        // unless it removes it.
        writeFile(disc / "GANTROVA.XML", menu);
    }
    void TearDown() override {
        hostSetLogEcho(true);
        freshRun();
    }
    ScratchDir disc, card;
    // Lines end in CR LF, and the card copy is compared byte for byte, so the copy must keep them
    // unchanged.
    const std::string menu = "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n</item>\r\n</gantrova>\r\n";
};

}  // namespace

// Cells are first filled with 0xEE: five characters become five two-byte pairs plus two zero
// bytes, 12 in all, and byte 12 must keep the filler.
TEST(InstallIcon, FullWidthShiftJis) {
    unsigned char cells[16];
    memset(cells, 0xEE, sizeof cells);
    EXPECT_EQ(toFullWidthSjis(cells, "A0az\n"), 5);
    const unsigned char expected[12] = {0x82, 0x60, 0x82, 0x4F, 0x82, 0x81, 0x82, 0x9A, 0x82, 0x29, 0, 0};
    EXPECT_EQ(memcmp(cells, expected, sizeof expected), 0);
    EXPECT_EQ(cells[12], 0xEE);
    // The built record must equal, byte for byte, the one laid out independently by
    // expectedIconSys.
    unsigned char record[kIconSysSize];
    buildIconSys(record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), sizeof record), expectedIconSys());
}

// This list checks that leading tabs and spaces are skipped, that a card path is accepted with or
// without a slash after mc0:, and that the empty line ends the list, so MISSING.ELF is never tried
// and nothing is logged.
TEST_F(Install, FirstInstallationWritesTheDirectoryIconsFilesThenTheMenu) {
    const std::string boot = binary(70000, 1), level = binary(3000, 2);
    writeFile(disc / "BOOT.ELF", boot);
    writeFile(disc / "DATA/LEVEL.DAT", level);
    writeFile(disc / "INSTALL.CNF",
              "cdrom0:\\BOOT.ELF;1 mc0:/GANTROVA/BOOT.ELF\r\n"
              "\t cdrom0:\\DATA\\LEVEL.DAT;1 \t mc0:GANTROVA/LEVEL.DAT\r\n"
              "\r\n"
              "cdrom0:\\MISSING.ELF;1 mc0:/GANTROVA/MISSING.ELF\r\n");
    // The argument chooses the language of the screen texts: 1 gives the English ones checked
    // here, 3 the Spanish ones in the next test.
    EXPECT_EQ(installFromDisc(1), 0);
    EXPECT_EQ(readFile(card / "GANTROVA/icon.sys"), expectedIconSys());
    std::string icon = readFile(card / "GANTROVA/gantrova.icn");
    EXPECT_EQ(icon, std::string(reinterpret_cast<const char*>(cardIcon.bytes), cardIcon.size()));
    EXPECT_EQ(icon.size(), 33688u);
    EXPECT_EQ(readFile(card / "GANTROVA/BOOT.ELF"), boot);
    EXPECT_EQ(readFile(card / "GANTROVA/LEVEL.DAT"), level);
    EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);
    EXPECT_FALSE(fileExists(card / "GANTROVA/MISSING.ELF"));  // after the list's empty line
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(card / "GANTROVA")) ++entries;
    // Five entries: icon.sys, gantrova.icn, BOOT.ELF, LEVEL.DAT and GANTROVA.XML.
    EXPECT_EQ(entries, 5);
    EXPECT_EQ(hostStandardLog(), "");
    // Each file is shown while it is read and while it is written, the menu file last.
    const char* header = "INSTALLATION IN PROGRESS";
    // Two frames per copied file, the paths shown exactly as the list writes them
    // (mc0:GANTROVA/LEVEL.DAT keeps its missing slash); the icon files are written without a
    // frame.
    expectFrames(presented, {{header, "Reading: cdrom0:\\BOOT.ELF;1", kStatusBlue},
                             {header, "Writing: mc0:/GANTROVA/BOOT.ELF", kStatusBlue},
                             {header, "Reading: cdrom0:\\DATA\\LEVEL.DAT;1", kStatusBlue},
                             {header, "Writing: mc0:GANTROVA/LEVEL.DAT", kStatusBlue},
                             {header, "Reading: cdrom0:\\GANTROVA.XML;1", kStatusBlue},
                             {header, "Writing: mc0:/GANTROVA/GANTROVA.XML", kStatusBlue}});
}

TEST_F(Install, ASpanishConsoleShowsSpanishHeaderAndLabels) {
    writeFile(disc / "INSTALL.CNF", "cdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\r\n");
    writeFile(disc / "A.BIN", "a");
    EXPECT_EQ(installFromDisc(3), 0);
    const char* header = "INSTALACION EN PROGRESO";
    expectFrames(presented, {{header, "Leyendo: cdrom0:\\A.BIN;1", kStatusBlue},
                             {header, "Escribiendo: mc0:/GANTROVA/A.BIN", kStatusBlue},
                             {header, "Leyendo: cdrom0:\\GANTROVA.XML;1", kStatusBlue},
                             {header, "Escribiendo: mc0:/GANTROVA/GANTROVA.XML", kStatusBlue}});
}

// An existing icon.sys means the icon files are not written again; the old 5000-byte BOOT.ELF must
// be replaced by the 8-byte one with no old tail left.
TEST_F(Install, ACardWithItsIconDescriptionGetsTheFilesAgainButNoIconFiles) {
    writeFile(card / "GANTROVA/icon.sys", "kept as it is");
    writeFile(card / "GANTROVA/BOOT.ELF", std::string(5000, 'o'));  // longer than the new copy
    writeFile(disc / "BOOT.ELF", "new boot");
    writeFile(disc / "INSTALL.CNF", "cdrom0:\\BOOT.ELF;1 mc0:/GANTROVA/BOOT.ELF\r\n\r\n");
    EXPECT_EQ(installFromDisc(1), 0);
    EXPECT_EQ(readFile(card / "GANTROVA/icon.sys"), "kept as it is");
    EXPECT_FALSE(fileExists(card / "GANTROVA/gantrova.icn"));
    EXPECT_EQ(readFile(card / "GANTROVA/BOOT.ELF"), "new boot");  // no old tail
    EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);
    // Four frames: Reading and Writing for BOOT.ELF, then for the menu file.
    EXPECT_EQ(presented.size(), 4u);
}

// An empty first line ends the list at once, so only the menu file is copied.
TEST_F(Install, AListWhoseFirstLineIsEmptyCopiesOnlyTheMenuFile) {
    writeFile(disc / "A.BIN", "a");
    writeFile(disc / "INSTALL.CNF", "\r\ncdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\r\n");
    EXPECT_EQ(installFromDisc(1), 0);
    EXPECT_FALSE(fileExists(card / "GANTROVA/A.BIN"));
    EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);
    expectFrames(presented, {{"INSTALLATION IN PROGRESS", "Reading: cdrom0:\\GANTROVA.XML;1", kStatusBlue},
                             {"INSTALLATION IN PROGRESS", "Writing: mc0:/GANTROVA/GANTROVA.XML", kStatusBlue}});
}

// An entry that cannot be opened logs its path as the list writes it and shows the error display.
// Every later list entry is skipped, yet the menu file is still copied and the result is 0. A
// missing source fails before its Reading frame; a refused destination fails after it.
TEST_F(Install, AnEntryThatCannotBeOpenedShowsTheErrorAndSkipsTheRest) {
    struct Case {
        const char* title;
        std::string list;
        std::string shownPath;
        int readFramesBefore;  // "Reading:" frames before the error display
    };
    const Case cases[] = {
        {"destination in a missing card directory", "cdrom0:\\A.BIN;1 mc0:/NOPE/A.BIN\r\n", "mc0:/NOPE/A.BIN", 1},
        {"missing source", "cdrom0:\\NONE.BIN;1 mc0:/GANTROVA/NONE.BIN\r\n", "cdrom0:\\NONE.BIN;1", 0},
        {"destination on the disc", "cdrom0:\\A.BIN;1 cdrom0:\\B.BIN\r\n", "cdrom0:\\B.BIN", 1},
        {"destination on the host", "cdrom0:\\A.BIN;1 /tmp/gantrova-never.bin\r\n", "/tmp/gantrova-never.bin", 1},
        {"destination above the card root", "cdrom0:\\A.BIN;1 mc0:/../escaped.bin\r\n", "mc0:/../escaped.bin", 1},
    };
    writeFile(disc / "A.BIN", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case gets an empty card, a cleared log and a new recording, so its frames and log
        // stand alone.
        fs::remove_all(card.path);
        fs::create_directories(card.path);
        hostClearLogs();
        recordPresentedFrames();
        // The line added after each case's entry must never be copied, which shows the rest of the
        // list is skipped.
        writeFile(disc / "INSTALL.CNF", c.list + "cdrom0:\\A.BIN;1 mc0:/GANTROVA/SKIPPED.BIN\r\n");
        int64_t before = virtualClockNs();
        EXPECT_EQ(installFromDisc(1), 0);
        EXPECT_EQ(hostStandardLog(), "Error, no se pudo abrir " + c.shownPath + "\n");
        EXPECT_FALSE(fileExists(card / "GANTROVA/SKIPPED.BIN"));
        EXPECT_FALSE(fileExists(card / "NOPE"));
        // None of the refused destinations may appear, whether above the card root, on the disc or
        // on the host.
        EXPECT_FALSE(fileExists(fs::path(card.path).parent_path() / "escaped.bin"));
        EXPECT_FALSE(fileExists("/tmp/gantrova-never.bin"));
        EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);  // still copied
        EXPECT_GT(virtualClockNs() - before, 3000000000);           // the error stays up for seconds
        std::vector<Expected> expected;
        if (c.readFramesBefore)
            expected.push_back({"INSTALLATION IN PROGRESS", "Reading: cdrom0:\\A.BIN;1", kStatusBlue});
        expected.push_back({nullptr, "Error: " + c.shownPath, kErrorRed});
        expected.push_back({"INSTALLATION IN PROGRESS", "Reading: cdrom0:\\GANTROVA.XML;1", kStatusBlue});
        expected.push_back({"INSTALLATION IN PROGRESS", "Writing: mc0:/GANTROVA/GANTROVA.XML", kStatusBlue});
        expectFrames(presented, expected);
    }
}

// Bad lines are counted as entries but are logged, with the whole line including trailing spaces,
// and passed over without ending the list; the last line is read even without a line end.
TEST_F(Install, BadListLinesAreLoggedAndPassedOver) {
    writeFile(disc / "A.BIN", "a");
    writeFile(disc / "B.BIN", "b");
    // 14 characters plus 90 gives a 104-character destination, which the list reader rejects as
    // too long.
    const std::string longPath = "mc0:/GANTROVA/" + std::string(90, 'L');
    // No separator, a second path missing, an overlong path, then a good line that
    // ends the list at the end of the file without an empty line.
    writeFile(disc / "INSTALL.CNF",
              "cdrom0:\\A.BIN;1\r\n"
              "cdrom0:\\A.BIN;1   \r\n"
              "cdrom0:\\A.BIN;1 " +
                  longPath +
                  "\r\n"
                  "cdrom0:\\B.BIN;1 mc0:/GANTROVA/B.BIN");
    EXPECT_EQ(installCountEntries(), 4);
    EXPECT_EQ(installFromDisc(1), 0);
    EXPECT_EQ(hostStandardLog(),
              "Linea de la lista sin destino: cdrom0:\\A.BIN;1\n"
              "Linea de la lista sin destino: cdrom0:\\A.BIN;1   \n"
              "Ruta demasiado larga en la lista: cdrom0:\\A.BIN;1 " +
                  longPath + "\n");
    EXPECT_EQ(readFile(card / "GANTROVA/B.BIN"), "b");
    EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(card / "GANTROVA")) ++entries;
    // A.BIN is absent: every line naming it was bad.
    EXPECT_EQ(entries, 4);  // icon.sys, gantrova.icn, B.BIN, GANTROVA.XML
}

// Source and destination are split at any run of spaces or tabs, leading whitespace is skipped,
// the parser does not require card paths, and counting stops at the first empty line, so "d e" is
// not an entry.
TEST_F(Install, ListReadingGivesEntriesInOrder) {
    writeFile(disc / "INSTALL.CNF", "  a.elf\t\tmc0:/X/a.elf\r\nb c\r\n\r\nd e\r\n");
    EXPECT_EQ(installListExists(), 1);
    ASSERT_EQ(installCountEntries(), 2);
    InstallEntry entries[2];
    EXPECT_EQ(installReadEntries(entries, 2), 0);
    EXPECT_STREQ(entries[0].source, "a.elf");
    EXPECT_STREQ(entries[0].destination, "mc0:/X/a.elf");
    EXPECT_STREQ(entries[1].source, "b");
    EXPECT_STREQ(entries[1].destination, "c");
    // With no list, existence reads 0 while counting and reading return -1; each of those two logs
    // one open failure, hence two lines.
    fs::remove(disc / "INSTALL.CNF");
    EXPECT_EQ(installListExists(), 0);
    EXPECT_EQ(installCountEntries(), -1);
    EXPECT_EQ(installReadEntries(entries, 2), -1);
    EXPECT_EQ(hostStandardLog(),
              "Fallo abriendo el archivo cdrom0:\\INSTALL.CNF;1\n"
              "Fallo abriendo el archivo cdrom0:\\INSTALL.CNF;1\n");
}

// Without the disc's menu file the list entries are still copied, but the result is -1 and the
// third frame is the error display in place of a Reading frame.
TEST_F(Install, NoDiscMenuFileEndsWithTheErrorDisplay) {
    fs::remove(disc / "GANTROVA.XML");
    writeFile(disc / "A.BIN", "a");
    writeFile(disc / "INSTALL.CNF", "cdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\r\n");
    EXPECT_EQ(installFromDisc(1), -1);
    EXPECT_EQ(readFile(card / "GANTROVA/A.BIN"), "a");
    EXPECT_FALSE(fileExists(card / "GANTROVA/GANTROVA.XML"));
    EXPECT_EQ(hostStandardLog(), "Error, no se pudo abrir cdrom0:\\GANTROVA.XML;1\n");
    ASSERT_EQ(presented.size(), 3u);
    expectFrames({presented[2]}, {{nullptr, "Error: cdrom0:\\GANTROVA.XML;1", kErrorRed}});
}

// Without a list, or without a disc, the installation draws nothing, writes nothing, logs nothing
// and returns 0.
TEST_F(Install, NoListDrawsAndWritesNothing) {
    writeFile(disc / "A.BIN", "a");
    EXPECT_EQ(installFromDisc(1), 0);
    runOptions().discPath.clear();  // and no disc at all
    EXPECT_EQ(installFromDisc(3), 0);
    EXPECT_TRUE(presented.empty());
    EXPECT_TRUE(fs::is_empty(card.path));
    EXPECT_EQ(hostStandardLog(), "");
}

// When the card's GANTROVA is a file, or a directory holding anything beyond a write's leftover,
// making the directory fails with -1. The installation then returns -1 before any frame or copy.
// The list points at the card root so any copy would show.
TEST_F(Install, ACardDirectoryThatCannotBeMadeStopsBeforeAnyCopy) {
    writeFile(disc / "INSTALL.CNF", "cdrom0:\\GANTROVA.XML;1 mc0:/OTHER.XML\r\n");
    // The name is taken by something that is not an interrupted installation's
    // empty directory: it is left exactly as it is.
    struct Case {
        const char* title;
        std::function<void()> make;
        std::vector<std::string> kept;  // what the card's GANTROVA still holds
    };
    const Case cases[] = {
        {"a directory holding a user's file", [&] { writeFile(card / "GANTROVA/SAVE.DAT", "mine"); }, {"SAVE.DAT"}},
        {"a directory holding a directory", [&] { fs::create_directories(card / "GANTROVA/SUB"); }, {"SUB"}},
        {"a user's file beside a write's leftover",
         [&] {
             writeFile(card / "GANTROVA/.gantrova-partial-icon.sys.AbCd", "half");
             writeFile(card / "GANTROVA/gantrova.icn", "old icon");
         },
         {"gantrova.icn"}},
        {"a file named GANTROVA", [&] { writeFile(card / "GANTROVA", "file"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(card.path);
        fs::create_directories(card.path);
        c.make();
        hostClearLogs();
        EXPECT_EQ(installCreateCardDirectory(), -1);
        EXPECT_EQ(installFromDisc(1), -1);
        EXPECT_EQ(hostStandardLog(), "Fallo creando directorio-icono en MC: -1\n");
        EXPECT_FALSE(fileExists(card / "OTHER.XML"));
        EXPECT_FALSE(fileExists(card / "GANTROVA/icon.sys"));
        if (fs::is_directory(card / "GANTROVA")) {
            for (const auto& name : c.kept) EXPECT_TRUE(fs::exists(card / ("GANTROVA/" + name))) << name;
        } else {
            EXPECT_EQ(readFile(card / "GANTROVA"), "file");
        }
        EXPECT_TRUE(presented.empty());
    }
}

// An empty GANTROVA, or one holding only a write's temporary, counts as an interrupted first
// installation: the icon files are written and the temporary is removed.
TEST_F(Install, AnEmptyCardDirectoryLeftByAnInterruptedFirstInstallationIsCompleted) {
    writeFile(disc / "A.BIN", "a");
    writeFile(disc / "INSTALL.CNF", "cdrom0:\\A.BIN;1 mc0:/GANTROVA/A.BIN\r\n");
    // Stopped right after the directory was made, or while icon.sys went to its temporary.
    for (bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "with a write's temporary" : "empty");
        fs::remove_all(card.path);
        fs::create_directories(card / "GANTROVA");
        if (leftover) writeFile(card / "GANTROVA/.gantrova-partial-icon.sys.x1Y2", std::string(300, 'h'));
        hostClearLogs();
        EXPECT_EQ(installFromDisc(1), 0);
        EXPECT_EQ(hostStandardLog(), "");
        EXPECT_EQ(readFile(card / "GANTROVA/icon.sys"), expectedIconSys());
        EXPECT_EQ(readFile(card / "GANTROVA/gantrova.icn"),
                  std::string(reinterpret_cast<const char*>(cardIcon.bytes), cardIcon.size()));
        EXPECT_EQ(readFile(card / "GANTROVA/A.BIN"), "a");
        EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(card / "GANTROVA")) ++entries;
        EXPECT_EQ(entries, 4);  // icon.sys, gantrova.icn, A.BIN, GANTROVA.XML: no leftover
    }
}

// An installation stopped (killed) or failed at each step of its writing in turn, on a card
// folder and on a card image: every card file is as it was or complete, the files listed
// before the one a stop cut are all complete, icon.sys is untouched, and a later
// installation completes everything and clears what the stops left behind.
TEST_F(Install, AnInstallationStoppedOrFailedAtEachStepLeavesEachFileOldOrComplete) {
    // Thousands of installations run here, so frames are not recorded.
    gfxSetFrameSink(nullptr);  // no frame recording
    const int files = 4;
    const size_t size = 300000;
    std::string list;
    for (int f = 0; f < files; ++f)
        list += "cdrom0:\\F" + std::to_string(f) + ".BIN;1 mc0:/GANTROVA/F" + std::to_string(f) + ".BIN\r\n";
    writeFile(disc / "INSTALL.CNF", list);
    std::vector<std::string> names;
    for (int f = 0; f < files; ++f) names.push_back("F" + std::to_string(f) + ".BIN");
    names.push_back("GANTROVA.XML");
    // Seed parity sets the sizes: seed 7 adds 70000 bytes, seed 8 none, so F1 is 369000 bytes old
    // and 299000 new; a cut file matches neither version. The menu file gets the seed appended, so
    // its versions differ too.
    auto writeDisc = [&](unsigned seed) {
        std::vector<std::string> complete;
        for (int f = 0; f < files; ++f) {
            complete.push_back(binary(size - f * 1000 + seed % 2 * 70000, seed * 16 + f));
            writeFile(disc / names[static_cast<size_t>(f)], complete.back());
        }
        complete.push_back(menu + std::to_string(seed));
        writeFile(disc / "GANTROVA.XML", complete.back());
        return complete;
    };
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "a card image" : "a card folder");
        ScratchDir place;
        // A card image is one formatted file; a card folder is the scratch directory itself.
        std::string cardPath = image ? place / "card.ps2" : place.path;
        if (image) {
            ASSERT_TRUE(cardImageFormat(cardPath, true));
        }
        runOptions().cardPath = cardPath;
        // A card file as a reader sees it now ("<missing>" when it is not there).
        auto cardFile = [&](const std::string& name) {
            std::string bytes = "<missing>";
            int fd = fioOpen(("mc0:/GANTROVA/" + name).c_str(), kFioReadOnly);
            if (fd <= 0) return bytes;
            int length = fioLseek(fd, 0, kFioSeekEnd);
            fioLseek(fd, 0, kFioSeekSet);
            bytes.assign(static_cast<size_t>(std::max(length, 0)), '\0');
            if (fioRead(fd, bytes.data(), length) != length) bytes = "<unreadable>";
            fioClose(fd);
            fioExit();
            return bytes;
        };
        // What a stop leaves beside the files: a write's temporary, the image's journal.
        auto leftBehind = [&] {
            int count = 0;
            for (const auto& entry : fs::recursive_directory_iterator(place.path)) {
                std::string name = entry.path().filename().string();
                count += name.rfind(".gantrova-", 0) == 0;
            }
            return count;
        };
        // The seed-7 installation sets the old contents; a fault-free seed-8 run then gives the
        // number of write steps to stop or fail at.
        std::vector<std::string> oldFiles = writeDisc(7);
        ASSERT_EQ(installFromDisc(1), 0);
        fioExit();
        writeDisc(8);
        injectCardWriteFault(CardWriteFault::None);
        ASSERT_EQ(installFromDisc(1), 0);
        fioExit();
        const int steps = cardWriteSteps();
        cardWriteUseGate(nullptr);
        ASSERT_GT(steps, files);
        // Once present, icon.sys is not written again, so every run must leave it as this
        // snapshot.
        const std::string iconSys = cardFile("icon.sys");
        int runs = 0;
        for (CardWriteFault fault : {CardWriteFault::Stop, CardWriteFault::Fail}) {
            for (int step = 1; step <= steps; ++step) {
                SCOPED_TRACE(std::string(fault == CardWriteFault::Stop ? "stopped" : "failed") + " at step " +
                             std::to_string(step) + " of " + std::to_string(steps));
                // Each step starts from a card holding the old seed-7 files, with the seed-8 files
                // then put on the disc.
                writeDisc(7);
                ASSERT_EQ(installFromDisc(1), 0);
                fioExit();
                std::vector<std::string> complete = writeDisc(8);
                if (fault == CardWriteFault::Stop) {
                    // A stop runs in a child process that ends at the chosen step, so the test
                    // continues and inspects what was left.
                    runChildKilledAfter(
                        [&] {
                            injectCardWriteFault(fault, step);
                            installFromDisc(1);
                            fioExit();
                        },
                        -1);
                } else {
                    injectCardWriteFault(fault, step);
                    installFromDisc(1);
                    fioExit();
                    cardWriteUseGate(nullptr);
                }
                ++runs;
                bool keptSeen = false;
                // Files are checked in list order, the menu file last. After a stop, once one file
                // is found still old, no later file may be complete: F0 new, F1 old, F2 new fails.
                for (size_t i = 0; i < names.size(); ++i) {
                    SCOPED_TRACE(names[i]);
                    std::string now = cardFile(names[i]);
                    bool isComplete = now == complete[i], isKept = now == oldFiles[i];
                    EXPECT_TRUE(isKept || isComplete) << "size " << now.size();
                    if (fault == CardWriteFault::Stop) {
                        EXPECT_FALSE(isComplete && keptSeen) << "complete after a file the stop cut";
                    }
                    keptSeen |= isKept;
                }
                EXPECT_EQ(cardFile("icon.sys"), iconSys);
                // After each run on an image, the program's own card check must pass.
                if (image) {
                    RunResult check = runGantrova({"card", "check", cardPath});
                    EXPECT_EQ(check.status, 0) << check.err;
                }
            }
        }
        RecordProperty(image ? "runsOnAnImage" : "runsOnAFolder", runs);
        std::printf("%s: %d runs, stopped and failed at each of %d steps\n", image ? "card image" : "card folder", runs,
                    steps);
        // A later installation completes everything and clears what the stops left behind.
        std::vector<std::string> complete = writeDisc(8);
        EXPECT_EQ(installFromDisc(1), 0);
        fioExit();
        for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(cardFile(names[i]) == complete[i]) << names[i];
        EXPECT_EQ(leftBehind(), 0);
    }
}

// The whole program: a start from a disc with the list installs with its progress
// screen, then goes on to the menu.
TEST(InstallRun, AStartFromTheDiscInstallsThenShowsTheMenu) {
    ScratchDir disc, card, out;
    const std::string menu =
        "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n<path>\r\nmc0:/GANTROVA/BOOT.ELF\r\n"
        "</item>\r\n</gantrova>\r\n";
    writeFile(disc / "GANTROVA.XML", menu);
    writeFile(disc / "BOOT.ELF", binary(100000, 3));
    writeFile(disc / "INSTALL.CNF",
              "cdrom0:\\BOOT.ELF;1 mc0:/GANTROVA/BOOT.ELF\r\n"
              "cdrom0:\\NOPE.ELF;1 mc0:/GANTROVA/NOPE.ELF\r\n");
    RunResult run = runGantrova({"--headless", "--language", "en", "--disc", disc.path, "--card", card.path, "--until",
                                 "12000", "--frames", out / "frames", "--screenshot", out / "end.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Error, no se pudo abrir cdrom0:\\NOPE.ELF;1\n"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(card / "GANTROVA/BOOT.ELF"), binary(100000, 3));
    EXPECT_EQ(readFile(card / "GANTROVA/GANTROVA.XML"), menu);
    EXPECT_EQ(readFile(card / "GANTROVA/icon.sys"), expectedIconSys());

    // Saved frames are sorted by the same colour thresholds as expectFrames: progress frames have
    // header, status and text, error frames red status and text with no header.
    int progressFrames = 0, errorFrames = 0;
    for (const auto& entry : fs::directory_iterator(out / "frames")) {
        PngImage image;
        ASSERT_TRUE(readPng(entry.path().string(), image));
        // The PNG's pixels become a Frame, and countColor indexes it with kWidth, so the saved
        // frames are taken to be kWidth wide.
        Frame frame(image.pixels.begin(), image.pixels.end());
        bool header = countColor(frame, 50, 50, 400, 50, kHeaderPurple) > 400 * 50 / 2;
        bool status = countColor(frame, 0, 200, 512, 50, kStatusBlue) > 512 * 50 / 2;
        bool error = countColor(frame, 0, 200, 512, 50, kErrorRed) > 512 * 50 / 2;
        bool text = countColor(frame, 0, 200, 512, 50, kWhite) > 100;
        progressFrames += header && status && text;
        errorFrames += !header && error && text;
    }
    EXPECT_GT(progressFrames, 0);
    EXPECT_GT(errorFrames, 0);
    // The menu has replaced the progress screen.
    PngImage end;
    ASSERT_TRUE(readPng(out / "end.png", end));
    Frame last(end.pixels.begin(), end.pixels.end());
    // The last screenshot shows neither header purple nor error red anywhere.
    EXPECT_EQ(countColor(last, 0, 0, end.width, end.height, kHeaderPurple), 0);
    EXPECT_EQ(countColor(last, 0, 0, end.width, end.height, kErrorRed), 0);
}
