// The program-wide menu records: what the user sees and has chosen, the menu
// items, and the per-item thumbnails.
#pragma once
#include <cstdint>

#include "ui/draw.h"

struct MenuItem;

enum BootMode : int32_t {
    kBootResidentLoader = 1,  // resident loader, then ExecPS2
    kBootLoadExec = 2,        // LoadExecPS2 of the path
    kBootUserThread = 3,      // the program in a new thread of the menu
};

constexpr int32_t kScreenMain = 0;
constexpr int32_t kScreenAbout = 2;
constexpr int kItemsPerPage = 6;
constexpr int32_t kVolumeFull = 0x3FFF;
constexpr int kLaunchPathSize = 256;

struct MenuState {
    int32_t itemCount = 0;           // items read from the menu file; start-up, 0 when reading failed
    int32_t menuLoadFailed = 0;      // 1 when the menu file failed to load; start-up
    int32_t selected = 0;            // index of the selected item over all pages; handleInput
    int32_t screen = kScreenMain;    // 0 main screen, 2 about screen; handleInput
    int32_t page = 0;                // current page, showing items 6 page .. 6 page + 5; handleInput
    int32_t bootMode = kBootResidentLoader;  // boot method used at the hand-off; handleInput
    int32_t modeMessagePending = 0;  // 1 after a boot-mode change; cleared by the main loop
    int32_t tickerReset = 1;         // 1: the next ticker step starts the description again
    uint16_t heldButtons = 0;        // ButtonMask held at the last read; handleInput
    int32_t nextPageHeldPasses = 0;  // passes R1 has been held since its press; handleInput
    int32_t prevPageHeldPasses = 0;  // passes L1 has been held since its press; handleInput
    int32_t padPort = 0;             // controller port of every controller call
    int32_t padSlot = 0;             // controller slot of every controller call
    int32_t mainScreenActive = 1;    // 1 while the main screen is shown
    int32_t hasNextPage = 0;         // 1 when a later page exists
    int32_t hasPrevPage = 0;         // 1 when an earlier page exists
    int32_t aboutShown = 0;          // 1 while the about screen is shown
    int32_t launchRequested = 0;     // 1 once the user launched the selected item; ends the main loop
    int32_t musicMuted = 0;          // 1 while the music is muted
    int32_t volume = kVolumeFull;    // music volume last chosen, 0..0x3FFF
    uint16_t tickerPosition = 0;     // ticker step counter; the ticker alone writes it
    char launchPath[kLaunchPathSize] = {};  // the selected item's path at launch; read by the hand-off
};

extern MenuState menuState;

// The item table, itemCount records in file order; start-up allocates and fills it.
extern MenuItem* menuItems;
// Per item: its decoded 130 x 155 thumbnail, valid where its flag is 1; a flag of -1
// means picDefaultThumb is drawn in its place. Start-up allocates and fills both.
extern Rgb24Image** thumbnailPictures;
extern int32_t* thumbnailFlags;
