// Drawing primitives over the drawing kit: clears, picture blits, PCX pictures,
// the two bitmap fonts, labels, text boxes and the present step.
#include "ui/draw.h"

#include <cstddef>

#include "platform/gfx.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"

// Both fonts cover character codes 32 to 159.
static constexpr int kFirstGlyph = 32;
static constexpr int kLastGlyph = 159;
// The text routines draw codes 32 to 127; other bytes leave a blank cell.
static constexpr int kLastTextGlyph = 127;
static constexpr uint32_t kFont8GlyphBytes = 8;
static constexpr uint32_t kFont16GlyphBytes = 32;
static constexpr uint32_t kFont16BankGlyphs = 128;

// The glyph bytes of a font (given, of givenSize bytes, or else the built-in block), or
// null when the glyph lies outside the font data.
static const unsigned char* fontGlyph(const unsigned char* given, uint32_t givenSize, const ResourceBlock& block,
                                      uint32_t offset, uint32_t glyphBytes) {
    const unsigned char* bytes = given ? given : block.bytes;
    uint32_t size = given ? givenSize : block.size();
    if (!bytes || offset + glyphBytes > size) return nullptr;
    return bytes + offset;
}

static inline int16_t kitCoordinate(int value) { return static_cast<int16_t>(value); }

// Floor division by 2 (the label centring rounds towards minus infinity).
static inline int halfFloor(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

bool isTextGlyph(unsigned char code) { return code >= kFirstGlyph && code <= kLastTextGlyph; }

// ---- Clears and the present step ---------------------------------------------------

void clearBothBuffers(PackedColor color) {
    gfxSetDepthTest(1, kDepthTestAlways);
    gfxFillRect(color, 0, 0, 512, 512, 0);
    gfxFlush();
    gfxSwapBuffers();
    gfxFillRect(color, 0, 0, 512, 512, 0);
    gfxFlush();
    gfxSetDepthTest(1, kDepthTestGreaterEqual);
    gfxSwapBuffers();
    gfxSetBackgroundColor(color);
}

void clearScreen(uint64_t color, const ScreenSettings* settings) {
    if (!settings) return;
    gfxFillRect(color, 0, 0, kitCoordinate(settings->width), kitCoordinate(settings->height), 0);
}

void presentFrame() {
    gfxFlush();
    gfxWaitVSync();
    gfxSwapBuffers();
}

// ---- Pictures ------------------------------------------------------------------

void drawRgb24Image(const Rgb24Image* picture, int x, int y) {
    if (!picture) return;
    const int width = picture->width, height = picture->height;
    const unsigned char* p = picture->pixels();
    for (int r = 0; r < height; ++r) {
        int16_t row = kitCoordinate(y + r);
        for (int k = 0; k < width; ++k, p += 3) {
            uint32_t color = p[0] | p[1] << 8 | p[2] << 16;
            gfxPoint(color, kitCoordinate(x + k), row, 0);
        }
    }
}

// PCX header fields (little-endian) and the 256-colour palette trailer.
static constexpr uint32_t kPcxXmin = 4, kPcxYmin = 6, kPcxXmax = 8, kPcxYmax = 10;
static constexpr uint32_t kPcxPlanes = 65;
static constexpr uint32_t kPcxPaletteTrailer = 769;  // marker byte 12 and 256 x (R, G, B)
static constexpr unsigned char kPcxPaletteMarker = 12;
static constexpr unsigned char kPcxRunFlag = 0xC0;  // two top bits set: a run of (byte - 0xC0)

static inline int readLe16(const unsigned char* bytes, uint32_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8;
}

void loadPcxPalette(const unsigned char* pcx, uint32_t size, uint64_t* table, int* next) {
    if (!pcx || !table || !next) return;
    // A file that holds the trailer also holds the planes byte.
    static_assert(kPcxPlanes < kPcxPaletteTrailer);
    if (size < kPcxPaletteTrailer) return;
    if (pcx[kPcxPlanes] != 1 || pcx[size - kPcxPaletteTrailer] != kPcxPaletteMarker) return;
    const unsigned char* palette = pcx + size - (kPcxPaletteTrailer - 1);
    int first = *next;
    if (first < 0) return;
    int stored = 0;
    // A black entry ends the palette; entries that would not fit the table are dropped.
    for (int k = 0; k < 256 && first + k < kColorTableSize; ++k) {
        unsigned red = palette[3 * k], green = palette[3 * k + 1], blue = palette[3 * k + 2];
        if (red + green + blue == 0) break;
        table[first + k] = blue << 16 | green << 8 | red;
        ++stored;
    }
    *next = first + stored;
}

// The drawer trusts the header, but never reads past the end of the data: a
// picture whose runs end early stops being drawn where its bytes end.
void drawPcx(const unsigned char* pcx, uint32_t size, int x, int y, const uint64_t* table, int paletteOffset) {
    if (!pcx || !table || size < kPcxHeaderSize) return;
    int width = readLe16(pcx, kPcxXmax) - readLe16(pcx, kPcxXmin) + 1;
    int height = readLe16(pcx, kPcxYmax) - readLe16(pcx, kPcxYmin) + 1;
    uint32_t position = kPcxHeaderSize;
    auto colorOf = [&](unsigned value) -> uint64_t {
        int index = paletteOffset + static_cast<int>(value);
        return index >= 0 && index < kColorTableSize ? table[index] : 0;
    };
    for (int r = 0; r < height; ++r) {
        int16_t row = kitCoordinate(y + r);
        int column = 0;
        while (column < width) {
            if (position >= size) return;
            unsigned char byte = pcx[position++];
            if (byte >= kPcxRunFlag) {
                if (position >= size) return;
                int count = byte - kPcxRunFlag;
                uint64_t color = colorOf(pcx[position++]);
                // A run past the row's end is drawn whole on this row.
                for (int i = 0; i < count; ++i, ++column) gfxPoint(color, kitCoordinate(x + column), row, 0);
            } else {
                gfxPoint(colorOf(byte), kitCoordinate(x + column), row, 0);
                ++column;
            }
        }
    }
}

// ---- Fonts ------------------------------------------------------------------------

void drawChar8(int code, int x, int y, PackedColor color) {
    if (code < kFirstGlyph || code > kLastGlyph) return;
    const unsigned char* glyph = fontGlyph(drawFonts.font8, 1024, font8x8,
                                           static_cast<uint32_t>(code - kFirstGlyph) * kFont8GlyphBytes,
                                           kFont8GlyphBytes);
    if (!glyph) return;
    for (int row = 0; row < 8; ++row) {
        unsigned bits = glyph[row];
        for (int column = 0; column < 8; ++column)
            if (bits & (0x80u >> column)) gfxPoint(color, kitCoordinate(x + column), kitCoordinate(y + row), 0);
    }
}

void drawChar16(int code, int x, int y, int bank, PackedColor color) {
    if (code < kFirstGlyph || code > kLastGlyph) return;
    uint32_t bankIndex = bank == 0 ? 0 : 1;
    uint32_t glyphIndex = bankIndex * kFont16BankGlyphs + static_cast<uint32_t>(code - kFirstGlyph);
    const unsigned char* glyph = fontGlyph(drawFonts.font16, 8192, font16x16, glyphIndex * kFont16GlyphBytes,
                                           kFont16GlyphBytes);
    if (!glyph) return;
    for (int row = 0; row < 16; ++row) {
        unsigned bits = glyph[2 * row] | glyph[2 * row + 1] << 8;  // little-endian, bit 15 leftmost
        for (int column = 0; column < 16; ++column)
            if (bits & (0x8000u >> column)) gfxPoint(color, kitCoordinate(x + column), kitCoordinate(y + row), 0);
    }
}

// ---- Labels and text boxes ------------------------------------------------------------

static int textLength(const char* text) {
    int length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

void drawLabel8(const char* text, int x, int y, int width, int height, PackedColor boxColor) {
    gfxFillRect(boxColor, kitCoordinate(x), kitCoordinate(y), kitCoordinate(x + width), kitCoordinate(y + height), 0);
    if (!text) return;
    int column = x + halfFloor(width - 8 * textLength(text));
    int row = y + height / 2 - 4;
    for (const char* p = text; *p != '\0'; ++p, column += 8) {
        unsigned char code = static_cast<unsigned char>(*p);
        if (isTextGlyph(code)) drawChar8(code, column, row, kColorWhite);
    }
}

void drawLabel16(const char* text, int x, int y, int width, int height, int bank, PackedColor boxColor) {
    gfxFillRect(boxColor, kitCoordinate(x), kitCoordinate(y), kitCoordinate(x + width), kitCoordinate(y + height), 0);
    if (!text) return;
    int column = x + halfFloor(width - 12 * textLength(text));
    int row = y + height / 2 - 6;
    for (const char* p = text; *p != '\0'; ++p, column += 12) {
        unsigned char code = static_cast<unsigned char>(*p);
        if (isTextGlyph(code)) drawChar16(code, column, row, bank, kColorWhite);
    }
}

void drawTextBox8(const char* text, int x, int y, int width, PackedColor boxColor) {
    int lines = 0;
    if (text)
        for (const char* p = text; *p != '\0'; ++p)
            if (*p == '\n') ++lines;
    gfxFillRect(boxColor, kitCoordinate(x), kitCoordinate(y), kitCoordinate(x + width + 10),
                kitCoordinate(y + 8 * lines + 25), 0);
    if (!text) return;
    int column = x + 5, row = y + 5;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char code = static_cast<unsigned char>(*p);
        if (code == '\n') {
            column = x + 5;
            row += 8;
        } else if (code == '\t') {
            continue;
        } else {
            if (isTextGlyph(code)) drawChar8(code, column, row, kColorWhite);
            column += 8;
        }
    }
}
