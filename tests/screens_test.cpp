// The menu screens on real frame-buffer pixels: the grid of 4, 6, 7 and 12 items,
// frames, names, page arrows, legends, the load-failure message, the about
// screen and the ticker.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "support/fresh_run.h"
#include "ui/screens.h"

using namespace menufixture;

namespace {

// Every region of place s as the screen shows it.
struct PlaceLook {
    uint32_t thumbnail;    // middle of the thumbnail
    uint32_t frameLeft;    // left bar
    uint32_t frameRight;   // right bar
    uint32_t frameTop;     // top bar
    uint32_t frameBottom;  // bottom bar
    uint32_t nameBox;      // corner of the name label
};

// Each point is read from the presented buffer through shown(), as offsets from the place's
// top-left corner. For the place at (186, 271), the thumbnail's middle is (186 + 69, 271 + 81) =
// (255, 352). The right bar is at x 322 and the bottom bar at y 432, both inside the 4-pixel
// frame. The name label starts at y 271 + 169 = 440.
PlaceLook lookAt(int s) {
    int left = placeLeft(s), top = placeTop(s);
    return {shown(left + 4 + 65, top + 4 + 77), shown(left + 1, top + 80),   shown(left + 136, top + 80),
            shown(left + 60, top + 1),          shown(left + 60, top + 161), shown(left + 1, top + 169 + 1)};
}

// The arrow region is 44 x 30 pixels at the top of the screen. The next-page arrow sits at x 460
// and the previous-page arrow at x 5.
bool arrowShown(int x) {
    // The arrow pictures have no pixel of the background's colour.
    return countColor(gfxDisplayedBuffer(), x, 0, x + 44, 30, kMainBackground) == 0;
}

// Places hold six items a page, item 6 * page + place. A next arrow appears when items remain
// after the page, and a previous arrow on any page after 0. With 7 items, page 1 holds item 6
// alone in place 0 and shows only the previous arrow. With 13 items, page 1 is full and shows both
// arrows, since item 12 lies on page 2.
TEST(ScreensTest, GridShowsThePageItemsWithFramesNamesAndArrows) {
    struct Case {
        int items;
        int page;
        int selected;
        int shownItems;  // places 0 .. shownItems - 1 hold items
        bool nextArrow;
        bool prevArrow;
    } cases[] = {
        {4, 0, 1, 4, false, false}, {6, 0, 5, 6, false, false}, {7, 0, 0, 6, true, false}, {7, 1, 6, 1, false, true},
        {12, 0, 2, 6, true, false}, {12, 1, 9, 6, false, true}, {13, 1, 6, 6, true, true},
    };
    for (const Case& c : cases) {
        // Page and selection are set after the Menu is built and before the screen is drawn.
        Menu menu(c.items);
        menuState.page = c.page;
        menuState.selected = c.selected;
        drawMenuScreen();
        SCOPED_TRACE(testing::Message() << c.items << " items, page " << c.page);
        for (int s = 0; s < 6; ++s) {
            PlaceLook look = lookAt(s);
            // For example, page 1 place 0 is item 6.
            int index = 6 * c.page + s;
            if (s < c.shownItems) {
                // Only the selected item's frame is white; every other shown item has a black
                // frame.
                uint32_t frame = index == c.selected ? kWhite : kBlack;
                EXPECT_EQ(look.thumbnail, thumbnailColor(index)) << "place " << s;
                EXPECT_EQ(look.frameLeft, frame) << "place " << s;
                EXPECT_EQ(look.frameRight, frame) << "place " << s;
                EXPECT_EQ(look.frameTop, frame) << "place " << s;
                EXPECT_EQ(look.frameBottom, frame) << "place " << s;
                EXPECT_EQ(look.nameBox, kNameBox) << "place " << s;
            } else {
                // An empty place shows only the background.
                EXPECT_EQ(look.thumbnail, kMainBackground) << "place " << s;
                // An empty place is checked only on its left and top bars, thumbnail and label
                // corner.
                EXPECT_EQ(look.frameLeft, kMainBackground) << "place " << s;
                EXPECT_EQ(look.frameTop, kMainBackground) << "place " << s;
                EXPECT_EQ(look.nameBox, kMainBackground) << "place " << s;
            }
        }
        EXPECT_EQ(arrowShown(460), c.nextArrow);
        EXPECT_EQ(arrowShown(5), c.prevArrow);
    }
}

// Six places lie in three columns and two rows, so item 4 is column 1, row 1. Its outer frame is
// 138 x 163, with a 4-pixel white border. The thumbnail runs from left + 4 to right - 5. The label
// starts 6 pixels below the frame's exclusive bottom (434 to 440).
TEST(ScreensTest, FrameAndLabelSitExactlyAroundTheThumbnail) {
    Menu menu(6);
    menuState.selected = 4;  // place (1, 1)
    drawMenuScreen();
    const int left = 186, top = 271, right = 324, bottom = 434;  // outer edge, exclusive
    struct Probe {
        int x, y;
        uint32_t color;
    } probes[] = {
        {left, top, kWhite},
        {right - 1, bottom - 1, kWhite},
        {left - 1, top, kMainBackground},
        {left, top - 1, kMainBackground},
        {right, top + 5, kMainBackground},
        {left + 3, top + 3, kWhite},
        {left + 4, top + 4, thumbnailColor(4)},
        {right - 5, bottom - 5, thumbnailColor(4)},
        {right - 4, bottom - 5, kWhite},
        {right - 5, bottom - 4, kWhite},
        {right, bottom - 1, kMainBackground},
        {left + 1, bottom, kMainBackground},
        // The name label: 138 x 25 at (186, 440).
        {186, 440, kNameBox},
        {323, 464, kNameBox},
        {185, 441, kMainBackground},
        {324, 441, kMainBackground},
        {200, 465, kMainBackground},
    };
    // Every probe reads the presented buffer. A mismatch reports its coordinates.
    for (const Probe& p : probes) EXPECT_EQ(shown(p.x, p.y), p.color) << p.x << ", " << p.y;
    // The name is written in white inside its box.
    EXPECT_GT(countColor(gfxDisplayedBuffer(), 186, 440, 324, 465, kWhite), 0);
}

TEST(ScreensTest, NamesAreDrawnAndAnEmptyNameLeavesTheBoxBare) {
    Menu menu(2);
    // Item 1's name is all zero bytes, so its label must stay plain: all 138 * 25 pixels of
    // kNameBox and none white.
    std::memset(menu.items[1].name, 0, sizeof menu.items[1].name);
    // A name filling its field to the last byte still ends at the field.
    std::memset(menu.items[0].name, 'M', sizeof menu.items[0].name);
    drawMenuScreen();
    // Labels of the top row lie at y 240 to 265, with place 0 at x 26 and place 1 at x 186.
    EXPECT_GT(countColor(gfxDisplayedBuffer(), 26, 240, 164, 265, kWhite), 0);
    EXPECT_EQ(countColor(gfxDisplayedBuffer(), 186, 240, 324, 265, kWhite), 0);
    EXPECT_EQ(countColor(gfxDisplayedBuffer(), 186, 240, 324, 265, kNameBox), 138 * 25);
}

TEST(ScreensTest, AThumbnailThatFailedShowsTheDefaultThumbnail) {
    Menu menu(3);
    // A flag of -1 with no picture makes only place 1 show the default thumbnail. Its neighbours
    // keep their own colours.
    menu.flags[1] = -1;
    menu.pictures[1] = nullptr;
    drawMenuScreen();
    EXPECT_EQ(lookAt(0).thumbnail, thumbnailColor(0));
    EXPECT_EQ(lookAt(1).thumbnail, kDefaultThumb);
    EXPECT_EQ(lookAt(2).thumbnail, thumbnailColor(2));
}

// Languages 1 and 0 both give the English legends, and 3 gives the Spanish ones. Each legend fills
// a 99 x 15 area. The columns just outside, x 144 and x 377 (the right area's exclusive edge),
// stay background.
TEST(ScreensTest, LegendsFollowTheLanguage) {
    struct Case {
        int language;
        uint32_t left, right;
    } cases[] = {{1, kLegendLeftEn, kLegendRightEn},
                 {0, kLegendLeftEn, kLegendRightEn},
                 {3, kLegendLeftEs, kLegendRightEs}};
    for (const Case& c : cases) {
        Menu menu(1);
        language = c.language;
        drawMenuScreen();
        EXPECT_EQ(countColor(gfxDisplayedBuffer(), 145, 484, 244, 499, c.left), 99 * 15) << "language " << c.language;
        EXPECT_EQ(countColor(gfxDisplayedBuffer(), 278, 484, 377, 499, c.right), 99 * 15) << "language " << c.language;
        EXPECT_EQ(shown(144, 490), kMainBackground);
        EXPECT_EQ(shown(377, 490), kMainBackground);
    }
}

// The message box is 40 pixels tall, from y 236 to 275. Spanish uses a 440-wide box at x 36 and
// English a 380-wide box at x 66. Both are centred because 36 + 476 = 66 + 446 = 512.
TEST(ScreensTest, LoadFailureMessageInBothLanguages) {
    struct Case {
        int language;
        int boxX, boxWidth;
    } cases[] = {{3, 36, 440}, {1, 66, 380}};
    for (const Case& c : cases) {
        Menu menu(0);
        language = c.language;
        menuState.menuLoadFailed = 1;
        drawMenuScreen();
        SCOPED_TRACE(testing::Message() << "language " << c.language);
        int right = c.boxX + c.boxWidth;
        EXPECT_EQ(c.boxX + right, 512);  // centred on x = 256
        EXPECT_EQ(shown(c.boxX, 236), kMessageBox);
        EXPECT_EQ(shown(right - 1, 275), kMessageBox);
        EXPECT_EQ(shown(c.boxX - 1, 240), kMainBackground);
        EXPECT_EQ(shown(right, 240), kMainBackground);
        EXPECT_EQ(shown(c.boxX + 5, 235), kMainBackground);
        EXPECT_EQ(shown(c.boxX + 5, 276), kMainBackground);
        // More than 100 white pixels inside the box show that the message text was written.
        EXPECT_GT(countColor(gfxDisplayedBuffer(), c.boxX, 236, right, 276, kWhite), 100);
        // No item, no frame: place 0 shows the background around the message.
        EXPECT_EQ(lookAt(0).thumbnail, kMainBackground);
        EXPECT_FALSE(arrowShown(460));
    }
}

// The text box starts at y 100 and grows 8 pixels a line plus 25. With 31 lines its exclusive
// bottom is 100 + 248 + 25 = 373. It spans x 56 to 465 inclusive.
TEST(ScreensTest, AboutScreenShowsHeaderAndTextBoxSizedByItsLines) {
    struct Case {
        int language;
        const ResourceBlock* text;
        uint32_t header;
    } cases[] = {{1, &aboutTextEn, kAboutHeaderEn}, {3, &aboutTextEs, kAboutHeaderEs}};
    for (const Case& c : cases) {
        Menu menu(7);
        language = c.language;
        menuState.screen = kScreenAbout;
        drawMenuScreen();
        SCOPED_TRACE(testing::Message() << "language " << c.language);
        int lines = 0;
        // Lines are counted as '\n' bytes between the resource's bytes and end pointers.
        for (const unsigned char* p = c.text->bytes; p < c.text->end; ++p) lines += *p == '\n';
        ASSERT_GT(lines, 30) << "the about text resource is missing";
        int boxBottom = 100 + 8 * lines + 25;  // exclusive
        EXPECT_EQ(shown(56, 100), kTextBox);
        EXPECT_EQ(shown(465, boxBottom - 1), kTextBox);
        EXPECT_EQ(shown(56, boxBottom), kAboutBackground);
        EXPECT_EQ(shown(466, 101), kAboutBackground);
        EXPECT_EQ(shown(55, 101), kAboutBackground);
        EXPECT_GT(countColor(gfxDisplayedBuffer(), 61, 105, 466, boxBottom - 12, kWhite), 500);
        // The header, and nothing of the main screen.
        EXPECT_EQ(countColor(gfxDisplayedBuffer(), 56, 25, 456, 70, c.header), 400 * 45);
        // The top 25 rows hold only the about background, so nothing of the main screen remains.
        EXPECT_EQ(countColor(gfxDisplayedBuffer(), 0, 0, 512, 25, kAboutBackground), 512 * 25);
    }
}

TEST(ScreensTest, SelectionFramesRedrawOnlyTheFramesWithoutPresenting) {
    Menu menu(5);
    drawMenuScreen();
    // A second full draw leaves the complete menu in both the presented and the drawing buffer.
    // Afterwards the frames-only redraw can be compared on either buffer.
    drawMenuScreen();  // on both buffers
    menuState.selected = 3;
    drawSelectionFrames();
    // Nothing presented yet: the screen still shows place 0 selected.
    EXPECT_EQ(lookAt(0).frameLeft, kWhite);
    // drawing() reads the buffer being drawn, where the frames have already moved to place 3.
    EXPECT_EQ(drawing(placeLeft(0) + 1, placeTop(0) + 80), kBlack);
    EXPECT_EQ(drawing(placeLeft(3) + 1, placeTop(3) + 80), kWhite);
    // After presenting, the thumbnails are still intact, so drawSelectionFrames touched only the
    // frames. Place 5, which has no item, stays background.
    presentFrame();
    for (int s = 0; s < 6; ++s) {
        PlaceLook look = lookAt(s);
        if (s < 5) {
            EXPECT_EQ(look.frameTop, s == 3 ? kWhite : kBlack) << s;
            EXPECT_EQ(look.thumbnail, thumbnailColor(s)) << s;
        } else {
            EXPECT_EQ(look.frameTop, kMainBackground);
        }
    }
}

class TickerTest : public ::testing::Test {
protected:
    // A font is installed for each ticker test and cleared afterwards, so the drawing globals hold
    // no font pointer outside these tests.
    void SetUp() override { drawFonts = DrawFonts{font.data(), nullptr}; }
    void TearDown() override { drawFonts = DrawFonts{nullptr, nullptr}; }

    // What the 390-wide ticker shows: cell k (0 rightmost .. 47 leftmost) as a character, 0 blank.
    std::string cells() {
        // The queued drawing is flushed before the draw buffer is read back.
        gfxFlush();
        std::string shownCells(48, '.');
        for (int k = 0; k < 48; ++k) {
            // Cell k lies at x = 54 + 8 * (47 - k). Cell 47 is at x 54 and cell 0 at x 430. A
            // readGlyph result of 0 is shown as '.'.
            int code = readGlyph(gfxDrawBuffer(), 54 + 8 * (47 - k), 40, kTickerText);
            shownCells[k] = code ? static_cast<char>(code) : '.';
        }
        return shownCells;
    }

    Menu menu{0};
    std::array<unsigned char, 1024> font = codeFont8();
};

// The ticker box is 390 x 17 at (50, 36), and each call advances one position. Cell k shows
// character position - k, so three characters stay visible for 48 + 3 - 1 = 50 positions before
// wrapping. Only the very first call resets.
TEST_F(TickerTest, ThreeCharactersCycleOverFiftyPositions) {
    std::string blank(48, '.');
    for (int round = 0; round < 2; ++round) {
        for (int position = 0; position < 50; ++position) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", position " << position);
            drawTicker("ABC", 50, 36, 390, 17, kTextBox, kTickerText, round == 0 && position == 0);
            // tickerPosition holds the next position to draw. After position 49 it holds 50, and
            // the next call draws position 0 again.
            EXPECT_EQ(menuState.tickerPosition, position + 1);
            std::string expected = blank;
            for (int k = 0; k < 48; ++k) {
                int index = position - k;
                if (index >= 0 && index < 3) expected[k] = "ABC"[index];
            }
            ASSERT_EQ(cells(), expected);
        }
    }
}

TEST_F(TickerTest, BoxAndEdgeCells) {
    // At position 49, cell k would show index 49 - k, which is only valid at k = 47: 'C'.
    menuState.tickerPosition = 49;
    drawTicker("ABC", 50, 36, 390, 17, kTextBox, kTickerText, 0);
    // At position 49 the last character stands alone in the leftmost cell, at x 54.
    EXPECT_EQ(cells(), "...............................................C");
    EXPECT_EQ(readGlyph(gfxDrawBuffer(), 54, 40, kTickerText), 'C');
    // The box covers x 50 to 439 and y 36 to 52 inclusive, and nothing is drawn beyond it.
    EXPECT_EQ(drawing(50, 36), kTextBox);
    EXPECT_EQ(drawing(439, 52), kTextBox);
    EXPECT_EQ(drawing(440, 52), 0u);
    EXPECT_EQ(drawing(439, 53), 0u);

    // A reset draws position 0 whatever position is stored.
    drawTicker("ABC", 50, 36, 390, 17, kTextBox, kTickerText, 1);  // reset: 'A' enters at x 430
    gfxFlush();
    EXPECT_EQ(readGlyph(gfxDrawBuffer(), 430, 40, kTickerText), 'A');
    EXPECT_EQ(menuState.tickerPosition, 1);
}

TEST_F(TickerTest, NewlineShowsAsABlankCell) {
    // At position 2, cell 0 shows 'B' and cell 1 the newline as a blank. Cell 2 shows 'A'.
    menuState.tickerPosition = 2;
    drawTicker("A\nB", 50, 36, 390, 17, kTextBox, kTickerText, 0);
    EXPECT_EQ(cells().substr(0, 4), "B.A.");
}

TEST_F(TickerTest, BytesWithoutATextGlyphShowAsBlankCellsAsInTheLabels) {
    // The font holds glyphs for 128 to 159 too, so a drawn one would be read back.
    const std::string text =
        "A\x80\x8A\x9F\x7F\x1F\xA0\xFF"
        "B";
    // The nine bytes go at position 8, so cell k shows text[8 - k]: 'B' in cell 0 and 'A' in cell
    // 8. Only 0x7F among the middle bytes draws a glyph.
    menuState.tickerPosition = static_cast<uint16_t>(text.size() - 1);
    drawTicker(text.c_str(), 50, 36, 390, 17, kTextBox, kTickerText, 0);
    EXPECT_EQ(cells().substr(0, text.size()), "B...\x7F...A");

    // A name label of the same text: blanks in the same places, 8 pixels a cell.
    drawLabel8(text.c_str(), 100, 300, 138, 21, kNameBox);
    gfxFlush();
    // The label centres its nine 8-pixel cells in 138 pixels: 100 + (138 - 72) / 2 = 133. It reads
    // left to right, the reverse of the ticker's cell order.
    const int firstCell = 100 + (138 - 8 * static_cast<int>(text.size())) / 2;
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        int code = readGlyph(gfxDrawBuffer(), firstCell + 8 * static_cast<int>(i), 306, kWhite);
        label += code ? static_cast<char>(code) : '.';
    }
    EXPECT_EQ(label, "A...\x7F...B");
}

// Item 2's description is "\nXY". The first call resets despite the stored position 30, and the
// newline enters cell 0 as a blank. Each later call shifts the text one cell left and brings in
// the next character.
TEST_F(TickerTest, DescriptionTickerScrollsTheSelectedItem) {
    menu.setItems(3);
    std::snprintf(menu.items[2].description, sizeof menu.items[2].description, "\nXY");
    menuState.selected = 2;
    menuState.tickerPosition = 30;
    menuState.tickerReset = 1;
    drawDescriptionTicker();  // reset: the newline enters first, as a blank cell
    EXPECT_EQ(cells().substr(0, 3), "...");
    menuState.tickerReset = 0;
    drawDescriptionTicker();
    EXPECT_EQ(cells().substr(0, 3), "X..");
    drawDescriptionTicker();
    EXPECT_EQ(cells().substr(0, 3), "YX.");
}

// With no items, the ticker stays blank over several steps. The box is still filled, all 390 * 17
// pixels of kTextBox.
TEST_F(TickerTest, WithNoItemsTheBoxIsDrawnEmpty) {
    menuState.selected = 0;
    for (int step = 0; step < 3; ++step) {
        drawDescriptionTicker();
        EXPECT_EQ(cells(), std::string(48, '.'));
        EXPECT_EQ(countColor(gfxDrawBuffer(), 50, 36, 440, 53, kTextBox), 390 * 17);
    }
}

}  // namespace
