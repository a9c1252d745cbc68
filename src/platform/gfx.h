// The drawing kit over the Graphics Synthesizer: a queue of flat, opaque
// primitives drawn into two frame buffers in video memory. The host draws in
// software into the same video memory layout; a window (or nothing, headless)
// shows the displayed buffer.
#pragma once
#include <cstdint>
#include <vector>

// Screen environment, filled by start-up and applied with gfxSetEnvironment.
struct ScreenEnv {
    uint16_t width;          // screen width in pixels (512)
    uint16_t height;         // screen height in lines (448 NTSC, 512 PAL)
    uint8_t pixelFormat;     // 0 = 32-bit
    uint16_t pictureX;       // picture position on the video signal, pixels
    uint16_t pictureY;       // and lines
    uint16_t frameBuffer0X;  // frame buffer 0 in video memory
    uint16_t frameBuffer0Y;
    uint16_t frameBuffer1X;  // frame buffer 1 in video memory
    uint16_t frameBuffer1Y;
    uint8_t depthFormat;     // 0 = 32-bit
    uint32_t depthX;         // depth buffer in video memory
    uint32_t depthY;
    uint32_t clipLeft;       // clip rectangle; right and bottom exclusive
    uint32_t clipRight;
    uint32_t clipTop;
    uint32_t clipBottom;
    uint8_t dither;
    uint8_t interlace;
    uint8_t fieldMode;
    uint8_t videoMode;       // 2 NTSC, 3 PAL
};

// Depth-test methods of gfxSetDepthTest.
constexpr int kDepthTestAlways = 1;        // every pixel passes
constexpr int kDepthTestGreaterEqual = 2;  // passes when the new depth >= the stored one

void gfxInit();                                   // once, first: resets the kit, empties the queue
void gfxSetEnvironment(const ScreenEnv& env);     // draw to buffer 0, show buffer 1, depth test off
void gfxSetBackgroundColor(uint64_t color);       // colour around the picture; immediate
void gfxFillRect(uint64_t color, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                 uint32_t depth);                 // queued; x1 <= x < x2, y1 <= y < y2
void gfxPoint(uint64_t color, int16_t x, int16_t y, uint32_t depth);  // queued; allocates nothing
void gfxSetDepthTest(int enable, int method);     // queued
void gfxFlush();                                  // sends the queue, returns when it is drawn
void gfxWaitVSync();                              // waits for the next vertical blank (virtual clock)
void gfxSwapBuffers();                            // shows the drawn buffer; queued commands keep their buffer

// ---- Host side: what tests and the display read ------------------------------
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
// Registers the end-of-run screenshot (--screenshot); gfxInit calls it, and the
// entry may call it earlier so that a run stopped before the screen set-up
// still leaves its (black) frame. Once per run.
void gfxAttachHost();
// Power-on state of the kit: cleared video memory, empty queue, NTSC or PAL
// screen from hostOptions().pal (tests).
void gfxResetForTests();
