// A small menu made on the fly for the screen and input tests: solid-colour
// built-in pictures and thumbnails (so every region of the screen can be told
// apart by its colour), items with short names, and a font whose glyph for code
// c carries c in its top row (so a drawn character can be read back).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/pictures.h"
#include "app/startup.h"
#include "menu/menu_file.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "ui/draw.h"

namespace menufixture {

// Colours of the fixture pictures (0x00BBGGRR).
constexpr uint32_t kMainBackground = 0x302010;
constexpr uint32_t kAboutBackground = 0x403020;
constexpr uint32_t kAboutHeaderEn = 0x00A000;
constexpr uint32_t kAboutHeaderEs = 0x00A010;
constexpr uint32_t kLegendLeftEn = 0x0000A0;
constexpr uint32_t kLegendLeftEs = 0x0010A0;
constexpr uint32_t kLegendRightEn = 0xA00000;
constexpr uint32_t kLegendRightEs = 0xA01000;
constexpr uint32_t kDefaultThumb = 0x808000;
// Item i's own thumbnail.
inline uint32_t thumbnailColor(int i) { return 0x100000u * static_cast<uint32_t>(i + 1) + 0x000305; }

// Colours the screens use.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kNameBox = 0xD31E22;
constexpr uint32_t kMessageBox = 0x0D66CA;
constexpr uint32_t kTextBox = 0xDA4918;
constexpr uint32_t kTickerText = 0xFEFEFA;

inline OwnedPicture solidPicture(int width, int height, uint32_t color) {
    return makePicture(width, height, [color](int, int) { return color; });
}

// Glyph of code c: top row = c, bit 7 leftmost; the other rows empty.
inline std::array<unsigned char, 1024> codeFont8() {
    std::array<unsigned char, 1024> font{};
    for (int c = 32; c < 160; ++c) font[(c - 32) * 8] = static_cast<unsigned char>(c);
    return font;
}

// The character a codeFont8 glyph drew with its top-left corner at (x, y) on the
// given buffer, 0 for a blank cell.
inline int readGlyph(int buffer, int x, int y, uint32_t ink) {
    int code = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (gfxFrameBufferPixel(buffer, x + bit, y) == ink) code |= 0x80 >> bit;
    return code;
}

// Everything a menu screen reads, at power-up values, with n items.
struct Menu {
    OwnedPicture mainBackground = solidPicture(530, 530, kMainBackground);
    OwnedPicture aboutBackground = solidPicture(530, 530, kAboutBackground);
    OwnedPicture aboutHeaderEn = solidPicture(400, 45, kAboutHeaderEn);
    OwnedPicture aboutHeaderEs = solidPicture(400, 45, kAboutHeaderEs);
    OwnedPicture legendLeftEn = solidPicture(99, 15, kLegendLeftEn);
    OwnedPicture legendLeftEs = solidPicture(99, 15, kLegendLeftEs);
    OwnedPicture legendRightEn = solidPicture(99, 15, kLegendRightEn);
    OwnedPicture legendRightEs = solidPicture(99, 15, kLegendRightEs);
    OwnedPicture defaultThumb = solidPicture(130, 155, kDefaultThumb);
    std::vector<OwnedPicture> thumbnails;
    std::vector<Rgb24Image*> pictures;
    std::vector<int32_t> flags;
    std::vector<MenuItem> items;

    explicit Menu(int count) {
        // A PAL screen, 512 lines, so that the legends at y 484 are on it.
        HostOptions pal;
        pal.pal = true;
        freshRun(pal);
        hostSetLogEcho(false);
        builtInPictures.mainBackground = mainBackground.get();
        builtInPictures.aboutBackground = aboutBackground.get();
        builtInPictures.aboutHeaderEn = aboutHeaderEn.get();
        builtInPictures.aboutHeaderEs = aboutHeaderEs.get();
        builtInPictures.legendLeftEn = legendLeftEn.get();
        builtInPictures.legendLeftEs = legendLeftEs.get();
        builtInPictures.legendRightEn = legendRightEn.get();
        builtInPictures.legendRightEs = legendRightEs.get();
        builtInPictures.defaultThumb = defaultThumb.get();

        // The screen colours and the palettes of the two page arrows, as start-up loads them.
        std::memset(colorTable, 0, sizeof colorTable);
        colorTable[0] = colorTable[1] = kTextBox;
        colorTable[2] = kWhite;
        colorTable[3] = 0x9C9C9C;
        colorTableNext = 4;
        pcxNextPagePaletteOffset = colorTableNext;
        loadPcxPalette(pcxNextPage.bytes, pcxNextPage.size(), colorTable, &colorTableNext);
        pcxPrevPagePaletteOffset = colorTableNext;
        loadPcxPalette(pcxPrevPage.bytes, pcxPrevPage.size(), colorTable, &colorTableNext);

        setItems(count);
    }

    ~Menu() {
        resetProgramState();  // drops the pointers into this fixture's vectors
        drawFonts = DrawFonts{nullptr, nullptr};
    }

    // n items "Item 0".. with paths "cdrom0:\ITEMi.ELF;1"; every item has its own
    // thumbnail except those whose flag a test sets to -1.
    void setItems(int count) {
        items.assign(static_cast<size_t>(count), MenuItem{});
        thumbnails.clear();
        pictures.assign(static_cast<size_t>(count), nullptr);
        flags.assign(static_cast<size_t>(count), 1);
        for (int i = 0; i < count; ++i) {
            std::snprintf(items[i].name, sizeof items[i].name, "Item %d", i);
            std::snprintf(items[i].path, sizeof items[i].path, "cdrom0:\\ITEM%d.ELF;1", i);
            std::snprintf(items[i].description, sizeof items[i].description, "\nAbout item %d", i);
            thumbnails.push_back(solidPicture(130, 155, thumbnailColor(i)));
        }
        for (int i = 0; i < count; ++i) pictures[i] = thumbnails[i].get();
        menuItems = count > 0 ? items.data() : nullptr;
        thumbnailPictures = count > 0 ? pictures.data() : nullptr;
        thumbnailFlags = count > 0 ? flags.data() : nullptr;
        menuState.itemCount = count;
        menuState.hasNextPage = count >= 7 ? 1 : 0;
    }
};

// A pixel of the frame on screen.
inline uint32_t shown(int x, int y) { return gfxFrameBufferPixel(gfxDisplayedBuffer(), x, y); }
// A pixel of the buffer being drawn (after a flush).
inline uint32_t drawing(int x, int y) {
    gfxFlush();
    return gfxFrameBufferPixel(gfxDrawBuffer(), x, y);
}

// Counts pixels of a colour in the rectangle [x1, x2) x [y1, y2) of a buffer.
inline int countColor(int buffer, int x1, int y1, int x2, int y2, uint32_t color) {
    int count = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (gfxFrameBufferPixel(buffer, x, y) == color) ++count;
    return count;
}

// Grid geometry of place s (0..5).
inline int placeLeft(int s) { return 160 * (s % 3) + 26; }
inline int placeTop(int s) { return 71 + 200 * (s / 3); }

}  // namespace menufixture
