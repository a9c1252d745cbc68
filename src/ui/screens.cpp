// The main screen (a grid of up to six items a page, page arrows and button
// legends), the about screen, the selection frames and the description ticker.
#include "ui/screens.h"

#include <cstring>

#include "menu/menu_file.h"
#include "platform/gfx.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"
#include "ui/colors.h"

namespace {

constexpr PackedColor kColorNameBox = 0xD31E22;  // blue box behind an item's name
constexpr PackedColor kColorTickerText = 0xFEFEFA;
constexpr PackedColor kColorFrame = 0x000000;  // frame of an item that is not selected
constexpr int kSelectedFrameColorEntry = 2;    // colorTable entry of the selected item's frame

// The grid: place (c, r) is 160 pixels per column and 200 lines per row apart.
constexpr int kColumnPitch = 160, kRowPitch = 200;
constexpr int kFrameThickness = 4;

constexpr int kTickerX = 50, kTickerY = 36, kTickerWidth = 390, kTickerHeight = 17;

// Copies a fixed-size text field with its terminating zero, even when the field
// is full to its last byte.
template <size_t N>
struct BoundedText {
    char text[N + 1];
    explicit BoundedText(const char (&field)[N]) {
        size_t length = strnlen(field, N);
        std::memcpy(text, field, length);
        text[length] = '\0';
    }
};

bool spanish() { return language == kLanguageSpanish; }

// First and one-past-last item index of the current page.
void pageRange(int& first, int& end) {
    first = kItemsPerPage * menuState.page;
    end = first + kItemsPerPage;
    if (end > menuState.itemCount) end = menuState.itemCount;
    if (first < 0) first = 0;
    if (menuItems == nullptr) end = first;
}

int placeX(int place) { return kColumnPitch * (place % 3); }
int placeY(int place) { return kRowPitch * (place / 3); }

void drawFrame(int place, PackedColor color) {
    int left = placeX(place) + 26, right = placeX(place) + 164;
    int top = placeY(place) + 71, bottom = placeY(place) + 234;
    auto bar = [color](int x1, int y1, int x2, int y2) {
        gfxFillRect(color, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                    static_cast<int16_t>(y2), 0);
    };
    bar(left, top, left + kFrameThickness, bottom);
    bar(right - kFrameThickness, top, right, bottom);
    bar(left, top, right - kFrameThickness, top + kFrameThickness);
    bar(left, bottom - kFrameThickness, right, bottom);
}

PackedColor frameColor(int index) {
    if (index == menuState.selected) return static_cast<PackedColor>(colorTable[kSelectedFrameColorEntry] & 0xFFFFFFFF);
    return kColorFrame;
}

const Rgb24Image* thumbnailOf(int index) {
    // Only a flag of 1 vouches for the picture; anything else shows the default.
    if (thumbnailFlags && thumbnailPictures && thumbnailFlags[index] == 1 && thumbnailPictures[index])
        return thumbnailPictures[index];
    return builtInPictures.defaultThumb;
}

// A PCX file shorter than its header cannot be drawn (a resource carried empty).
void drawPcxPicture(const ResourceBlock& pcx, int x, int y, int paletteOffset) {
    if (pcx.bytes && pcx.size() >= kPcxHeaderSize) drawPcx(pcx.bytes, pcx.size(), x, y, colorTable, paletteOffset);
}

void drawMainScreen() {
    drawRgb24Image(builtInPictures.mainBackground, -10, -11);

    if (menuState.menuLoadFailed) {
        if (spanish())
            drawLabel16("No se pudo cargar GANTROVA.XML", 36, 236, 440, 40, 1, kColorOrangeBox);
        else
            drawLabel16("Couldn't load GANTROVA.XML", 66, 236, 380, 40, 1, kColorOrangeBox);
    }

    drawRgb24Image(spanish() ? builtInPictures.legendLeftEs : builtInPictures.legendLeftEn, 145, 484);
    drawRgb24Image(spanish() ? builtInPictures.legendRightEs : builtInPictures.legendRightEn, 278, 484);

    int first, end;
    pageRange(first, end);
    for (int index = first; index < end; ++index) {
        int place = index - first;
        drawRgb24Image(thumbnailOf(index), placeX(place) + 30, placeY(place) + 75);
        BoundedText name(menuItems[index].name);
        drawLabel8(name.text, placeX(place) + 26, placeY(place) + 240, 138, 25, kColorNameBox);
        drawFrame(place, frameColor(index));
    }

    if (kItemsPerPage * menuState.page + kItemsPerPage < menuState.itemCount)
        drawPcxPicture(pcxNextPage, 460, 0, pcxNextPagePaletteOffset);
    if (menuState.page >= 1) drawPcxPicture(pcxPrevPage, 5, 0, pcxPrevPagePaletteOffset);

    presentFrame();
}

void drawAboutScreen() {
    drawRgb24Image(builtInPictures.aboutBackground, -11, -10);
    drawRgb24Image(spanish() ? builtInPictures.aboutHeaderEs : builtInPictures.aboutHeaderEn, 56, 25);
    // Each text block is followed by a NUL in the executable, so it reads as a C string.
    const ResourceBlock& text = spanish() ? aboutTextEs : aboutTextEn;
    drawTextBox8(text.bytes ? reinterpret_cast<const char*>(text.bytes) : "", 56, 100, 400, kColorBlueBox);
    presentFrame();
}

}  // namespace

void drawMenuScreen() {
    if (menuState.screen == kScreenAbout)
        drawAboutScreen();
    else
        drawMainScreen();
}

void drawSelectionFrames() {
    int first, end;
    pageRange(first, end);
    for (int index = first; index < end; ++index) drawFrame(index - first, frameColor(index));
}

void drawTicker(const char* text, int x, int y, int width, int height, PackedColor boxColor, PackedColor textColor,
                int reset) {
    gfxFillRect(boxColor, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width),
                static_cast<int16_t>(y + height), 0);
    if (reset == 1) menuState.tickerPosition = 0;

    int length = static_cast<int>(std::strlen(text));
    int lastCell = (width - 8) / 8;  // cells 0 (rightmost) to lastCell (leftmost)
    if (menuState.tickerPosition >= length + lastCell) menuState.tickerPosition = 0;

    if (lastCell >= 0) {
        int row = y + height / 2 - 4;
        for (int cell = 0; cell <= lastCell; ++cell) {
            int index = menuState.tickerPosition - cell;
            if (index < 0 || index >= length) continue;
            unsigned char c = static_cast<unsigned char>(text[index]);
            // A newline shows as a blank cell, a space has no ink to draw, and bytes
            // without a text glyph leave a blank cell as in the labels.
            if (c == '\n' || c == ' ' || !isTextGlyph(c)) continue;
            drawChar8(c, x + 4 + 8 * (lastCell - cell), row, textColor);
        }
    }
    ++menuState.tickerPosition;
}

void drawDescriptionTicker() {
    // With no items there is no description: the box is drawn and nothing scrolls.
    if (menuItems && menuState.selected >= 0 && menuState.selected < menuState.itemCount) {
        BoundedText description(menuItems[menuState.selected].description);
        drawTicker(description.text, kTickerX, kTickerY, kTickerWidth, kTickerHeight, kColorBlueBox, kColorTickerText,
                   menuState.tickerReset);
    } else {
        drawTicker("", kTickerX, kTickerY, kTickerWidth, kTickerHeight, kColorBlueBox, kColorTickerText,
                   menuState.tickerReset);
    }
}
