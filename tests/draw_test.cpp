// Drawing primitives on real frame-buffer pixels: clears, picture blits, PCX
// pictures and palettes, glyphs, labels and text boxes. The geometry tests use
// small fixture fonts whose glyphs are solid blocks, so that the ink of a text
// is a rectangle that can be measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/pictures.h"
#include "app/startup.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "state/gantrova_state.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "ui/draw.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBox = 0x804020, kBackground = 0x000000;

// 8x8 font: every glyph a solid block, except the space (empty).
std::vector<unsigned char> solidFont8() {
    std::vector<unsigned char> font(1024, 0xFF);
    for (int row = 0; row < 8; ++row) font[row] = 0;
    return font;
}

// 16x16 font: bank 0 glyphs solid 16 x 16; bank 1 glyphs solid in columns 2 to 13
// (12 wide, so a text set 12 apart is one solid band); spaces empty.
std::vector<unsigned char> solidFont16() {
    std::vector<unsigned char> font(8192);
    for (int bank = 0; bank < 2; ++bank)
        for (int glyph = 0; glyph < 128; ++glyph)
            for (int row = 0; row < 16; ++row) {
                uint16_t bits = glyph == 0 ? 0 : bank == 0 ? 0xFFFF : 0x3FFC;
                size_t offset = static_cast<size_t>((bank * 128 + glyph) * 32 + row * 2);
                font[offset] = bits & 0xFF;
                font[offset + 1] = bits >> 8;
            }
    return font;
}

const std::vector<unsigned char>& fixtureFont8() {
    static const std::vector<unsigned char> font = solidFont8();
    return font;
}
const std::vector<unsigned char>& fixtureFont16() {
    static const std::vector<unsigned char> font = solidFont16();
    return font;
}

void startScreen() {
    freshRun();
    gfxInit();
    gfxSetEnvironment(testScreenEnv());
    drawFonts = DrawFonts{fixtureFont8().data(), fixtureFont16().data()};
}

// The smallest rectangle holding every pixel of the colour in the drawing buffer.
struct Ink {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // right and bottom exclusive; all 0 when there is none
    int count = 0;
    bool solid() const { return count == (x2 - x1) * (y2 - y1); }
};

Ink inkOf(uint32_t color, int buffer = 0) {
    gfxFlush();
    Ink ink;
    ink.x1 = ink.y1 = 1 << 20;
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x) {
            if (gfxFrameBufferPixel(buffer, x, y) != color) continue;
            ++ink.count;
            ink.x1 = std::min(ink.x1, x);
            ink.y1 = std::min(ink.y1, y);
            ink.x2 = std::max(ink.x2, x + 1);
            ink.y2 = std::max(ink.y2, y + 1);
        }
    if (ink.count == 0) ink = Ink{};
    return ink;
}

void expectInk(const Ink& ink, int x1, int y1, int x2, int y2, bool solid = true) {
    EXPECT_EQ(ink.x1, x1);
    EXPECT_EQ(ink.y1, y1);
    EXPECT_EQ(ink.x2, x2);
    EXPECT_EQ(ink.y2, y2);
    if (solid) {
        EXPECT_TRUE(ink.solid()) << ink.count << " pixels";
    }
}

// A PCX file: header with the picture's corners and plane count, the encoded
// rows, then the palette trailer (marker 12 and 256 entries of R, G, B).
std::string makePcx(int width, int height, const std::string& data, const std::vector<uint32_t>& palette,
                    int planes = 1, int marker = 12) {
    std::string pcx(128, '\0');
    pcx[0] = 10;
    pcx[2] = 1;
    pcx[3] = 8;
    auto put16 = [&](int offset, int value) {
        pcx[offset] = static_cast<char>(value & 0xFF);
        pcx[offset + 1] = static_cast<char>(value >> 8);
    };
    put16(4, 0);
    put16(6, 0);
    put16(8, width - 1);
    put16(10, height - 1);
    pcx[65] = static_cast<char>(planes);
    pcx += data;
    pcx += static_cast<char>(marker);
    for (int k = 0; k < 256; ++k) {
        uint32_t rgb = k < static_cast<int>(palette.size()) ? palette[k] : 0;
        pcx += static_cast<char>(rgb >> 16);  // red
        pcx += static_cast<char>(rgb >> 8);   // green
        pcx += static_cast<char>(rgb);        // blue
    }
    return pcx;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// ---- Clears and present --------------------------------------------------------------

TEST(DrawClear, ClearBothBuffersFillsBothAndSetsTheBackground) {
    startScreen();
    clearBothBuffers(0xDA4918);
    EXPECT_EQ(inkOf(0xDA4918, 0).count, 512 * 448);
    EXPECT_EQ(inkOf(0xDA4918, 1).count, 512 * 448);
    EXPECT_EQ(gfxBackgroundColor(), 0xDA4918u);
    EXPECT_EQ(gfxDrawBuffer(), 0);
    // Depth test now greater-or-equal at depth 0: later drawing covers earlier.
    gfxFillRect(kBox, 0, 0, 10, 10, 0);
    expectInk(inkOf(kBox), 0, 0, 10, 10);
}

TEST(DrawClear, ClearScreenCoversTheSettingsSizeWithoutPresenting) {
    startScreen();
    ScreenSettings settings{};
    settings.width = 100;
    settings.height = 50;
    clearScreen(kBox, &settings);
    expectInk(inkOf(kBox), 0, 0, 100, 50);
    EXPECT_EQ(gfxDisplayedBuffer(), 1);
}

TEST(DrawPresent, ShowsTheDrawnFrameAtTheNextBlank) {
    startScreen();
    gfxFillRect(kBox, 0, 0, 20, 20, 0);
    presentFrame();
    EXPECT_EQ(virtualClockNs(), 16666667);
    EXPECT_EQ(gfxDisplayedBuffer(), 0);
    EXPECT_EQ(gfxDrawBuffer(), 1);
    EXPECT_EQ(gfxDisplayedFrame()[19 * 512 + 19], kBox);
}

// ---- Pictures ------------------------------------------------------------------------

TEST(DrawRgb24Image, NegativePositionsAreClipped) {
    startScreen();
    const int width = 30, height = 25;
    auto colorAt = [](int k, int r) { return static_cast<uint32_t>(k + 1) | (r + 1) << 8 | 0x400000; };
    OwnedPicture picture = makePicture(width, height, colorAt);
    drawRgb24Image(picture.get(), -10, -11);
    gfxFlush();
    int wrong = 0, drawn = 0;
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x) {
            uint32_t expected = x < 20 && y < 14 ? colorAt(x + 10, y + 11) : kBackground;
            if (gfxFrameBufferPixel(0, x, y) != expected) ++wrong;
            if (gfxFrameBufferPixel(0, x, y) != kBackground) ++drawn;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(drawn, 20 * 14);
    EXPECT_EQ(inkOf(kBackground, 1).count, 512 * 448);
}

TEST(DrawRgb24Image, BlackPixelsAreDrawnToo) {
    startScreen();
    gfxFillRect(kBox, 0, 0, 50, 50, 0);
    OwnedPicture black = makePicture(4, 3, [](int, int) { return 0u; });
    drawRgb24Image(black.get(), 10, 10);
    Ink box = inkOf(kBox);
    EXPECT_EQ(box.count, 50 * 50 - 4 * 3);
    for (int y = 10; y < 13; ++y)
        for (int x = 10; x < 14; ++x) EXPECT_EQ(gfxFrameBufferPixel(0, x, y), kBackground);
}

// A built-in picture is always of its role's size: decoded when its JPEG is a colour
// picture of that size, black otherwise, and drawn whole either way.
TEST(BuiltInPictures, AreOfTheirRolesSizeDecodedOrBlack) {
    constexpr uint32_t kColor = 0x2080C0;
    struct Case {
        const char* what;
        std::string jpeg;
        bool decoded;
    };
    const Case cases[] = {
        {"a colour JPEG of the role's size", makeSolidJpeg(99, 15, kColor), true},
        {"a JPEG of another size", makeSolidJpeg(98, 15, kColor), false},
        {"a greyscale JPEG", makeSolidJpeg(99, 15, kColor, true), false},
        {"bytes that are no JPEG", "not a picture at all", false},
        {"no bytes", "", false},
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 4)
                return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startScreen();
        gfxFillRect(kBox, 0, 0, 200, 100, 0);
        OwnedPicture picture(decodeBuiltInPicture(reinterpret_cast<const unsigned char*>(c.jpeg.data()),
                                                  static_cast<uint32_t>(c.jpeg.size()), 99, 15));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, 99);
        EXPECT_EQ(picture->height, 15);
        drawRgb24Image(picture.get(), 10, 20);
        gfxFlush();
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                uint32_t pixel = gfxFrameBufferPixel(0, x, y);
                bool inside = x >= 10 && x < 109 && y >= 20 && y < 35;
                bool right = !inside ? pixel == kBox : c.decoded ? near(pixel, kColor) : pixel == kBackground;
                if (!right) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DrawPcx, PalettesStopAtBlackFillTheTableOrAreRefused) {
    std::vector<uint32_t> all256(256);
    for (int k = 0; k < 256; ++k) all256[k] = 0x010203 + k;
    struct Case {
        const char* name;
        std::vector<uint32_t> palette;
        int planes, marker;
        int expectedStored;
    };
    const Case cases[] = {
        {"black first", {0x000000, 0x112233}, 1, 12, 0},
        {"black at 3", {0x112233, 0x445566, 0x778899, 0x000000, 0xAABBCC}, 1, 12, 3},
        {"256 entries", all256, 1, 12, 256},
        {"three planes", {0x112233}, 3, 12, 0},
        {"bad marker", {0x112233}, 1, 10, 0},
    };
    for (const Case& c : cases) {
        std::string pcx = makePcx(2, 1, "\x01\x02", c.palette, c.planes, c.marker);
        std::vector<uint64_t> table(kColorTableSize, 0xEEEEEEEE);
        int next = 7;
        loadPcxPalette(bytesOf(pcx), static_cast<uint32_t>(pcx.size()), table.data(), &next);
        EXPECT_EQ(next, 7 + c.expectedStored) << c.name;
        for (int k = 0; k < c.expectedStored; ++k) {
            uint32_t rgb = c.palette[k];
            uint64_t packed = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
            EXPECT_EQ(table[7 + k], packed) << c.name << " entry " << k;
        }
        EXPECT_EQ(table[7 + c.expectedStored], 0xEEEEEEEEu) << c.name;
        EXPECT_EQ(table[6], 0xEEEEEEEEu) << c.name;
    }
}

TEST(DrawPcx, PaletteOfATooShortFileIsIgnored) {
    const unsigned char tiny[70] = {10, 5, 1, 8};
    std::vector<uint64_t> table(kColorTableSize, 0);
    int next = 4;
    loadPcxPalette(tiny, sizeof tiny, table.data(), &next);
    loadPcxPalette(tiny, 0, table.data(), &next);
    EXPECT_EQ(next, 4);
}

TEST(DrawPcx, PaletteThatWouldOverflowTheTableStopsAtItsEnd) {
    std::vector<uint32_t> palette(256, 0x102030);
    std::string pcx = makePcx(1, 1, "\x01", palette);
    std::vector<uint64_t> table(kColorTableSize, 0);
    int next = kColorTableSize - 10;
    loadPcxPalette(bytesOf(pcx), static_cast<uint32_t>(pcx.size()), table.data(), &next);
    EXPECT_EQ(next, kColorTableSize);
}

TEST(DrawPcx, RunsSinglesZeroRunsAndRunsPastTheRowEnd) {
    startScreen();
    std::vector<uint64_t> table(kColorTableSize, 0);
    const int offset = 10;
    const uint32_t colors[] = {0, 0x0000AA, 0x00BB00, 0xCC0000, 0x00DDDD};
    for (int k = 1; k <= 4; ++k) table[offset + k] = colors[k];
    // Row 0: a run of 0 (two bytes, nothing drawn), then the singles 1 2 3 4.
    // Row 1: a run of 6 of colour 3 in a 4-wide picture: drawn whole, past the end.
    // Row 2: starts with the byte after that run: a run of 2 of colour 4, then 1 1.
    std::string data =
        "\xC0\x02\x01\x02\x03\x04"
        "\xC6\x03"
        "\xC2\x04\x01\x01";
    std::string pcx = makePcx(4, 3, data, {0x010101});
    drawPcx(bytesOf(pcx), static_cast<uint32_t>(pcx.size()), 100, 50, table.data(), offset);
    gfxFlush();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(gfxFrameBufferPixel(0, 100 + k, 50), colors[k + 1]);
    expectInk(inkOf(colors[3]), 100, 50, 106, 52, false);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(gfxFrameBufferPixel(0, 100 + k, 51), colors[3]);
    EXPECT_EQ(gfxFrameBufferPixel(0, 106, 51), kBackground);
    const uint32_t row2[] = {colors[4], colors[4], colors[1], colors[1]};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(gfxFrameBufferPixel(0, 100 + k, 52), row2[k]);
    // Nothing outside the rows drawn (and the run of 0 drew nothing).
    int drawn = 0;
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x)
            if (gfxFrameBufferPixel(0, x, y) != kBackground) ++drawn;
    EXPECT_EQ(drawn, 4 + 6 + 4);
}

TEST(DrawPcx, DataEndingEarlyStopsTheDrawingWithoutReadingPastIt) {
    startScreen();
    std::vector<uint64_t> table(kColorTableSize, 0x00FF00);
    // A header promising 1000 x 1000 pixels, and three bytes of data (the last a
    // run flag with no value byte); no palette trailer at all.
    std::string pcx = makePcx(1000, 1000, "", {});
    pcx.resize(128);
    pcx += "\x05\x05\xC3";
    std::vector<unsigned char> exact(pcx.begin(), pcx.end());  // nothing after the data
    drawPcx(exact.data(), static_cast<uint32_t>(exact.size()), 0, 0, table.data(), 4);
    EXPECT_EQ(inkOf(0x00FF00).count, 2);
    // A header alone, or less, draws nothing.
    drawPcx(exact.data(), 100, 0, 10, table.data(), 4);
    drawPcx(exact.data(), 128, 0, 10, table.data(), 4);
    EXPECT_EQ(inkOf(0x00FF00).count, 2);
}

// ---- Glyphs -------------------------------------------------------------------------

TEST(DrawChar, BuiltInFontsFollowTheirLayout) {
    startScreen();
    drawFonts = DrawFonts{nullptr, nullptr};
    drawChar8('A', 10, 20, kWhite);
    drawChar8('!', 30, 20, kWhite);
    gfxFlush();
    const uint8_t capitalA[8] = {0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x00};
    const uint8_t exclamation[8] = {0x00, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x00};
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            bool inkA = capitalA[row] & (0x80 >> column);
            bool inkMark = exclamation[row] & (0x80 >> column);
            EXPECT_EQ(gfxFrameBufferPixel(0, 10 + column, 20 + row), inkA ? kWhite : kBackground);
            EXPECT_EQ(gfxFrameBufferPixel(0, 30 + column, 20 + row), inkMark ? kWhite : kBackground);
        }
    // A glyph of the built-in serif bank has ink, within its 16 x 16 cell.
    startScreen();
    drawFonts = DrawFonts{nullptr, nullptr};
    drawChar16('M', 100, 100, 1, kWhite);
    Ink ink = inkOf(kWhite);
    EXPECT_GT(ink.count, 20);
    EXPECT_GE(ink.x1, 100);
    EXPECT_GE(ink.y1, 100);
    EXPECT_LE(ink.x2, 116);
    EXPECT_LE(ink.y2, 116);
    drawFonts = DrawFonts{fixtureFont8().data(), fixtureFont16().data()};
}

TEST(DrawChar, Font16BitOrderIsLittleEndianWithBit15Leftmost) {
    startScreen();
    std::vector<unsigned char> font(8192, 0);
    // Bank 1, code 'B': row r has bit 15 - r set (a diagonal from the left).
    for (int row = 0; row < 16; ++row) {
        uint16_t bits = 0x8000 >> row;
        size_t offset = (128 + 'B' - 32) * 32 + row * 2;
        font[offset] = bits & 0xFF;
        font[offset + 1] = bits >> 8;
    }
    drawFonts = DrawFonts{fixtureFont8().data(), font.data()};
    drawChar16('B', 40, 60, 1, kWhite);
    gfxFlush();
    for (int row = 0; row < 16; ++row) EXPECT_EQ(gfxFrameBufferPixel(0, 40 + row, 60 + row), kWhite);
    EXPECT_EQ(inkOf(kWhite).count, 16);
}

TEST(DrawChar, BankZeroSelectsBankZeroAndAnyOtherValueBankOne) {
    struct Case {
        int bank;
        int x1, x2;  // ink columns of a glyph drawn at x = 100
    };
    const Case cases[] = {{0, 100, 116}, {1, 102, 114}, {5, 102, 114}, {-1, 102, 114}};
    for (const Case& c : cases) {
        startScreen();
        drawChar16('Z', 100, 200, c.bank, kWhite);
        expectInk(inkOf(kWhite), c.x1, 200, c.x2, 216);
    }
}

TEST(DrawChar, CodesOutsideTheFontDrawNothing) {
    startScreen();
    for (int code : {-1, 0, 31, 160, 255, 1000}) {
        drawChar8(code, 50, 50, kWhite);
        drawChar16(code, 50, 50, 1, kWhite);
    }
    EXPECT_EQ(inkOf(kWhite).count, 0);
    // Codes 128-159 are in the fonts: the glyph routines draw them.
    drawChar8(130, 50, 50, kWhite);
    expectInk(inkOf(kWhite), 50, 50, 58, 58);
}

// ---- Labels and text boxes --------------------------------------------------------------

TEST(DrawLabel, Label8IsCentredAndOverflowsByHalfTheExcess) {
    struct Case {
        int length;
        int firstColumn;  // relative to the box
    };
    // 17 characters are 136 pixels in a 138-pixel box; 18 are 144 pixels.
    const Case cases[] = {{17, 1}, {18, -3}, {1, 65}, {0, 0}};
    for (const Case& c : cases) {
        startScreen();
        std::string text(c.length, 'M');
        drawLabel8(text.c_str(), 100, 40, 138, 21, kBox);
        Ink box = inkOf(kBox);
        EXPECT_EQ(box.x1, 100);
        EXPECT_EQ(box.y1, 40);
        EXPECT_EQ(box.x2, 238);
        EXPECT_EQ(box.y2, 61);
        if (c.length == 0) {
            EXPECT_EQ(inkOf(kWhite).count, 0);
            continue;
        }
        // Glyph row: y + height / 2 - 4 = 40 + 10 - 4.
        expectInk(inkOf(kWhite), 100 + c.firstColumn, 46, 100 + c.firstColumn + 8 * c.length, 54);
    }
}

TEST(DrawLabel, Label16IsCentredWithTwelvePixelSteps) {
    startScreen();
    drawLabel16("ABC", 0, 0, 100, 40, 1, kBox);
    // First cell at floor((100 - 36) / 2) = 32, ink in columns 2-13 of each cell;
    // glyph row 40 / 2 - 6 = 14.
    expectInk(inkOf(kWhite), 34, 14, 70, 30);
    startScreen();
    drawLabel16("ABCDEFGHIJ", 10, 0, 101, 40, 1, kBox);
    // 120 pixels in 101: floor(-19 / 2) = -10.
    expectInk(inkOf(kWhite), 10 - 10 + 2, 14, 10 - 10 + 120 + 2, 30);
}

TEST(DrawLabel, Label16WithAnEmptyTextDrawsOnlyTheBox) {
    startScreen();
    drawLabel16("", 20, 30, 140, 25, 1, kBox);
    expectInk(inkOf(kBox), 20, 30, 160, 55);
    EXPECT_EQ(inkOf(kWhite).count, 0);
}

TEST(DrawLabel, BytesWithoutATextGlyphLeaveABlankCell) {
    startScreen();
    // Codes 128-159 and 160-255 are not drawn by the text routines, nor control
    // codes; each still takes its cell.
    drawLabel8(
        "A\x80"
        "B\xFF"
        "C\x01"
        "D",
        0, 0, 56, 8, kBox);
    gfxFlush();
    for (int cell = 0; cell < 7; ++cell) {
        bool ink = cell % 2 == 0;
        EXPECT_EQ(gfxFrameBufferPixel(0, cell * 8 + 3, 3), ink ? kWhite : kBox) << cell;
    }
    EXPECT_EQ(inkOf(kWhite).count, 4 * 64);
}

TEST(DrawTextBox, BoxSizeFollowsTheNewlineCount) {
    struct Case {
        const char* text;
        int boxHeight;
        int inkCount;
    };
    const Case cases[] = {
        {"", 25, 0},
        {"ab", 25, 2 * 64},
        {"ab\n", 33, 2 * 64},  // a trailing newline: one line taller
        {"a\nbc\nd", 41, 4 * 64},
    };
    for (const Case& c : cases) {
        startScreen();
        drawTextBox8(c.text, 30, 40, 100, kBox);
        Ink box = inkOf(kBox);
        EXPECT_EQ(box.x1, 30) << c.text;
        EXPECT_EQ(box.y1, 40) << c.text;
        EXPECT_EQ(box.x2, 30 + 110) << c.text;
        EXPECT_EQ(box.y2, 40 + c.boxHeight) << c.text;
        EXPECT_EQ(inkOf(kWhite).count, c.inkCount) << c.text;
    }
}

TEST(DrawTextBox, LinesStartAtTheMarginAndTabsAreSkipped) {
    startScreen();
    drawTextBox8("a\tb\n\tc", 30, 40, 100, kBox);
    gfxFlush();
    // "a" and "b" side by side on the first line, "c" at the start of the second.
    expectInk(inkOf(kWhite), 35, 45, 51, 61, false);
    EXPECT_EQ(inkOf(kWhite).count, 3 * 64);
    for (int y = 45; y < 53; ++y)
        for (int x = 35; x < 51; ++x) EXPECT_EQ(gfxFrameBufferPixel(0, x, y), kWhite);
    for (int y = 53; y < 61; ++y)
        for (int x = 35; x < 43; ++x) EXPECT_EQ(gfxFrameBufferPixel(0, x, y), kWhite);
}

TEST(DrawTextBox, LongLinesRunPastTheBox) {
    startScreen();
    drawTextBox8("abcdefghij", 0, 0, 40, kBox);
    expectInk(inkOf(kWhite), 5, 5, 85, 13);
    expectInk(inkOf(kBox), 0, 0, 50, 25, false);
}

TEST(DrawPcx, RandomPicturesStayWithinTheirBytes) {
    // Random headers and data of random lengths (fixed seed): drawing and palette
    // loading read only the bytes given and draw only on the screen.
    startScreen();
    uint32_t seed = 777;
    auto random = [&seed](uint32_t limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % limit;
    };
    std::vector<uint64_t> table(kColorTableSize, 0x123456);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> pcx(random(1200));
        for (auto& byte : pcx) byte = static_cast<unsigned char>(random(256));
        if (pcx.size() > 11 && random(2)) {
            pcx[8] = static_cast<unsigned char>(random(80));  // keep most pictures small
            pcx[9] = 0;
            pcx[10] = static_cast<unsigned char>(random(80));
            pcx[11] = 0;
        }
        int next = static_cast<int>(random(kColorTableSize + 1));
        loadPcxPalette(pcx.data(), static_cast<uint32_t>(pcx.size()), table.data(), &next);
        EXPECT_LE(next, kColorTableSize);
        drawPcx(pcx.data(), static_cast<uint32_t>(pcx.size()), static_cast<int>(random(600)) - 50,
                static_cast<int>(random(600)) - 50, table.data(), static_cast<int>(random(1100)));
    }
    gfxFlush();
    EXPECT_EQ(inkOf(kBackground, 1).count, 512 * 448);
}
