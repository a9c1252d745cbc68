// The PC drawing kit's own side: what the window, the end-of-run screenshot and the
// tests read. The kit draws in software into the console's video memory layout; a
// window (or nothing, headless) shows the displayed buffer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx.h"

int gfxScreenWidth();
int gfxScreenHeight();
int gfxDisplayedBuffer();  // 0 or 1: the frame buffer on screen
int gfxDrawBuffer();       // 0 or 1: the frame buffer that drawing goes to
// One pixel of a frame buffer as 0x00BBGGRR (after a gfxFlush); 0 outside the screen.
uint32_t gfxFrameBufferPixel(int buffer, int x, int y);
// The displayed frame, width x height pixels of 0x00BBGGRR, rows top to bottom.
std::vector<uint32_t> gfxDisplayedFrame();
// The displayed frame in place: its top-left pixel, rows pitchPixels apart (the
// window uploads it without a copy); null before the screen is set up.
const uint32_t* gfxDisplayedPixels(int* pitchPixels);
uint64_t gfxBackgroundColor();
// Writes a frame buffer as PNG (RGB, exactly the pixels drawn). Returns false on failure.
bool gfxWritePng(int buffer, const char* path);
// Writes width x height pixels (0x00BBGGRR, row by row) as an RGB PNG; false when it cannot.
bool gfxWritePixelsPng(const uint32_t* pixels, int width, int height, const char* path);
// Registers the end-of-run screenshot (--screenshot); gfxInit calls it, and the
// entry may call it earlier so that a run stopped before the screen set-up
// still leaves its (black) frame. Once per run.
void gfxAttachHost();
// Power-on state of the kit: cleared video memory, empty queue, NTSC or PAL
// screen from hostOptions().pal (tests).
void gfxResetForTests();
