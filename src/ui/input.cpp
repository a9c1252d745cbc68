// The input handler: one controller read per main-loop pass, then the button
// actions in a fixed order, each redrawing what it changed.
#include "ui/input.h"

#include <cstdint>
#include <cstring>

#include "menu/menu_file.h"
#include "music/music.h"
#include "platform/kernel.h"
#include "platform/pad.h"
#include "state/gantrova_state.h"
#include "ui/colors.h"
#include "ui/draw.h"
#include "ui/screens.h"

namespace {

// The boot-mode message: an orange box across the middle of the screen.
constexpr int kModeMessageX = 160, kModeMessageY = 236;
constexpr int kModeMessageWidth = 192, kModeMessageHeight = 40;
constexpr int kModeMessageBank = 1;

constexpr int32_t kVolumeStep = 1000;
// SQUARE leaves to the system menu as a normal end.
constexpr int kExitStatus = 0;

bool isDown(ButtonMask buttons, ButtonMask button) { return (buttons & button) != 0; }

// Page turns repeat while a shoulder button is held on, counted in main-loop passes
// (the ticker's 7500 passes are 125 ms): the first turn at the press, the next after
// 0.5 s, then one every 0.2 s.
constexpr int32_t kPassesPerSecond = 60000;
constexpr int32_t kPageRepeatDelayPasses = kPassesPerSecond / 2;
constexpr int32_t kPageRepeatIntervalPasses = kPassesPerSecond / 5;

// Whether a held page button turns a page in this pass; heldPasses counts the
// passes since its press.
bool pageTurnDue(ButtonMask pressed, ButtonMask held, ButtonMask button, int32_t& heldPasses) {
    if (isDown(pressed, button)) {
        heldPasses = 0;
        return true;
    }
    if (!isDown(held, button)) {
        heldPasses = 0;
        return false;
    }
    if (heldPasses < kPageRepeatDelayPasses + kPageRepeatIntervalPasses) ++heldPasses;
    if (heldPasses < kPageRepeatDelayPasses) return false;
    if (heldPasses == kPageRepeatDelayPasses) return true;
    if (heldPasses < kPageRepeatDelayPasses + kPageRepeatIntervalPasses) return false;
    heldPasses = kPageRepeatDelayPasses;  // the next turn one interval on
    return true;
}

// One past the last item of the current page.
int32_t pageEnd() {
    int32_t firstOfNextPage = kItemsPerPage * menuState.page + kItemsPerPage;
    return menuState.itemCount - firstOfNextPage > 0 ? firstOfNextPage : menuState.itemCount;
}

void selectItem(int32_t index) {
    menuState.selected = index;
    menuState.tickerReset = 1;
}

void drawMenuScreenTwice() {
    // Once per frame buffer, so the screen stands whichever buffer is shown.
    drawMenuScreen();
    drawMenuScreen();
}

// The next boot method in the cycle 1 -> 2 -> 3 -> 1, with its message.
int32_t nextBootMode(int32_t mode, const char*& message) {
    switch (mode) {
        case kBootResidentLoader: message = "MODE v1.33"; return kBootLoadExec;
        case kBootLoadExec: message = "MODE v1.41"; return kBootUserThread;
        default: message = "MODE v1.02"; return kBootResidentLoader;
    }
}

void copyLaunchPath() {
    const MenuItem& item = menuItems[menuState.selected];
    size_t length = strnlen(item.path, sizeof item.path);
    if (length >= sizeof menuState.launchPath) length = sizeof menuState.launchPath - 1;
    std::memcpy(menuState.launchPath, item.path, length);
    menuState.launchPath[length] = '\0';
}

}  // namespace

int handleInput() {
    MenuState& state = menuState;

    if (padGetState(state.padPort, state.padSlot) == kPadStateDisconnected) return 0;
    uint8_t report[kPadReportSize] = {};
    if (padRead(state.padPort, state.padSlot, report) == 0) return 0;
    ButtonMask held = buttonMaskFromReport(report);
    // heldButtons starts at 0, so a button already down at the first read counts as pressed.
    ButtonMask pressed = static_cast<ButtonMask>(held & ~state.heldButtons);
    state.heldButtons = held;

    const bool mainActive = state.mainScreenActive == 1;
    const int32_t firstOfPage = kItemsPerPage * state.page;
    const int32_t end = pageEnd();

    if (isDown(pressed, kButtonRight) && mainActive) {
        if (state.selected < end - 1) selectItem(state.selected + 1);
        drawSelectionFrames();
    }
    if (isDown(pressed, kButtonUp) && mainActive) {
        if (state.selected > firstOfPage + 2) selectItem(state.selected - 3);  // bottom row
        drawSelectionFrames();
    }
    if (isDown(pressed, kButtonDown) && mainActive) {
        if (state.selected + 3 < end) selectItem(state.selected + 3);
        drawSelectionFrames();
    }
    if (isDown(pressed, kButtonLeft) && mainActive) {
        if (state.selected > firstOfPage) selectItem(state.selected - 1);
        drawSelectionFrames();
    }

    const bool nextPageDue = pageTurnDue(pressed, held, kButtonR1, state.nextPageHeldPasses);
    const bool prevPageDue = pageTurnDue(pressed, held, kButtonL1, state.prevPageHeldPasses);
    if (nextPageDue && state.mainScreenActive == 1 && state.hasNextPage == 1) {
        state.page += 1;
        selectItem(kItemsPerPage * state.page);
        state.hasPrevPage = 1;
        state.hasNextPage = kItemsPerPage * state.page + kItemsPerPage < state.itemCount ? 1 : 0;
        state.screen = kScreenMain;
        drawMenuScreenTwice();
    }
    if (prevPageDue && state.mainScreenActive == 1 && state.hasPrevPage == 1) {
        state.page -= 1;
        selectItem(kItemsPerPage * state.page);
        state.hasNextPage = 1;
        state.hasPrevPage = state.page >= 1 ? 1 : 0;
        state.screen = kScreenMain;
        drawMenuScreenTwice();
    }

    if (isDown(held, kButtonCross) && state.mainScreenActive == 1) {
        // With no items there is nothing to launch.
        if (menuItems && state.selected >= 0 && state.selected < state.itemCount) {
            copyLaunchPath();
            state.launchRequested = 1;
        }
    }
    if (isDown(held, kButtonSquare) && state.mainScreenActive == 1) Exit(kExitStatus);

    if (isDown(pressed, kButtonTriangle)) {
        if (state.musicMuted == 1) {
            musicSetVolume(state.volume);
            state.musicMuted = 0;
        } else {
            musicSetVolume(0);
            state.musicMuted = 1;
        }
    }

    if (isDown(pressed, kButtonCircle)) {
        const char* message = "";
        state.bootMode = nextBootMode(state.bootMode, message);
        for (int buffer = 0; buffer < 2; ++buffer) {
            drawLabel16(message, kModeMessageX, kModeMessageY, kModeMessageWidth, kModeMessageHeight, kModeMessageBank,
                        kColorOrangeBox);
            presentFrame();
        }
        state.modeMessagePending = 1;
    }

    // The volume never reaches full again once lowered, and never 0 (that is mute).
    if (isDown(pressed, kButtonR2)) {
        int32_t volume = state.volume + kVolumeStep;
        if (volume < kVolumeFull) {
            state.volume = volume;
            musicSetVolume(volume);
        }
    }
    if (isDown(pressed, kButtonL2)) {
        int32_t volume = state.volume - kVolumeStep;
        if (volume > 0) {
            state.volume = volume;
            musicSetVolume(volume);
        }
    }

    if (isDown(pressed, kButtonSelect)) {
        if (state.aboutShown == 1) {
            state.mainScreenActive = 1;
            state.aboutShown = 0;
            state.screen = kScreenMain;
        } else {
            state.aboutShown = 1;
            state.mainScreenActive = 0;
            state.screen = kScreenAbout;
        }
        drawMenuScreenTwice();
    }
    return 1;
}
