// The drawing kit over the Graphics Synthesizer: a queue of flat, opaque
// primitives drawn into two frame buffers in video memory. The menu owns what
// it draws; only presenting a frame reaches the display.
#pragma once
#include <cstdint>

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
    uint8_t depthFormat;  // 0 = 32-bit
    uint32_t depthX;      // depth buffer in video memory
    uint32_t depthY;
    uint32_t clipLeft;  // clip rectangle; right and bottom exclusive
    uint32_t clipRight;
    uint32_t clipTop;
    uint32_t clipBottom;
    uint8_t dither;
    uint8_t interlace;
    uint8_t fieldMode;
    uint8_t videoMode;  // 2 NTSC, 3 PAL
};

// The two video modes the menu sets: the screen, where its picture stands on the video
// signal, and the vertical blanks a second.
struct VideoMode {
    uint8_t number;  // ScreenEnv::videoMode
    uint16_t width;
    uint16_t height;
    uint16_t pictureX;
    uint16_t pictureY;
    int fieldsPerSecond;
};
constexpr VideoMode kVideoModeNtsc{2, 512, 448, 128, 50, 60};
constexpr VideoMode kVideoModePal{3, 512, 512, 136, 75, 50};

// Depth-test methods of gfxSetDepthTest.
constexpr int kDepthTestAlways = 1;        // every pixel passes
constexpr int kDepthTestGreaterEqual = 2;  // passes when the new depth >= the stored one

// "May end the run": the call can leave through the end of the run (the user closed
// the window, --until was reached) instead of returning; see docs/ARCHITECTURE.md.
void gfxInit();                                // once, first: resets the kit, empties the queue
void gfxSetEnvironment(const ScreenEnv& env);  // draw to buffer 0, show buffer 1, depth test off
void gfxSetBackgroundColor(uint64_t color);    // colour around the picture; immediate
void gfxFillRect(uint64_t color, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                 uint32_t depth);                                     // queued; x1 <= x < x2, y1 <= y < y2
void gfxPoint(uint64_t color, int16_t x, int16_t y, uint32_t depth);  // queued; allocates nothing
void gfxSetDepthTest(int enable, int method);                         // queued
void gfxFlush();                                                      // sends the queue, returns when it is drawn
void gfxWaitVSync();    // returns at the next vertical blank; may end the run
void gfxSwapBuffers();  // shows the drawn buffer (queued commands keep
                        // their buffer); may end the run
