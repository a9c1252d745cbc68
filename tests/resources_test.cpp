// The built-in resources as the program carries them: pictures decode to the
// sizes of their roles, the PCX arrows and their palettes, the fonts, the icon
// model and the about texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "app/pictures.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "ui/draw.h"
#include "ui/jpeg.h"

namespace {

struct PictureCase {
    const char* name;
    const ResourceBlock* block;
    int width;
    int height;
};

const PictureCase kPictures[] = {
    {"picSplash", &picSplash, 530, 530},
    {"picMainBackground", &picMainBackground, 530, 530},
    {"picLegendLeftEs", &picLegendLeftEs, 99, 15},
    {"picLegendLeftEn", &picLegendLeftEn, 99, 15},
    {"picLegendRightEs", &picLegendRightEs, 99, 15},
    {"picLegendRightEn", &picLegendRightEn, 99, 15},
    {"picAboutBackground", &picAboutBackground, 530, 530},
    {"picLoadingBackground", &picLoadingBackground, 530, 530},
    {"picLoadingCaptionEs", &picLoadingCaptionEs, 497, 55},
    {"picLoadingCaptionEn", &picLoadingCaptionEn, 497, 55},
    {"picAboutHeaderEs", &picAboutHeaderEs, 400, 45},
    {"picAboutHeaderEn", &picAboutHeaderEn, 400, 45},
    {"picDefaultThumb", &picDefaultThumb, 130, 155},
};

// Each picture goes through open, query, read and close in that order, since the query and the
// read take no buffer and act on whatever buffer was opened last; closing before the next open
// keeps each case on its own picture.
TEST(Resources, EveryPictureDecodesToTheSizeOfItsRole) {
    size_t total = 0;
    for (const PictureCase& picture : kPictures) {
        ASSERT_GT(picture.block->size(), 0u) << picture.name;
        EXPECT_EQ(jpegOpenBuffer(picture.block->bytes, picture.block->size()), 0) << picture.name;
        JpegInfo info{};
        jpegQueryInfo(&info);
        EXPECT_EQ(info.width, picture.width) << picture.name;
        EXPECT_EQ(info.height, picture.height) << picture.name;
        EXPECT_EQ(info.bytesPerPixel, 3) << picture.name;
        // The buffer holds exactly one decoded picture, width by height by three bytes, for
        // example 530 x 530 x 3 = 842700 bytes for a full-screen picture.
        std::string pixels(static_cast<size_t>(info.width) * info.height * info.bytesPerPixel, '\0');
        EXPECT_EQ(jpegReadRows(reinterpret_cast<unsigned char*>(pixels.data())), 0) << picture.name;
        jpegCloseDecoder();
        total += pixels.size();
    }
    // The sum over all thirteen pictures: 4 x 842700 + 4 x 4455 + 2 x 82005 + 2 x 54000 + 60450 =
    // 3721080.
    EXPECT_EQ(total, 3721080u);
}

TEST(Resources, PcxPalettesGiveTheirOffsetsAndTheArrowsDrawInsideTheirBox) {
    freshRun();
    runOptions().headless = true;
    gfxInit();
    gfxSetEnvironment(testScreenEnv());

    // Loading a palette starts writing at index `next` and advances it. The expectations mean the
    // first arrow's palette fills 53 entries (4 to 57) and the second fills 27 entries (57 to 84).
    int next = 4;
    loadPcxPalette(pcxNextPage.bytes, pcxNextPage.size(), colorTable, &next);
    EXPECT_EQ(next, 57);
    loadPcxPalette(pcxPrevPage.bytes, pcxPrevPage.size(), colorTable, &next);
    EXPECT_EQ(next, 84);

    // Drawn on a cleared screen, each arrow changes pixels only inside its 44 x 30 box.
    struct Arrow {
        const ResourceBlock* block;
        int x;
        int paletteOffset;
    };
    // The palette offsets are the start indices the two loads above used. At x 460 the box ends at
    // 504, inside the 512-wide screen.
    for (Arrow arrow : {Arrow{&pcxNextPage, 460, 4}, Arrow{&pcxPrevPage, 5, 57}}) {
        // Colour 0 everywhere means any non-zero pixel after drawing came from the arrow.
        gfxFillRect(0, 0, 0, 512, 448, 0);
        drawPcx(arrow.block->bytes, arrow.block->size(), arrow.x, 0, colorTable, arrow.paletteOffset);
        gfxFlush();
        int buffer = gfxDrawBuffer();
        int inside = 0;
        for (int y = 0; y < 448; ++y) {
            for (int x = 0; x < 512; ++x) {
                bool drawn = gfxFrameBufferPixel(buffer, x, y) != 0;
                bool inBox = x >= arrow.x && x < arrow.x + 44 && y < 30;
                if (drawn && !inBox) FAIL() << "pixel outside the arrow's box at " << x << "," << y;
                inside += drawn;
            }
        }
        EXPECT_EQ(inside, 44 * 30) << "every pixel of the arrow is drawn in a non-black colour";
    }
}

TEST(Resources, FontsHoldTheGivenGlyphsAndKeepTheirInkInTheMiddleColumns) {
    ASSERT_EQ(font8x8.size(), 1024u);
    ASSERT_EQ(font16x16.size(), 8192u);
    const unsigned char exclamation[8] = {0x00, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x00};
    const unsigned char capitalA[8] = {0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x00};
    EXPECT_EQ(std::memcmp(font8x8.bytes + ('!' - 32) * 8, exclamation, 8), 0);
    EXPECT_EQ(std::memcmp(font8x8.bytes + ('A' - 32) * 8, capitalA, 8), 0);

    int outsideTwoToThirteen = 0;
    for (int bank = 0; bank < 2; ++bank) {
        for (int code = 33; code < 127; ++code) {
            // Glyphs are 32 bytes and each bank holds 128 codes from 32 on. For example bank 1,
            // 'A' (65) starts at (128 + 33) x 32 = 5152.
            const unsigned char* glyph = font16x16.bytes + (bank * 128 + code - 32) * 32;
            uint16_t ink = 0;
            // Each row is two bytes, low byte first. OR-ing all sixteen rows gives a mask of every
            // column that is inked in any row.
            for (int row = 0; row < 16; ++row) ink |= glyph[row * 2] | glyph[row * 2 + 1] << 8;
            EXPECT_NE(ink, 0) << "bank " << bank << " code " << code << " has no ink";
            // Bit 15 is column 0: columns 0 and 15 must stay clear.
            EXPECT_EQ(ink & 0x8001, 0) << "bank " << bank << " code " << code;
            // 0x4002 is columns 1 and 14. Of the 188 glyphs checked, at most ten may reach them.
            if (ink & 0x4002) ++outsideTwoToThirteen;
        }
    }
    EXPECT_LE(outsideTwoToThirteen, 10);
}

// The memory-card icon model: header, one shape, vertices, animation, texture.
TEST(Resources, CardIconIsAWellFormedIconModel) {
    const unsigned char* icon = cardIcon.bytes;
    uint32_t size = cardIcon.size();
    // The reader has no bounds check of its own, so every read below follows a size assertion that
    // covers it.
    auto u32 = [&](uint32_t offset) {
        return static_cast<uint32_t>(icon[offset] | icon[offset + 1] << 8 | icon[offset + 2] << 16 |
                                     icon[offset + 3] << 24);
    };
    ASSERT_GE(size, 20u);
    EXPECT_EQ(u32(0), 0x00010000u);
    uint32_t shapes = u32(4);
    EXPECT_EQ(shapes, 1u);
    EXPECT_EQ(u32(8), 0x07u) << "textured, uncompressed";
    float scale;
    std::memcpy(&scale, icon + 12, 4);
    EXPECT_EQ(scale, 1.0f);
    uint32_t vertices = u32(16);
    ASSERT_GT(vertices, 0u);
    EXPECT_EQ(vertices % 3, 0u) << "a triangle list";
    // The vertex data after the 20-byte header takes shapes x 8 + 16 bytes per vertex. With one
    // shape and 36 vertices that is 20 + 36 x 24 = 884.
    uint32_t offset = 20 + vertices * (shapes * 8 + 8 + 4 + 4);
    ASSERT_LE(offset + 20, size);
    EXPECT_EQ(u32(offset), 1u) << "animation header id";
    uint32_t frames = u32(offset + 16);
    // After the 20-byte animation header, each frame has an 8-byte header whose second word counts
    // 8-byte keys.
    offset += 20;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        ASSERT_LE(offset + 8, size);
        uint32_t keys = u32(offset + 4);
        offset += 8 + keys * 8;
    }
    // Whatever is left after the frames must be exactly 32768 bytes.
    EXPECT_EQ(size - offset, 128u * 128u * 2u) << "an uncompressed 128 x 128 texture ends the file";
}

TEST(Resources, AboutTextsHaveTheirLineCountsAndWidths) {
    struct Case {
        const ResourceBlock* block;
        int newlines;
        const char* title;
    };
    for (Case c : {Case{&aboutTextEn, 38, "1.41"}, Case{&aboutTextEs, 40, "1.41"}}) {
        std::string text(reinterpret_cast<const char*>(c.block->bytes), c.block->size());
        // Equal lengths mean the text has no NUL inside it and a NUL right after its last counted
        // byte.
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(c.block->bytes)), text.size()) << "carried as a C string";
        int newlines = 0;
        size_t lineStart = 0;
        // The loop runs to i == size so the last line, which has no closing newline, is
        // width-checked too. Only real newline characters are counted.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '\n') {
                EXPECT_LE(i - lineStart, 51u) << text.substr(lineStart, i - lineStart);
                lineStart = i + 1;
                if (i < text.size()) ++newlines;
            } else {
                EXPECT_GE(static_cast<unsigned char>(text[i]), 32) << "printable";
                EXPECT_LE(static_cast<unsigned char>(text[i]), 127) << "within the 8x8 font";
            }
        }
        EXPECT_EQ(newlines, c.newlines);
        EXPECT_EQ(text[0], '\n') << "starts with an empty line";
        // The title is the line after the leading empty line. It is upper-cased so the name
        // matches in any case.
        std::string title = text.substr(1, text.find('\n', 1) - 1);
        for (char& ch : title) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(title.find("GANTROVA"), std::string::npos) << title;
        EXPECT_NE(title.find(c.title), std::string::npos) << title;
    }
}

TEST(Resources, SongIsAFourChannelProtrackerModule) {
    ASSERT_GT(modSong.size(), 1084u);
    // Bytes 1080 to 1083 hold the Protracker four-channel signature, and byte 950 holds the number
    // of positions in the song's order table.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(modSong.bytes) + 1080, 4), "M.K.");
    int songLength = modSong.bytes[950];
    EXPECT_GE(songLength, 1);
    EXPECT_LE(songLength, 128);
}

}  // namespace
