// Menu assembly: from the screen set-up to the first frame of the menu.
#pragma once
#include <cstdint>

// A thumbnail file is a few KiB; one far larger is not read at all (it would have to
// be held whole while it is decoded) and gets the default thumbnail.
constexpr int kLargestThumbnailFile = 4 * 1024 * 1024;

// Steps 1 to 23: colours and clears, installation, splash, built-in pictures,
// menu file, thumbnails, PCX palettes, default thumbnail, controller, music and
// the first frame. The main loop follows.
void assembleMenu();
