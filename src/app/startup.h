// Start-up: the IOP link and modules, the console's language and video
// standard, and the screen. Also the program-wide records it makes.
#pragma once
#include <cstdint>

// The screen set-up, allocated by start-up and kept for the whole run.
struct ScreenSettings {
    int32_t width;        // screen width in pixels: 512
    int32_t height;       // screen height in lines: 448 NTSC, 512 PAL
    int32_t pictureX;     // picture position on the video signal: 128 NTSC, 136 PAL
    int32_t pictureY;     // 50 NTSC, 75 PAL
    int32_t dither;       // 1
    int32_t interlace;    // 1
    int32_t fieldMode;    // 0
    uint64_t colors[4];   // PackedColor in the low half: blue, blue, white, grey
};

// Console language number, read at start-up; 3 selects the Spanish texts and pictures.
extern int language;
// The screen settings of the run (null before start-up's screen step).
extern ScreenSettings* screenSettings;

constexpr int kLanguageSpanish = 3;

// The program's only way of waiting: n empty passes of a counted loop. On the
// host each pass costs kPausePassNs of virtual time.
void pausePasses(uint32_t passes);

// Logs nothing itself: the caller has written its line. Stops the program for
// good (the console's SleepThread), with the screen and sound as they are.
[[noreturn]] void stopProgram();

// The console language in a configuration word (GetOsdConfigParam).
int languageFromConfigWord(uint32_t word);

// Steps 1 to 13 of start-up: IOP link, modules, language, video standard, screen.
void startConsole();
