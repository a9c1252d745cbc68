// The menu as a user meets it: headless runs of the real program on a disc made
// by the test, driven by a scripted controller, checked on the screenshot and logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Screen places of the grid.
int placeX(int place) { return 160 * (place % 3); }
int placeY(int place) { return 200 * (place / 3); }

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kOrange = 0x0D66CA;

// A distinct, JPEG-friendly colour for item i.
uint32_t itemColor(int i) {
    static const uint32_t colors[] = {0x2040C0, 0x20A040, 0xC04020, 0x808020, 0x20A0A0, 0xA020A0,
                                      0x4080E0, 0xE08040, 0x40E080, 0x6060A0, 0xA06060, 0x60A060};
    return colors[i % 12];
}

struct Item {
    std::string name;
    std::string thumbnail;  // file contents; empty = no file written
};

// A disc directory with a menu file of these items, thumbnails under THUMBS/.
struct MenuRun {
    ScratchDir dir;
    std::string disc = dir / "disc";
    std::string card = dir / "card";
    std::string language = "en";
    std::string video = "ntsc";

    void writeMenu(const std::vector<Item>& items) {
        std::string xml = "<?xml version=\"1.0\"?>\r\n<gantrova>\r\n";
        for (size_t i = 0; i < items.size(); ++i) {
            std::string thumb = "T" + std::to_string(i) + ".JPG";
            xml += "<item>\r\n<name>\r\n" + items[i].name + "\r\n<path>\r\ncdrom0:\\P" + std::to_string(i) +
                   ".ELF;1\r\n<description>\r\nItem " + std::to_string(i) +
                   " text\r\n</description>\r\n<image>\r\ncdrom0:\\THUMBS\\" + thumb + ";1\r\n</item>\r\n";
            if (!items[i].thumbnail.empty()) writeFile(disc + "/THUMBS/" + thumb, items[i].thumbnail);
        }
        xml += "</gantrova>\r\n";
        writeFile(disc + "/GANTROVA.XML", xml);
    }

    void writeItems(int count) {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i)
            items.push_back({"Item " + std::to_string(i), makeSolidJpeg(130, 155, itemColor(i))});
        writeMenu(items);
    }

    // Runs until `untilMs` with this controller script; fills the screenshot.
    RunResult run(const std::string& script, int untilMs, PngImage& screen) {
        writeFile(dir / "script.input", script);
        std::string png = dir / "screen.png";
        RunResult result = runGantrova({"--headless", "--disc", disc, "--card", card, "--language", language, "--video",
                                        video, "--input", dir / "script.input", "--until", std::to_string(untilMs),
                                        "--screenshot", png});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(readPng(png, screen));
        return result;
    }
};

// The thumbnail of a place shows the item's colour; the frame is white or black.
void expectItemAt(const PngImage& screen, int place, int item, bool selected) {
    int x = placeX(place), y = placeY(place);
    EXPECT_TRUE(regionIs(screen, x + 34, y + 79, 122, 147, itemColor(item), 12))
        << "thumbnail of item " << item << " at place " << place;
    uint32_t frame = selected ? kWhite : kBlack;
    EXPECT_TRUE(regionIs(screen, x + 26, y + 71, 4, 163, frame)) << "left bar, place " << place;
    EXPECT_TRUE(regionIs(screen, x + 160, y + 71, 4, 163, frame)) << "right bar, place " << place;
    EXPECT_TRUE(regionIs(screen, x + 26, y + 71, 138, 4, frame)) << "top bar, place " << place;
    EXPECT_TRUE(regionIs(screen, x + 26, y + 230, 138, 4, frame)) << "bottom bar, place " << place;
    // The name label's blue box under the frame (the bottom row's is cut by a 448-line screen).
    int labelRows = std::min(25, screen.height - (y + 240));
    EXPECT_GT(countColor(screen, x + 26, y + 240, 138, labelRows, 0xD31E22), 138 * labelRows / 2);
}

void expectPlaceEmpty(const PngImage& screen, int place) {
    int x = placeX(place), y = placeY(place);
    EXPECT_EQ(countColor(screen, x + 26, y + 71, 4, 163, kBlack), 0) << "place " << place;
    EXPECT_EQ(countColor(screen, x + 26, y + 71, 4, 163, kWhite), 0) << "place " << place;
    EXPECT_EQ(countColor(screen, x + 26, y + 240, 138, 25, 0xD31E22), 0) << "place " << place;
}

bool regionsDiffer(const PngImage& a, const PngImage& b, int x, int y, int width, int height) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            if (a.at(column, row) != b.at(column, row)) return true;
    return false;
}

// Button presses: each held for 100 ms from its time on.
std::string presses(const std::vector<std::pair<int, std::string>>& events) {
    std::string script;
    for (const auto& [ms, buttons] : events)
        script += std::to_string(ms) + " " + buttons + "\n" + std::to_string(ms + 100) + " -\n";
    return script;
}

TEST(Menu, FourItemsFillTheTopRowAndOnePlaceBelow) {
    MenuRun menu;
    menu.writeItems(4);
    PngImage screen;
    RunResult result = menu.run("", 3000, screen);
    EXPECT_NE(result.out.find("gantrova.xml Cargado\n"), std::string::npos);
    expectItemAt(screen, 0, 0, true);
    expectItemAt(screen, 1, 1, false);
    expectItemAt(screen, 2, 2, false);
    expectItemAt(screen, 3, 3, false);
    expectPlaceEmpty(screen, 4);
    expectPlaceEmpty(screen, 5);
}

TEST(Menu, MovesWalkTheGridAndStayAtItsEdges) {
    struct Case {
        int items;
        std::vector<std::pair<int, std::string>> moves;
        int selectedPlace;
    };
    const Case cases[] = {
        {6, {{3000, "RIGHT"}, {3300, "RIGHT"}, {3600, "RIGHT"}}, 3},  // place 2 -> 3
        {6, {{3000, "DOWN"}, {3300, "RIGHT"}, {3600, "RIGHT"}, {3900, "RIGHT"}}, 5},
        {6, {{3000, "UP"}, {3300, "LEFT"}}, 0},     // stays at the edges
        {6, {{3000, "DOWN"}, {3300, "DOWN"}}, 3},   // stays in the bottom row
        {4, {{3000, "RIGHT"}, {3300, "DOWN"}}, 1},  // no item below place 1
        {4, {{3000, "DOWN"}}, 3},                   // place 0 -> 3
        {6, {{3000, "RIGHT"}, {3300, "RIGHT"}, {3600, "RIGHT"}, {3900, "LEFT"}}, 2},
    };
    for (const Case& c : cases) {
        MenuRun menu;
        menu.writeItems(c.items);
        PngImage screen;
        menu.run(presses(c.moves), 4500, screen);
        for (int place = 0; place < c.items; ++place) expectItemAt(screen, place, place, place == c.selectedPlace);
    }
}

TEST(Menu, PageArrowsAndPageTurns) {
    // 6 items: no arrow. 7 items: R1 arrow on page 0; page 1 holds item 6 alone with the L1 arrow.
    MenuRun six, seven, sevenTurned, sevenBack;
    six.writeItems(6);
    seven.writeItems(7);
    sevenTurned.writeItems(7);
    sevenBack.writeItems(7);
    PngImage sixScreen, sevenScreen, turnedScreen, backScreen;
    six.run("", 3000, sixScreen);
    seven.run("", 3000, sevenScreen);
    sevenTurned.run(presses({{3000, "R1"}}), 4000, turnedScreen);
    sevenBack.run(presses({{3000, "R1"}, {3500, "L1"}}), 4500, backScreen);

    EXPECT_TRUE(regionsDiffer(sixScreen, sevenScreen, 460, 0, 44, 30)) << "R1 arrow on page 0";
    EXPECT_FALSE(regionsDiffer(sixScreen, sevenScreen, 5, 0, 44, 30)) << "no L1 arrow on page 0";

    expectItemAt(turnedScreen, 0, 6, true);
    for (int place = 1; place < 6; ++place) expectPlaceEmpty(turnedScreen, place);
    EXPECT_FALSE(regionsDiffer(sixScreen, turnedScreen, 460, 0, 44, 30)) << "no R1 arrow on page 1";
    EXPECT_TRUE(regionsDiffer(sixScreen, turnedScreen, 5, 0, 44, 30)) << "L1 arrow on page 1";

    for (int place = 0; place < 6; ++place) expectItemAt(backScreen, place, place, place == 0);
}

TEST(Menu, HeldR1TurnsPagesUntilTheLastPage) {
    MenuRun menu;
    std::vector<Item> items;
    for (int i = 0; i < 19; ++i)
        items.push_back({"Item " + std::to_string(i), makeSolidJpeg(130, 155, itemColor(i % 12))});
    menu.writeMenu(items);
    PngImage screen;
    menu.run("3000 R1\n", 5000, screen);  // held to the end
    // Page 3 (the last) holds item 18 alone.
    expectItemAt(screen, 0, 18 % 12, true);
    for (int place = 1; place < 6; ++place) expectPlaceEmpty(screen, place);
}

TEST(Menu, ShoulderPressesOfOrdinaryLengthTurnOnePage) {
    struct Case {
        const char* script;
        int page;  // shown at the end
    };
    const Case cases[] = {
        {"3000 R1\n3060 -\n", 1},
        {"3000 R1\n3150 -\n", 1},
        {"3000 R1\n3100 -\n3300 R1\n3400 -\n", 2},
        // Held on: the half second and the fifths are counted in main-loop passes, which
        // the frames presented meanwhile make a little longer.
        {"3000 R1\n3450 -\n", 1},  // released before the half second
        {"3000 R1\n3650 -\n", 2},  // at the press and after 0.5 s
        {"3000 R1\n3950 -\n", 3},  // and 0.2 s later, the last page
        {"3000 R1\n3950 -\n4100 L1\n4200 -\n", 2},
    };
    for (const Case& c : cases) {
        std::string title = c.script;
        std::replace(title.begin(), title.end(), '\n', ';');
        SCOPED_TRACE(title);
        MenuRun menu;
        std::vector<Item> items;  // four full pages, each in its own colour
        for (int i = 0; i < 24; ++i)
            items.push_back({"Item " + std::to_string(i), makeSolidJpeg(130, 155, itemColor(i / 6))});
        menu.writeMenu(items);
        PngImage screen;
        menu.run(c.script, 4600, screen);
        for (int place = 0; place < 6; ++place) expectItemAt(screen, place, c.page, place == 0);
    }
}

TEST(Menu, TwelveItemsShowNoR1ArrowOnTheSecondPage) {
    MenuRun twelve, six;
    twelve.writeItems(12);
    six.writeItems(6);
    PngImage screen, sixScreen;
    twelve.run(presses({{3000, "R1"}, {3500, "R1"}}), 4500, screen);
    six.run("", 3000, sixScreen);
    for (int place = 0; place < 6; ++place) expectItemAt(screen, place, 6 + place, place == 0);
    EXPECT_FALSE(regionsDiffer(sixScreen, screen, 460, 0, 44, 30));
}

TEST(Menu, AboutScreenAndBackKeepTheSelectionAndPage) {
    MenuRun menu, about;
    menu.writeItems(9);
    about.writeItems(9);
    PngImage screen, aboutScreen;
    about.run(presses({{3000, "R1"}, {3400, "RIGHT"}, {3800, "SELECT"}}), 4500, aboutScreen);
    // The about text box: blue 0xDA4918 from (56, 100), 410 wide.
    EXPECT_GT(countColor(aboutScreen, 56, 100, 410, 300, 0xDA4918), 410 * 300 / 2);
    EXPECT_EQ(countColor(aboutScreen, 26, 71, 4, 163, kWhite), 0) << "no grid on the about screen";

    menu.run(presses({{3000, "R1"}, {3400, "RIGHT"}, {3800, "SELECT"}, {4300, "RIGHT"}, {4600, "SELECT"}}), 5500,
             screen);
    expectItemAt(screen, 0, 6, false);
    expectItemAt(screen, 1, 7, true);
    expectItemAt(screen, 2, 8, false);
}

TEST(Menu, AboutScreenVisitKeepsTheTickerWhereItStood) {
    // The ticker has scrolled "Item 0 text" well in by 5 s; after the visit it goes on
    // from there rather than starting the text again (which would show one character).
    constexpr uint32_t kTickerInk = 0xFEFEFA;
    MenuRun kept, restarted;
    kept.writeItems(3);
    restarted.writeItems(3);
    PngImage keptScreen, restartedScreen;
    kept.run(presses({{5000, "SELECT"}, {6000, "SELECT"}}), 6300, keptScreen);
    restarted.run(presses({{5000, "SELECT"}, {6000, "SELECT"}, {6050, "RIGHT"}, {6150, "LEFT"}}), 6300,
                  restartedScreen);
    int keptInk = countColor(keptScreen, 50, 36, 390, 17, kTickerInk);
    int restartedInk = countColor(restartedScreen, 50, 36, 390, 17, kTickerInk);
    EXPECT_GT(keptInk, 100);
    EXPECT_LT(restartedInk, keptInk / 3);
}

TEST(Menu, EachBootModeShowsItsMessage) {
    // The message stands for about half a second after CIRCLE; a screenshot inside
    // that time shows the orange box centred at (160, 236), 192 x 40.
    for (int presses_ = 1; presses_ <= 3; ++presses_) {
        MenuRun menu;
        menu.writeItems(3);
        std::vector<std::pair<int, std::string>> events;
        for (int i = 0; i < presses_; ++i) events.push_back({3000 + 1000 * i, "CIRCLE"});
        PngImage screen;
        RunResult result = menu.run(presses(events), 3000 + 1000 * (presses_ - 1) + 200, screen);
        EXPECT_GT(countColor(screen, 160, 236, 192, 40, kOrange), 192 * 40 / 2);
        EXPECT_GT(countColor(screen, 160, 236, 192, 40, kWhite), 50) << "the message text";
    }
    // After the pause the message is gone from the screen.
    MenuRun menu;
    menu.writeItems(3);
    PngImage screen;
    menu.run(presses({{3000, "CIRCLE"}}), 4500, screen);
    EXPECT_EQ(countColor(screen, 160, 236, 192, 40, kOrange), 0);
}

TEST(Menu, NoMenuFileLogsBothLinesAndShowsTheMessageInEitherLanguage) {
    struct Case {
        const char* language;
        int boxX;
        int boxWidth;
    };
    for (Case c : {Case{"en", 66, 380}, Case{"es", 36, 440}}) {
        MenuRun menu;
        writeFile(menu.disc + "/README.TXT", "no menu here");
        menu.language = c.language;
        PngImage screen;
        RunResult result = menu.run("", 3000, screen);
        EXPECT_NE(result.out.find("Fallo abriendo el archivo cdrom0:\\GANTROVA.XML;1\n"), std::string::npos);
        size_t first = result.out.find("Fallo en la lectura de GANTROVA.XML\n");
        size_t second = result.out.find("Fallo en la lectura de gantrova.xml\n");
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        EXPECT_EQ(result.out.find("gantrova.xml Cargado"), std::string::npos);
        // The orange box spans exactly its language's width, centred on x = 256.
        EXPECT_GT(countColor(screen, c.boxX, 236, c.boxWidth, 40, kOrange), c.boxWidth * 40 * 3 / 4);
        EXPECT_EQ(countColor(screen, c.boxX - 4, 236, 4, 40, kOrange), 0);
        EXPECT_EQ(countColor(screen, c.boxX + c.boxWidth, 236, 4, 40, kOrange), 0);
    }
}

TEST(Menu, ThumbnailsOfTheWrongSizeOrMissingGetTheDefaultThumbnail) {
    MenuRun menu, reference;
    menu.writeMenu({{"Good", makeSolidJpeg(130, 155, itemColor(0))},
                    {"Short", makeSolidJpeg(130, 154, itemColor(1))},
                    {"Wide", makeSolidJpeg(131, 155, itemColor(2))},
                    {"Missing", ""},
                    {"Next", makeSolidJpeg(130, 155, itemColor(4))}});
    reference.writeMenu({{"Missing", ""}});
    PngImage screen, referenceScreen;
    RunResult result = menu.run("", 3000, screen);
    reference.run("", 3000, referenceScreen);

    expectItemAt(screen, 0, 0, true);
    expectItemAt(screen, 4, 4, false);
    // Places 1, 2 and 3 show the default thumbnail, as place 0 of the reference does.
    for (int place = 1; place <= 3; ++place) {
        for (int row = 0; row < 155; row += 7)
            for (int column = 0; column < 130; column += 7)
                ASSERT_EQ(screen.at(placeX(place) + 30 + column, placeY(place) + 75 + row),
                          referenceScreen.at(30 + column, 75 + row))
                    << "place " << place;
    }
    // Only the missing file is logged.
    EXPECT_NE(result.out.find("Fallo abriendo el archivo cdrom0:\\THUMBS\\T3.JPG;1\n"), std::string::npos);
    EXPECT_EQ(result.out.find("T1.JPG"), std::string::npos);
    EXPECT_EQ(result.out.find("T2.JPG"), std::string::npos);
    EXPECT_EQ(result.out.find("too few scanlines"), std::string::npos) << "no rows asked for";
}

TEST(Menu, ATruncatedThumbnailDecodesTheRowsItHolds) {
    MenuRun menu;
    // Cut halfway through the picture's data, after its headers.
    std::string jpeg = makeSolidJpeg(130, 155, itemColor(0));
    size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    std::string cut = jpeg.substr(0, scan + (jpeg.size() - scan) / 2);
    menu.writeMenu({{"Cut", cut}, {"Next", makeSolidJpeg(130, 155, itemColor(1))}});
    PngImage screen;
    RunResult result = menu.run("", 3000, screen);
    EXPECT_TRUE(regionIs(screen, 34, 79, 122, 20, itemColor(0), 12)) << "top rows decoded";
    EXPECT_TRUE(regionIs(screen, 30, 75 + 150, 130, 5, kBlack)) << "rows past the data stay clear";
    expectItemAt(screen, 1, 1, false);
    EXPECT_NE(result.out.find("Application transferred too few scanlines\n"), std::string::npos) << result.out;
}

}  // namespace
