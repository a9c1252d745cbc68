// The main loop, the shutdown sequence and the hand-off.
#include "app/main_loop.h"

#include <cstdlib>

#include "app/pictures.h"
#include "app/startup.h"
#include "handoff/boot_methods.h"
#include "menu/menu_file.h"
#include "music/music.h"
#include "platform/fileio.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/pad.h"
#include "state/gantrova_state.h"
#include "ui/draw.h"
#include "ui/input.h"
#include "ui/screens.h"

// Passes between two ticker steps (125 ms on the host's virtual clock).
static constexpr int32_t kTickerPasses = 7500;
// The boot-mode message stays up for about half a second.
static constexpr uint32_t kModeMessagePasses = 0x2F1FFFF;
// The loading screen stays up for about three seconds.
static constexpr uint32_t kLoadingScreenPasses = 0x11FFFFFF;

void runMainLoop() {
    int32_t passCounter = 0;
    while (menuState.launchRequested == 0) {
        handleInput();
        if (menuState.modeMessagePending == 1) {
            pausePasses(kModeMessagePasses);
            drawMenuScreen();
            drawMenuScreen();
            menuState.modeMessagePending = 0;
            // Makes the ticker step and the frames follow in this same pass.
            passCounter = static_cast<int32_t>(kModeMessagePasses);
        }
        if (passCounter >= kTickerPasses) {
            if (menuState.screen != kScreenAbout) {
                drawDescriptionTicker();
                menuState.tickerReset = 0;
                drawSelectionFrames();
                presentFrame();
            }
            passCounter = 0;
        }
        ++passCounter;
    }
}

static void showLoadingScreen() {
    clearScreen(colorTable[1], screenSettings);
    presentFrame();
    drawRgb24Image(builtInPictures.loadingBackground, -10, -11);
    drawRgb24Image(language == kLanguageSpanish ? builtInPictures.loadingCaptionEs : builtInPictures.loadingCaptionEn,
                   7, 200);
    presentFrame();
    pausePasses(kLoadingScreenPasses);
}

static void releaseMenuMemory() {
    std::free(menuItems);
    menuItems = nullptr;
    for (int i = 0; i < menuState.itemCount; ++i)
        if (thumbnailFlags[i] == 1) std::free(thumbnailPictures[i]);
    std::free(thumbnailPictures);
    thumbnailPictures = nullptr;
    std::free(thumbnailFlags);
    thumbnailFlags = nullptr;
    std::free(builtInPictures.defaultThumb);
    builtInPictures.defaultThumb = nullptr;
}

void shutDownAndHandOff() {
    padPortClose(0, 0);
    padEnd();
    showLoadingScreen();
    musicSetVolume(0);
    musicQuit();
    releaseMenuMemory();
    if (menuState.bootMode == kBootResidentLoader) placeResidentLoader();

    fioExit();
    SifExitRpc();
    while (SifIopSync() != 0) {
    }
    SifInitRpc(0);
    SifExitRpc();
    // Main memory up to date and no stale instructions before the next program runs.
    FlushCache(0);
    FlushCache(2);

    switch (menuState.bootMode) {
        case kBootResidentLoader:
            logPrintf("Arranque v1.02 de %s\n", menuState.launchPath);
            bootResidentLoader();
            break;
        case kBootLoadExec:
            logPrintf("Arranque v1.33 de %s\n", menuState.launchPath);
            bootLoadExec();
            break;
        case kBootUserThread:
            logPrintf("Arranque v1.41 de %s\n", menuState.launchPath);
            execUserProgram(menuState.launchPath);
            break;
        default: break;
    }
    SleepThread();
}
