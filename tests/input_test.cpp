// The input handler: moves at the page edges, page turns, the about screen, the
// boot-mode messages, volume and mute, launch and exit, checked on MenuState, the
// frame buffers and the music server's volume.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "music/music.h"
#include "platform/pad.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "support/fresh_run.h"
#include "ui/input.h"
#include "ui/screens.h"

using namespace menufixture;

namespace {

// The keyboard keys that stand for the buttons (the default key map).
struct KeyFor {
    ButtonMask button;
    SDL_Keycode key;
};
constexpr KeyFor kKeys[] = {
    {kButtonUp, SDLK_UP},      {kButtonDown, SDLK_DOWN},   {kButtonLeft, SDLK_LEFT}, {kButtonRight, SDLK_RIGHT},
    {kButtonCross, SDLK_x},    {kButtonCircle, SDLK_c},    {kButtonSquare, SDLK_s},  {kButtonTriangle, SDLK_t},
    {kButtonL1, SDLK_q},       {kButtonR1, SDLK_e},        {kButtonL2, SDLK_1},      {kButtonR2, SDLK_3},
    {kButtonSelect, SDLK_TAB}, {kButtonStart, SDLK_SPACE},
};

// Makes exactly these buttons held on the keyboard.
void hold(ButtonMask buttons) {
    for (const KeyFor& k : kKeys) {
        SDL_Event event{};
        event.type = (buttons & k.button) ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = k.key;
        padHandleSdlEvent(&event);
    }
}

// One main-loop pass with these buttons held.
int pass(ButtonMask buttons) {
    hold(buttons);
    return handleInput();
}

// Place s of the frame buffer: is its frame white?
bool frameWhite(int buffer, int s) {
    gfxFlush();
    return gfxFrameBufferPixel(buffer, placeLeft(s) + 1, placeTop(s) + 80) == kWhite;
}

// Both buffers show this colour in the middle of place 0's thumbnail.
void expectBothBuffers(int x, int y, uint32_t color) {
    gfxFlush();
    EXPECT_EQ(gfxFrameBufferPixel(0, x, y), color) << x << ", " << y << " buffer 0";
    EXPECT_EQ(gfxFrameBufferPixel(1, x, y), color) << x << ", " << y << " buffer 1";
}

class InputTest : public ::testing::Test {
protected:
    // A menu of n items on its first screen, drawn on both buffers, the ticker settled.
    void start(int items, int page = 0, int selected = 0) {
        menu.reset();  // the old menu clears the globals as it goes
        menu = std::make_unique<Menu>(items);
        menuState.page = page;
        menuState.selected = selected;
        menuState.hasPrevPage = page >= 1 ? 1 : 0;
        menuState.hasNextPage = 6 * page + 6 < items ? 1 : 0;
        menuState.tickerReset = 0;
        drawMenuScreen();
        drawMenuScreen();
    }
    void TearDown() override {
        menu.reset();
        freshRun();
    }
    // Starts the music module and binds it, as start-up does.
    void startMusic() {
        musicClient = MusicClient{};
        runOptions().headless = true;
        int result = -1;
        ASSERT_GE(SifExecModuleBuffer(amigamodIrx.bytes, amigamodIrx.size(), 0, nullptr, &result), 0);
        ASSERT_EQ(musicInit(0), 0);
    }

    std::unique_ptr<Menu> menu;
};

TEST_F(InputTest, ArrowMovesStayOnThePage) {
    struct Case {
        int items, page, from;
        ButtonMask button;
        int to;
    } cases[] = {
        // A full page: the grid is 3 across, 2 down.
        {6, 0, 2, kButtonRight, 3},
        {6, 0, 3, kButtonLeft, 2},
        {6, 0, 0, kButtonRight, 1},
        {6, 0, 5, kButtonRight, 5},
        {6, 0, 0, kButtonLeft, 0},
        {6, 0, 1, kButtonUp, 1},
        {6, 0, 4, kButtonUp, 1},
        {6, 0, 2, kButtonUp, 2},
        {6, 0, 3, kButtonUp, 0},
        {6, 0, 1, kButtonDown, 4},
        {6, 0, 4, kButtonDown, 4},
        {6, 0, 2, kButtonDown, 5},
        // Four items: the bottom row has place 3 only.
        {4, 0, 0, kButtonDown, 3},
        {4, 0, 1, kButtonDown, 1},
        {4, 0, 2, kButtonDown, 2},
        {4, 0, 3, kButtonRight, 3},
        {4, 0, 3, kButtonUp, 0},
        // The last page of 7 has one item; of 12, a full page from item 6.
        {7, 1, 6, kButtonRight, 6},
        {7, 1, 6, kButtonLeft, 6},
        {7, 1, 6, kButtonDown, 6},
        {7, 1, 6, kButtonUp, 6},
        {12, 1, 6, kButtonLeft, 6},
        {12, 1, 8, kButtonRight, 9},
        {12, 1, 11, kButtonUp, 8},
        {12, 1, 11, kButtonRight, 11},
        // START does nothing.
        {6, 0, 2, kButtonStart, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, page " << c.page << ", from " << c.from << ", button 0x"
                                        << std::hex << c.button);
        start(c.items, c.page, c.from);
        int drawBuffer = gfxDrawBuffer();
        EXPECT_EQ(pass(c.button), 1);
        EXPECT_EQ(menuState.selected, c.to);
        EXPECT_EQ(menuState.tickerReset, c.to != c.from ? 1 : 0);
        EXPECT_EQ(menuState.page, c.page);
        // The frames are redrawn in the drawing buffer, not presented.
        EXPECT_EQ(gfxDrawBuffer(), drawBuffer);
        int shownItems = std::min(6, c.items - 6 * c.page);
        for (int s = 0; s < shownItems; ++s) {
            EXPECT_EQ(frameWhite(drawBuffer, s), 6 * c.page + s == c.to) << "place " << s;
            EXPECT_EQ(frameWhite(gfxDisplayedBuffer(), s), 6 * c.page + s == c.from) << "place " << s;
        }
    }
}

TEST_F(InputTest, ArrowsActWhenPressedNotWhileHeld) {
    start(6);
    // Held at the first read: heldButtons starts at 0, so it counts as pressed.
    pass(kButtonRight);
    EXPECT_EQ(menuState.selected, 1);
    pass(kButtonRight);
    pass(kButtonRight);
    EXPECT_EQ(menuState.selected, 1);
    EXPECT_EQ(menuState.heldButtons, kButtonRight);
    pass(0);
    pass(kButtonRight);
    EXPECT_EQ(menuState.selected, 2);
    // Two arrows in one pass act in order: RIGHT, then DOWN.
    start(6);
    pass(kButtonRight | kButtonDown);
    EXPECT_EQ(menuState.selected, 4);
}

TEST_F(InputTest, ShoulderButtonsTurnPages) {
    start(7);
    pass(kButtonR1);
    EXPECT_EQ(menuState.page, 1);
    EXPECT_EQ(menuState.selected, 6);
    EXPECT_EQ(menuState.hasNextPage, 0);
    EXPECT_EQ(menuState.hasPrevPage, 1);
    EXPECT_EQ(menuState.tickerReset, 1);
    // Page 1 stands on both buffers: item 6 in place 0, selected, place 1 empty.
    expectBothBuffers(placeLeft(0) + 69, placeTop(0) + 81, thumbnailColor(6));
    expectBothBuffers(placeLeft(1) + 69, placeTop(1) + 81, kMainBackground);
    expectBothBuffers(placeLeft(0) + 1, placeTop(0) + 80, kWhite);
    pass(kButtonR1);  // no later page
    EXPECT_EQ(menuState.page, 1);

    menuState.tickerReset = 0;
    pass(kButtonL1);
    EXPECT_EQ(menuState.page, 0);
    EXPECT_EQ(menuState.selected, 0);
    EXPECT_EQ(menuState.hasNextPage, 1);
    EXPECT_EQ(menuState.hasPrevPage, 0);
    EXPECT_EQ(menuState.tickerReset, 1);
    expectBothBuffers(placeLeft(1) + 69, placeTop(1) + 81, thumbnailColor(1));
    pass(kButtonL1);  // no earlier page
    EXPECT_EQ(menuState.page, 0);

    start(12, 1, 7);
    EXPECT_EQ(menuState.hasNextPage, 0);
    pass(kButtonR1);
    EXPECT_EQ(menuState.page, 1);
    EXPECT_EQ(menuState.selected, 7);
}

// A main-loop pass is 1/60000 s of the program's time (7500 passes per 125 ms ticker step).
constexpr int kPassesPerSecond = 60000;

TEST_F(InputTest, HeldShoulderButtonTurnsAtThePressThenAfterHalfASecondThenEveryFifth) {
    for (ButtonMask button : {kButtonR1, kButtonL1}) {
        SCOPED_TRACE(button == kButtonR1 ? "R1" : "L1");
        const bool forward = button == kButtonR1;
        start(20, forward ? 0 : 3);  // pages 0 to 3
        auto pageAfter = [](int turns, bool ahead) { return ahead ? turns : 3 - turns; };
        // Pass counts since the press at which the page has turned 1, 2, 3 times.
        const int turnAt[] = {0, kPassesPerSecond / 2, kPassesPerSecond / 2 + kPassesPerSecond / 5};
        int turns = 0;
        for (int passes = 0; passes <= turnAt[2] + kPassesPerSecond; ++passes) {
            pass(button);
            if (turns < 3 && passes == turnAt[turns]) ++turns;
            if (menuState.page != pageAfter(turns, forward)) {
                FAIL() << "page " << menuState.page << " after " << passes << " passes held";
            }
        }
        EXPECT_EQ(menuState.selected, 6 * pageAfter(3, forward));
        EXPECT_EQ(menuState.hasNextPage, forward ? 0 : 1);
        EXPECT_EQ(menuState.hasPrevPage, forward ? 1 : 0);
    }
}

TEST_F(InputTest, EachPressOfAShoulderButtonTurnsOnePage) {
    start(20);
    for (int expectedPage : {1, 2, 3, 3}) {
        for (int held = 0; held < kPassesPerSecond / 4; ++held) pass(kButtonR1);
        pass(0);
        EXPECT_EQ(menuState.page, expectedPage);
    }
    // A release restarts the wait: another short press turns one page back only.
    for (int held = 0; held < kPassesPerSecond / 2 - 1; ++held) pass(kButtonL1);
    EXPECT_EQ(menuState.page, 2);
}

TEST_F(InputTest, AboutScreenBlocksNavigationButNotTheOtherButtons) {
    start(12, 0, 4);
    startMusic();
    pass(kButtonSelect);
    EXPECT_EQ(menuState.screen, kScreenAbout);
    EXPECT_EQ(menuState.aboutShown, 1);
    EXPECT_EQ(menuState.mainScreenActive, 0);
    expectBothBuffers(10, 5, kAboutBackground);

    // Navigation, paging, launch and exit do nothing here (SQUARE would end the run).
    for (ButtonMask button :
         {kButtonRight, kButtonLeft, kButtonUp, kButtonDown, kButtonR1, kButtonL1, kButtonCross, kButtonSquare}) {
        pass(0);
        pass(button);
        EXPECT_EQ(menuState.selected, 4) << std::hex << button;
        EXPECT_EQ(menuState.page, 0) << std::hex << button;
        EXPECT_EQ(menuState.launchRequested, 0) << std::hex << button;
        EXPECT_EQ(menuState.screen, kScreenAbout) << std::hex << button;
    }
    expectBothBuffers(10, 5, kAboutBackground);

    // TRIANGLE, CIRCLE, R2 and L2 act on both screens.
    pass(kButtonTriangle);
    EXPECT_EQ(menuState.musicMuted, 1);
    EXPECT_EQ(musicServerVolume(), 0);
    pass(kButtonCircle);
    EXPECT_EQ(menuState.bootMode, kBootLoadExec);
    EXPECT_EQ(menuState.modeMessagePending, 1);
    pass(kButtonL2);
    EXPECT_EQ(menuState.volume, 15383);
    pass(kButtonR2);
    EXPECT_EQ(menuState.volume, 15383);  // 16383 is not below 16383

    // Back on the main screen with the selection and page kept.
    pass(kButtonSelect);
    EXPECT_EQ(menuState.screen, kScreenMain);
    EXPECT_EQ(menuState.aboutShown, 0);
    EXPECT_EQ(menuState.mainScreenActive, 1);
    EXPECT_EQ(menuState.selected, 4);
    expectBothBuffers(placeLeft(4) + 69, placeTop(4) + 81, thumbnailColor(4));
    expectBothBuffers(placeLeft(4) + 1, placeTop(4) + 80, kWhite);
}

TEST_F(InputTest, CircleCyclesTheBootModesWithTheirMessages) {
    struct Step {
        int32_t mode;
        const char* message;
    } steps[] = {{kBootLoadExec, "MODE v1.33"}, {kBootUserThread, "MODE v1.41"}, {kBootResidentLoader, "MODE v1.02"}};
    start(3);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message);
        menuState.modeMessagePending = 0;
        pass(kButtonCircle);
        pass(0);
        EXPECT_EQ(menuState.bootMode, step.mode);
        EXPECT_EQ(menuState.modeMessagePending, 1);
        // The message box stands on both buffers, with exactly the message's text:
        // the same label drawn on a blank buffer gives the same pixels.
        gfxFlush();
        std::vector<uint32_t> shownBoxes[2];
        for (int buffer = 0; buffer < 2; ++buffer)
            for (int y = 236; y < 276; ++y)
                for (int x = 160; x < 352; ++x) shownBoxes[buffer].push_back(gfxFrameBufferPixel(buffer, x, y));
        EXPECT_EQ(shownBoxes[0], shownBoxes[1]);
        drawLabel16(step.message, 160, 236, 192, 40, 1, 0x0D66CA);
        gfxFlush();
        std::vector<uint32_t> expected;
        for (int y = 236; y < 276; ++y)
            for (int x = 160; x < 352; ++x) expected.push_back(gfxFrameBufferPixel(gfxDrawBuffer(), x, y));
        EXPECT_EQ(shownBoxes[0], expected);
        EXPECT_EQ(expected[0], kMessageBox);
        EXPECT_GT(std::count(expected.begin(), expected.end(), kWhite), 50);
        // Around the box the screen is untouched.
        EXPECT_EQ(shown(159, 237), kMainBackground);
        EXPECT_EQ(shown(352, 237), kMainBackground);
        EXPECT_EQ(shown(200, 235), kMainBackground);
    }
}

TEST_F(InputTest, VolumeStepsAndMute) {
    start(1);
    startMusic();
    struct Step {
        ButtonMask button;
        int32_t volume;  // menuState.volume after the press
        int32_t muted;
        int serverVolume;  // what the music server then holds
    } steps[] = {
        {kButtonR2, 16383, 0, 0x3FFF},                                     // already full: nothing
        {kButtonL2, 15383, 0, 15383},       {kButtonR2, 15383, 0, 15383},  // 16383 is not below 16383: nothing
        {kButtonL2, 14383, 0, 14383},       {kButtonR2, 15383, 0, 15383},   {kButtonTriangle, 15383, 1, 0},  // mute
        {kButtonL2, 14383, 1, 14383},  // audible again, still counted as muted
        {kButtonTriangle, 14383, 0, 14383}, {kButtonTriangle, 14383, 1, 0}, {kButtonTriangle, 14383, 0, 14383},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "button 0x" << std::hex << step.button << " to " << std::dec << step.volume);
        pass(step.button);
        pass(0);
        EXPECT_EQ(menuState.volume, step.volume);
        EXPECT_EQ(menuState.musicMuted, step.muted);
        EXPECT_EQ(musicServerVolume(), step.serverVolume);
    }
    // L2 goes down to 383 at the least.
    for (int i = 0; i < 20; ++i) {
        pass(kButtonL2);
        pass(0);
    }
    EXPECT_EQ(menuState.volume, 383);
    EXPECT_EQ(musicServerVolume(), 383);
}

TEST_F(InputTest, CrossLaunchesTheSelectedItem) {
    start(9, 1, 8);
    pass(kButtonCross);
    EXPECT_EQ(menuState.launchRequested, 1);
    EXPECT_STREQ(menuState.launchPath, "cdrom0:\\ITEM8.ELF;1");

    // A path that fills its field to the last byte is copied whole and ended.
    start(1);
    std::memset(menu->items[0].path, 'p', sizeof menu->items[0].path);
    pass(kButtonCross);
    EXPECT_EQ(std::string(menuState.launchPath), std::string(sizeof menu->items[0].path, 'p'));

    // No items: nothing to launch.
    start(0);
    pass(kButtonCross);
    EXPECT_EQ(menuState.launchRequested, 0);
    EXPECT_STREQ(menuState.launchPath, "");
}

TEST_F(InputTest, CrossWithSelectStoresThePathAndShowsTheAboutScreen) {
    start(3, 0, 2);
    pass(kButtonCross | kButtonSelect);
    EXPECT_EQ(menuState.launchRequested, 1);
    EXPECT_STREQ(menuState.launchPath, "cdrom0:\\ITEM2.ELF;1");
    EXPECT_EQ(menuState.screen, kScreenAbout);
    expectBothBuffers(10, 5, kAboutBackground);
}

TEST_F(InputTest, SquareLeavesAtOnce) {
    start(3);
    try {
        pass(kButtonSquare);
        FAIL() << "SQUARE did not end the run";
    } catch (const HostRunEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(menuState.launchRequested, 0);
}

TEST_F(InputTest, DisconnectedControllerSkipsThePass) {
    start(6);
    // Drawing the first screen took virtual time: the script starts from now.
    int64_t base = virtualClockMs() + 1;
    ScratchDir dir;
    writeFile(dir / "input.txt", std::to_string(base) + " RIGHT\n" + std::to_string(base + 1) + " unplug\n" +
                                     std::to_string(base + 2) + " plug\n");
    char error[256];
    ASSERT_TRUE(padLoadScript((dir / "input.txt").c_str(), error, sizeof error)) << error;
    advanceVirtualClock(base * 1000000 - virtualClockNs());
    EXPECT_EQ(handleInput(), 1);
    EXPECT_EQ(menuState.selected, 1);
    EXPECT_EQ(menuState.heldButtons, kButtonRight);

    advanceVirtualClock((base + 1) * 1000000 - virtualClockNs());
    EXPECT_EQ(handleInput(), 0);
    EXPECT_EQ(menuState.heldButtons, kButtonRight);  // kept while disconnected

    // Plugged in again, RIGHT still held: not a new press.
    advanceVirtualClock((base + 2) * 1000000 - virtualClockNs());
    EXPECT_EQ(handleInput(), 1);
    EXPECT_EQ(menuState.selected, 1);
}

}  // namespace
