// Menu assembly: from the screen set-up to the first frame of the menu.
#pragma once
#include <cstdint>

// Steps 1 to 23: colours and clears, installation, splash, built-in pictures,
// menu file, thumbnails, PCX palettes, default thumbnail, controller, music and
// the first frame. The main loop follows.
void assembleMenu();

// The item to select once the menu file is read; -1 (the console's start) keeps the
// first item of the first page. Whoever starts the menu sets it before the entry: a
// menu started again after a program names the item that was started.
extern int32_t menuStartSelection;

// The controller's work area, handed to padPortOpen and kept for the whole run.
extern unsigned char padWorkArea[256];
