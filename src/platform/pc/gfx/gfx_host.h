// The PC drawing kit's own side: what the run's files, the display and the tests read.
// The kit draws in software into the console's video memory layout and hands each
// presented frame to one sink (the window); headless there is none.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx.h"

// A frame as the kit presents it: the displayed buffer in place, rows pitchPixels
// apart, pixels 0x00BBGGRR, and the background colour around the picture. The pixels
// stay valid until the screen is set up again.
struct PresentedFrame {
    const uint32_t* pixels;  // null before the screen is set up
    int width;
    int height;
    int pitchPixels;
    uint64_t background;
    // For each row of the frame, when the kit last wrote into it (points) or changed it
    // (rectangles), as a count that only grows, also across a power-on: a row whose count
    // is the one seen before at the same place holds the same pixels. Null when the kit
    // cannot tell: every row may have changed.
    const uint64_t* rowsWritten;
};
// Where gfxSwapBuffers hands each presented frame, after the kit has drawn everything
// queued for it and recorded it (--frames): set by the display that shows it, null for none.
void gfxSetFrameSink(void (*sink)(const PresentedFrame& frame));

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
// Sets up the power-on screen if the program never did, and draws what is queued
// (the screenshot at the end of a run).
void gfxEnsureScreen();
// One field of the video mode in ns, rounded down (1/60 s, PAL 1/50 s).
int64_t gfxFieldNs();
// --frames: records the frame just presented (gfxSwapBuffers calls it).
void gfxRecordPresentedFrame();
