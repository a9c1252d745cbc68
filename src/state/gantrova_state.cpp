// The program-wide records at their power-up values.
#include "state/gantrova_state.h"

#include <cstdlib>
#include <cstring>

// Defines every program-wide record at its power-up value, makes pictures in one malloc block,
// forwards waiting and stopping to the console calls, and lets tests restore all records through
// resetProgramState, whose assignments repeat these initialisers.
uint64_t colorTable[kColorTableSize];
int colorTableNext = 4;

BuiltInPictures builtInPictures = {};
int pcxNextPagePaletteOffset = 0;
int pcxPrevPagePaletteOffset = 0;

int language = kLanguageEnglish;
ScreenSettings* screenSettings = nullptr;
DrawFonts drawFonts = {};

MenuState menuState;
MenuItem* menuItems = nullptr;
Rgb24Image** thumbnailPictures = nullptr;
int32_t* thumbnailFlags = nullptr;

alignas(64) unsigned char padWorkArea[256];
int32_t menuStartSelection = -1;
int32_t menuStartBootMode = 0;

MusicClient musicClient;

// Both entries point into menuState's launchPath array, a fixed object, so the pointers stay valid
// when menuState is reassigned.
char* handOffArgs[kHandOffArgCount] = {menuState.launchPath, menuState.launchPath};
int32_t userThreadId = 0;
StartArgs userStartArgs;
char userProgramPath[kLaunchPathSize];

Rgb24Image* newRgb24Image(int width, int height) {
    constexpr int kLargestSide = 4096;
    // The 4096 bound keeps width * height * 3 at most 50,331,648 bytes, so the size_t product
    // cannot overflow; a zero side gives a header-only block.
    if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) return nullptr;
    void* block = std::malloc(sizeof(Rgb24Image) + static_cast<size_t>(width) * height * 3);
    if (!block) return nullptr;
    auto* picture = static_cast<Rgb24Image*>(block);
    picture->width = width;
    picture->height = height;
    return picture;
}

void pausePasses(uint32_t passes) { busyWaitPasses(passes); }

void stopProgram() { SleepThread(); }

void resetProgramState() {
    std::memset(colorTable, 0, sizeof(colorTable));
    colorTableNext = 4;
    builtInPictures = BuiltInPictures{};
    pcxNextPagePaletteOffset = 0;
    pcxPrevPagePaletteOffset = 0;
    language = kLanguageEnglish;
    screenSettings = nullptr;
    drawFonts = DrawFonts{};
    menuState = MenuState{};
    menuItems = nullptr;
    thumbnailPictures = nullptr;
    thumbnailFlags = nullptr;
    std::memset(padWorkArea, 0, sizeof(padWorkArea));
    menuStartSelection = -1;
    menuStartBootMode = 0;
    musicClient = MusicClient{};
    // Set again to the same two pointers the initialiser gives.
    handOffArgs[0] = menuState.launchPath;
    handOffArgs[1] = menuState.launchPath;
    userThreadId = 0;
    userStartArgs = StartArgs{};
    std::memset(userProgramPath, 0, sizeof(userProgramPath));
}
