// The program-wide state of the menu, in one place: every record that lives for the
// whole run, with its meaning, its unit and who writes it. Everything else the program
// keeps is on the stack of the function that uses it.
//
// This header sits between the subsystems and the console's operations: it includes
// only the standard library and the contract headers in platform/, and every folder
// above it (app, menu, ui, handoff, install, pad, music) may include it.
#pragma once
#include <cstdint>

#include "platform/iop.h"
#include "platform/kernel.h"

// ---- Pictures and colours ------------------------------------------------------------

// A colour as 0x00BBGGRR (red in the low byte), handed to the drawing kit as 64 bits.
using PackedColor = uint32_t;
// A decoded picture: its size, then in the same block (one malloc, one free) width x
// height pixels of R, G, B bytes, rows top to bottom.
struct Rgb24Image {
    int32_t width;
    int32_t height;
    unsigned char* pixels() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* pixels() const { return reinterpret_cast<const unsigned char*>(this + 1); }
};
// A picture of width x height with its pixels not yet written, from malloc; null when
// memory runs out or the size is not a picture's (negative, or beyond 4096 a side).
Rgb24Image* newRgb24Image(int width, int height);

// The sizes of the pictures' roles on the screens, in pixels.
constexpr int kFullScreenPictureSize = 530;  // splash and backgrounds, square
constexpr int kLegendWidth = 99, kLegendHeight = 15;
constexpr int kLoadingCaptionWidth = 497, kLoadingCaptionHeight = 55;
constexpr int kAboutHeaderWidth = 400, kAboutHeaderHeight = 45;
constexpr int kThumbnailWidth = 130, kThumbnailHeight = 155;

// Entries 0-3: the four screen colours; from 4 on, the PCX palettes in load order.
constexpr int kColorTableSize = 1024;
// Written by the screen clears (entries 0-3) and loadPcxPalette (from 4 on).
extern uint64_t colorTable[kColorTableSize];
// Index of the next free colour-table entry, 4 at power-up; loadPcxPalette advances it.
extern int colorTableNext;

// The built-in pictures as start-up decodes them, each kept for the whole run and
// each of its role's size (above); null until menu assembly decodes them.
struct BuiltInPictures {
    Rgb24Image* splash;          // full screen
    Rgb24Image* mainBackground;  // full screen
    Rgb24Image* legendLeftEs;    // legend
    Rgb24Image* legendLeftEn;
    Rgb24Image* legendRightEs;
    Rgb24Image* legendRightEn;
    Rgb24Image* aboutBackground;    // full screen
    Rgb24Image* loadingBackground;  // full screen
    Rgb24Image* loadingCaptionEs;   // loading caption
    Rgb24Image* loadingCaptionEn;
    Rgb24Image* aboutHeaderEs;  // about header
    Rgb24Image* aboutHeaderEn;
    Rgb24Image* defaultThumb;  // thumbnail; released at the hand-off
};
// Written by menu assembly; the hand-off releases defaultThumb.
extern BuiltInPictures builtInPictures;

// Palette offsets in colorTable of the two PCX page arrows, noted by menu assembly when
// it loads their palettes; 0 before.
extern int pcxNextPagePaletteOffset;
extern int pcxPrevPagePaletteOffset;

// ---- Console settings and the screen -------------------------------------------------

constexpr int kLanguageEnglish = 1;
constexpr int kLanguageSpanish = 3;
constexpr int kLanguageHighest = 31;  // the configuration word holds five bits of it
// Console language number, 1 at power-up; start-up reads it from the console's
// configuration. kLanguageSpanish selects the Spanish texts and pictures.
extern int language;

// The screen set-up, allocated by start-up and kept for the whole run.
struct ScreenSettings {
    int32_t width;       // screen width in pixels: 512
    int32_t height;      // screen height in lines: 448 NTSC, 512 PAL
    int32_t pictureX;    // picture position on the video signal: 128 NTSC, 136 PAL
    int32_t pictureY;    // 50 NTSC, 75 PAL
    int32_t dither;      // 1
    int32_t interlace;   // 1
    int32_t fieldMode;   // 0
    uint64_t colors[4];  // PackedColor in the low half: blue, blue, white, grey
};
// The screen settings of the run: null before start-up's screen step, which writes it.
extern ScreenSettings* screenSettings;

// The fonts the text routines draw glyphs from, each in the built-in layout (1,024 and
// 8,192 bytes): null for the built-in font of the resources, which is all the program
// uses; tests give fixture fonts here. Null at power-up.
struct DrawFonts {
    const unsigned char* font8;   // 8 x 8 glyphs, codes 32 to 159
    const unsigned char* font16;  // 16 x 16 glyphs, two banks
};
extern DrawFonts drawFonts;

// ---- The menu ---------------------------------------------------------------------------

// One menu entry; every field is a NUL-terminated text cut to its width.
struct MenuItem {
    char name[64];           // shown on the main screen
    char path[100];          // program started by a launch
    char description[1024];  // each description line preceded by a line feed
    char image[100];         // thumbnail picture, a 130 x 155 JPEG
};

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

// What the user sees and has chosen. Each field names who writes it.
struct MenuState {
    int32_t itemCount = 0;                   // items read from the menu file; start-up, 0 when reading failed
    int32_t menuLoadFailed = 0;              // 1 when the menu file failed to load; start-up
    int32_t selected = 0;                    // index of the selected item over all pages; handleInput
    int32_t screen = kScreenMain;            // 0 main screen, 2 about screen; handleInput
    int32_t page = 0;                        // current page, showing items 6 page .. 6 page + 5; handleInput
    int32_t bootMode = kBootResidentLoader;  // boot method used at the hand-off; handleInput
    int32_t modeMessagePending = 0;          // 1 after a boot-mode change; cleared by the main loop
    int32_t tickerReset = 1;                 // 1: the next ticker step starts the description again
    uint16_t heldButtons = 0;                // ButtonMask held at the last read; handleInput
    int32_t nextPageHeldPasses = 0;          // passes R1 has been held since its press; handleInput
    int32_t prevPageHeldPasses = 0;          // passes L1 has been held since its press; handleInput
    int32_t padPort = 0;                     // controller port of every controller call
    int32_t padSlot = 0;                     // controller slot of every controller call
    int32_t mainScreenActive = 1;            // 1 while the main screen is shown
    int32_t hasNextPage = 0;                 // 1 when a later page exists
    int32_t hasPrevPage = 0;                 // 1 when an earlier page exists
    int32_t aboutShown = 0;                  // 1 while the about screen is shown
    int32_t launchRequested = 0;             // 1 once the user launched the selected item; ends the main loop
    int32_t musicMuted = 0;                  // 1 while the music is muted
    int32_t volume = kVolumeFull;            // music volume last chosen, 0..0x3FFF
    uint16_t tickerPosition = 0;             // ticker step counter; the ticker alone writes it
    char launchPath[kLaunchPathSize] = {};   // the selected item's path at launch; read by the hand-off
};
extern MenuState menuState;

// The item table, itemCount records in file order; menu assembly allocates and fills
// it, the hand-off releases it (null before and after).
extern MenuItem* menuItems;
// Per item: its decoded 130 x 155 thumbnail, valid where its flag is 1; a flag of -1
// means the default thumbnail is drawn in its place. Menu assembly allocates and fills
// both, the hand-off releases them (null before and after).
extern Rgb24Image** thumbnailPictures;
extern int32_t* thumbnailFlags;

// ---- Controller -------------------------------------------------------------------------

// The controller's work area (256 bytes, 64-byte aligned), handed to padPortOpen by menu
// assembly; the controller service writes it for the rest of the run.
extern unsigned char padWorkArea[256];

// The item to select once the menu file is read; -1 (the console's start) keeps the first
// item of the first page. Written by the host before the entry: a menu started again after a
// program names the item that was started. Read by menu assembly.
extern int32_t menuStartSelection;
// The boot method to start with (a BootMode); 0, the console's start, keeps the first
// (kBootResidentLoader). Written by the host before the entry, with menuStartSelection: a
// menu started again after a program keeps the method chosen. Read by menu assembly.
extern int32_t menuStartBootMode;

// ---- Music --------------------------------------------------------------------------------

// The music client's state; only src/music writes it.
struct MusicClient {
    int32_t musicBound = 0;       // 1 once the music server 0x0BADCA11 is bound
    SifRpcClientData music{};     // client of the music server
    int32_t heapBound = 0;        // 1 once the IOP heap service 0x80000003 is bound
    SifRpcClientData heap{};      // client of the heap service
    uint32_t songIopAddress = 0;  // IOP address of the song block loaded last; 0 = none
};
extern MusicClient musicClient;

// ---- The hand-off -------------------------------------------------------------------------

// Argument list of boot methods 1 and 2: two entries, both menuState.launchPath; never
// rewritten.
constexpr int kHandOffArgCount = 2;
extern char* handOffArgs[kHandOffArgCount];

// Id of the user thread of boot method 3, 0 at power-up; the hand-off writes it when it
// creates the thread, and the started program's start code clears it through
// userStartArgs when the program ends.
extern int32_t userThreadId;
// Boot method 3's start record, written by the hand-off just before StartThread: it
// points at userThreadId and at userProgramPath, the hand-off's own copy of the path
// (kLaunchPathSize bytes), which the started program reads as its argument.
extern StartArgs userStartArgs;
extern char userProgramPath[kLaunchPathSize];

// ---- Waiting and stopping ------------------------------------------------------------------
// Every folder waits and stops the same way, so the two calls live beside the records.

// The program's only way of waiting: n empty passes of a counted loop. On the
// host each pass costs kPausePassNs of virtual time.
void pausePasses(uint32_t passes);

// Logs nothing itself: the caller has written its line. Stops the program for
// good (the console's SleepThread), with the screen and sound as they are.
[[noreturn]] void stopProgram();

// ---- Host side (tests) ----------------------------------------------------------------------
// Puts every record above back to its power-up value. Tables and pictures the records
// pointed at are not released: the caller owns them (the program itself never comes
// back to power-up).
void resetProgramState();
