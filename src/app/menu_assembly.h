// Menu assembly: from the screen set-up to the first frame of the menu.
#pragma once
#include <cstdint>

// Steps 1 to 23: colours and clears, installation, splash, built-in pictures,
// menu file, thumbnails, PCX palettes, default thumbnail, controller, music and
// the first frame. The main loop follows.
void assembleMenu();
