// The drawing kit's state for one run: video memory, the command queue, the screen set-up
// and the frame files of --frames. Only the main thread draws, so nothing here is shared
// across threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pc/gfx/gfx_host.h"

class GfxService {
public:
    // Video memory: 2048 rows of 512 pixels, 4 bytes each.
    static constexpr int kVramWidth = 512;
    static constexpr int kVramHeight = 2048;
    // The queue holds this many entries; it sends itself when nearly full.
    static constexpr int kQueueSize = 16384;

    // Power-on, as the program starts: video memory unmapped pages (zero on first touch),
    // no screen set up (gfxInit or gfxEnsureScreen sets one), an empty queue.
    GfxService();

    // ---- The kit's operations (platform/gfx.h) ----
    void init();
    void ensureScreen();
    int64_t fieldNs() const;
    void setFrameSink(void (*sink)(const PresentedFrame& frame)) { frameSink_ = sink; }
    void setEnvironment(const ScreenEnv& env);
    void setBackgroundColor(uint64_t color) { backgroundColor_ = color & 0xFFFFFF; }
    void fillRect(uint64_t color, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t depth);
    inline void point(uint64_t color, int16_t x, int16_t y, uint32_t depth);
    void setDepthTest(int enable, int method);
    void flush() { sendQueue(); }
    void waitVSync();
    void swapBuffers();

    // ---- Host side (gfx_host.h) ----
    int screenWidth() const { return environment_.width; }
    int screenHeight() const { return environment_.height; }
    int displayedBuffer() const { return displayedBuffer_; }
    int drawBuffer() const { return drawBuffer_; }
    uint64_t backgroundColor() const { return backgroundColor_; }
    const uint32_t* displayedPixels(int* pitchPixels) const;
    uint32_t frameBufferPixel(int buffer, int x, int y) const;

    // One queue entry, 16 bytes. The frame buffer is fixed when a command is
    // queued, so a swap never moves drawing that is already on its way. A
    // rectangle takes two entries: its first corner, then (kCommandRectEnd) its
    // far corner, exclusive. Points are queued as spans: points of one depth on
    // one row of one buffer, each one pixel right of the last, whose colours sit
    // side by side in spanColors from index `color` on.
    struct Command {
        uint32_t color;  // 0x00BBGGRR; a span: its first colour's index in spanColors
        uint32_t depth;
        int16_t x, y;  // depth test: enable, method
        uint8_t kind;
        uint8_t buffer;  // 0 or 1
        uint16_t count;  // a span: its points
    };
    static_assert(sizeof(Command) == 16);

    // --frames and the screenshot (gfx_output.cpp).
    struct FrameFiles {
        bool hostHooksInstalled = false;  // the screenshot's end-of-run hook is registered
        bool dirReady = false;            // the --frames directory was made
        bool failed = false;              // a frame could not be written: no more are tried
        // The virtual time (ns) at which the last recorded frame's field ends; a frame
        // presented before then is recorded at that moment instead.
        int64_t nextFreeNs = 0;
    };
    FrameFiles& frameFiles() { return frameFiles_; }

private:
    // The span that the next point may extend (queue[openSpanCommand]), on the
    // buffer drawn to: the point's x less the colours queued must be xLessCount,
    // and its row and depth the span's. xLessCount is kNoSpan, which matches no
    // point, when there is none. 64-bit fields: the 32-bit colour stores cannot
    // alias them.
    static constexpr int64_t kNoSpan = INT64_MIN;
    struct OpenSpan {
        int64_t xLessCount, y;
        uint64_t depth;
    };
    // The queue's fill as the console counts it (an entry per point, two per
    // rectangle, one per depth-test change) decides when it sends itself: once the
    // colours queued pass spanColorLimit, which every entry that is not a point
    // moves down by one.
    static constexpr int kQueueReserve = 2;
    struct FreeVram {
        void operator()(uint32_t* pixels) const;
    };

    static uint32_t* zeroedVram();
    void resetKit();
    int64_t fieldsPerSecond() const;
    void applyEnvironment(const ScreenEnv& env);
    bool depthPasses(int method, uint32_t incoming, uint32_t stored) const;
    void noteRowsWritten(uint32_t base, int first, int end);
    void fillRectNow(const Command& c, const Command& far);
    template <bool kDepthOn, int kMethod>
    void drawSpan(const Command& c);
    void closeSpan();
    void sendQueue();
    inline Command* nextCommands(int n);
    inline void sendIfNearlyFull();
    inline void openSpanAt(int16_t x, int16_t y, uint32_t depth);

    std::unique_ptr<uint32_t[], FreeVram> vram_;
    bool vramTouched_ = false;  // drawn into since power-on
    // Each video memory row's last write, as the count of queue sends that drew something
    // (drawCount_): a row whose count has not moved holds the pixels it held (the display
    // looks again only at those that moved).
    uint64_t rowWritten_[kVramHeight] = {};
    uint64_t drawCount_ = 0;
    Command queue_[kQueueSize];
    int queueCount_ = 0;  // entries in queue
    // The colours of the queued spans' points, in queue order.
    uint32_t spanColors_[kQueueSize];
    ptrdiff_t spanColorCount_ = 0;
    ptrdiff_t spanColorLimit_ = kQueueSize - kQueueReserve;
    OpenSpan openSpan_{kNoSpan, 0, 0};
    int openSpanCommand_ = 0;

    ScreenEnv environment_{};
    int drawBuffer_ = 0;       // buffer that new commands go to
    int displayedBuffer_ = 1;  // buffer on screen
    uint64_t backgroundColor_ = 0;
    // Where each presented frame goes besides --frames (the window); null headless.
    void (*frameSink_)(const PresentedFrame&) = nullptr;

    // Drawing state as the queue executes it.
    uint32_t bufferBase_[2] = {0, 0};  // vram index of each frame buffer's top-left pixel
    uint32_t depthBase_ = 0;           // vram index of the depth buffer's top-left pixel
    int clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;  // effective clip, right/bottom exclusive
    bool depthTestOn_ = false;
    int depthMethod_ = kDepthTestAlways;

    FrameFiles frameFiles_;
};
