// The drawing kit on the host: a software Graphics Synthesizer. Primitives go
// into a fixed command queue and are drawn, in order, into a 4 MiB video memory
// laid out as the console's (rows of 512 32-bit pixels) when the queue is sent.
#include "platform/pc/gfx/gfx_service.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "platform/pc/media_services.h"
#include "platform/pc/run/large_pages.h"
#include "platform/pc/run/run.h"

using Command = GfxService::Command;

static constexpr int kVramWidth = GfxService::kVramWidth;
static constexpr int kVramHeight = GfxService::kVramHeight;

static constexpr int64_t kNsPerSecond = 1000000000;

enum CommandKind : uint8_t { kCommandSpan, kCommandRect, kCommandRectEnd, kCommandDepthTest };

// Video memory is a mapping of its own: fresh pages the system zeroes on first
// touch, so power-on costs nothing for the parts never drawn. It is aligned to
// and asks for 2 MiB pages: the buffers are touched in a few faults, not hundreds.
static constexpr size_t kVramBytes = size_t{kVramWidth} * kVramHeight * sizeof(uint32_t);

void GfxService::FreeVram::operator()(uint32_t* pixels) const {
    if (pixels) munmap(pixels, kVramBytes);
}

uint32_t* GfxService::zeroedVram() {
    // Mapped with a large page's slack, then trimmed to an aligned start.
    size_t mapped = kVramBytes + kLargePageBytes;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (start + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    if (aligned > start) munmap(area, aligned - start);
    size_t tail = mapped - (aligned - start) - kVramBytes;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kVramBytes), tail);
    madvise(reinterpret_cast<void*>(aligned), kVramBytes, MADV_HUGEPAGE);
    return reinterpret_cast<uint32_t*>(aligned);
}

GfxService::GfxService() : vram_(zeroedVram()) {}

static ScreenEnv defaultEnvironment(bool pal) {
    const VideoMode& mode = pal ? kVideoModePal : kVideoModeNtsc;
    ScreenEnv env{};
    env.width = mode.width;
    env.height = mode.height;
    env.pictureX = mode.pictureX;
    env.pictureY = mode.pictureY;
    env.frameBuffer1Y = env.height;
    env.depthY = 2u * env.height;
    env.clipRight = env.width;
    env.clipBottom = env.height;
    env.dither = 1;
    env.interlace = 1;
    env.videoMode = mode.number;
    return env;
}

// Vertical blanks a second of the environment_'s video mode.
int64_t GfxService::fieldsPerSecond() const {
    return environment_.videoMode == kVideoModePal.number ? kVideoModePal.fieldsPerSecond
                                                          : kVideoModeNtsc.fieldsPerSecond;
}

// The clip rectangle of the environment_, kept inside the screen and inside
// video memory for both frame buffers and the depth buffer, so that no
// primitive can write past them whatever the environment_ says.
void GfxService::applyEnvironment(const ScreenEnv& env) {
    environment_ = env;
    bufferBase_[0] = std::min<uint32_t>(env.frameBuffer0Y, kVramHeight) * kVramWidth +
                     std::min<uint32_t>(env.frameBuffer0X, kVramWidth);
    bufferBase_[1] = std::min<uint32_t>(env.frameBuffer1Y, kVramHeight) * kVramWidth +
                     std::min<uint32_t>(env.frameBuffer1X, kVramWidth);
    depthBase_ = std::min<uint32_t>(env.depthY, kVramHeight) * kVramWidth + std::min<uint32_t>(env.depthX, kVramWidth);
    int64_t maxX = std::max({env.frameBuffer0X, env.frameBuffer1X, static_cast<uint16_t>(0)});
    maxX = std::max<int64_t>(maxX, env.depthX);
    int64_t maxY = std::max<int64_t>(std::max(env.frameBuffer0Y, env.frameBuffer1Y), env.depthY);
    int64_t right = std::min<int64_t>({env.clipRight, env.width, kVramWidth - maxX});
    int64_t bottom = std::min<int64_t>({env.clipBottom, env.height, kVramHeight - maxY});
    clipLeft_ = static_cast<int>(std::min<int64_t>(env.clipLeft, kVramWidth));
    clipTop_ = static_cast<int>(std::min<int64_t>(env.clipTop, kVramHeight));
    clipRight_ = static_cast<int>(std::max<int64_t>(right, clipLeft_));
    clipBottom_ = static_cast<int>(std::max<int64_t>(bottom, clipTop_));
}

inline bool GfxService::depthPasses(int method, uint32_t incoming, uint32_t stored) const {
    if (method < 0) method = depthMethod_;
    switch (method) {
        case kDepthTestAlways: return true;
        case kDepthTestGreaterEqual: return incoming >= stored;
        case 3: return incoming > stored;  // the GS's "greater" method
        default: return false;             // method 0: never
    }
}

// Notes rows [first, end) from the video memory index `base` down as written now.
void GfxService::noteRowsWritten(uint32_t base, int first, int end) {
    const int row = static_cast<int>(base / kVramWidth);
    std::fill(rowWritten_ + row + first, rowWritten_ + row + end, drawCount_);
}

// A rectangle marks only the rows whose pixels (or depths) it changed: the menu draws its
// selection frames again at every ticker step, over the same pixels.
void GfxService::fillRectNow(const Command& c, const Command& far) {
    int x1 = std::max<int>(c.x, clipLeft_), x2 = std::min<int>(far.x, clipRight_);
    int y1 = std::max<int>(c.y, clipTop_), y2 = std::min<int>(far.y, clipBottom_);
    if (x1 >= x2 || y1 >= y2) return;
    uint32_t* pixels = vram_.get() + bufferBase_[c.buffer];
    uint32_t* depths = vram_.get() + depthBase_;
    for (int y = y1; y < y2; ++y) {
        uint32_t* row = pixels + y * kVramWidth;
        uint32_t pixelsChanged = 0, depthsChanged = 0;
        if (!depthTestOn_) {
            for (int x = x1; x < x2; ++x) {
                pixelsChanged |= row[x] ^ c.color;
                row[x] = c.color;
            }
        } else {
            uint32_t* depthRow = depths + y * kVramWidth;
            for (int x = x1; x < x2; ++x) {
                if (!depthPasses(depthMethod_, c.depth, depthRow[x])) continue;
                pixelsChanged |= row[x] ^ c.color;
                row[x] = c.color;
                depthsChanged |= depthRow[x] ^ c.depth;
                depthRow[x] = c.depth;
            }
        }
        if (pixelsChanged) noteRowsWritten(bufferBase_[c.buffer], y, y + 1);
        if (depthsChanged) noteRowsWritten(depthBase_, y, y + 1);
    }
}

// Pixels and depths of a span that passes "greater or equal" at depth, four
// at a time where the span's pixels and depths do not overlap: the selects
// keep the loop free of branches.
static void drawSpanGreaterEqual(uint32_t* pixels, uint32_t* depths, const uint32_t* colors, uint32_t depth, int i,
                                 int end) {
    using Lanes = uint32_t __attribute__((vector_size(16)));
    constexpr int kLanes = 4;
    const bool apart = pixels + end <= depths + i || depths + end <= pixels + i;
    if (apart) {
        const Lanes incoming = {depth, depth, depth, depth};
        for (; i + kLanes <= end; i += kLanes) {
            Lanes stored, color, pixel;
            std::memcpy(&stored, depths + i, sizeof stored);
            std::memcpy(&color, colors + i, sizeof color);
            std::memcpy(&pixel, pixels + i, sizeof pixel);
            const Lanes passes = reinterpret_cast<Lanes>(incoming >= stored);
            stored = (incoming & passes) | (stored & ~passes);
            pixel = (color & passes) | (pixel & ~passes);
            std::memcpy(depths + i, &stored, sizeof stored);
            std::memcpy(pixels + i, &pixel, sizeof pixel);
        }
    }
    for (; i < end; ++i) {
        if (depth < depths[i]) continue;
        depths[i] = depth;
        pixels[i] = colors[i];
    }
}

// Draws one span under one depth-test state. Pictures are drawn point by
// point, so this is where the kit spends its time.
template <bool kDepthOn, int kMethod>
void GfxService::drawSpan(const Command& c) {
    if (c.y < clipTop_ || c.y >= clipBottom_) return;
    const int first = std::max<int>(c.x, clipLeft_) - c.x;
    const int end = std::min<int>(c.x + c.count, clipRight_) - c.x;
    if (first >= end) return;
    const ptrdiff_t offset = ptrdiff_t{c.y} * kVramWidth + c.x;  // of the span's first point
    uint32_t* const pixels = vram_.get() + bufferBase_[c.buffer] + offset;
    uint32_t* const depths = vram_.get() + depthBase_ + offset;
    const uint32_t* const colors = spanColors_ + c.color;
    noteRowsWritten(bufferBase_[c.buffer], c.y, c.y + 1);
    if constexpr (kDepthOn) noteRowsWritten(depthBase_, c.y, c.y + 1);
    if constexpr (!kDepthOn) {
        std::copy(colors + first, colors + end, pixels + first);
    } else if constexpr (kMethod == kDepthTestGreaterEqual) {
        drawSpanGreaterEqual(pixels, depths, colors, c.depth, first, end);
    } else {
        for (int i = first; i < end; ++i) {
            if (!depthPasses(kMethod, c.depth, depths[i])) continue;
            depths[i] = c.depth;
            pixels[i] = colors[i];
        }
    }
}

void GfxService::closeSpan() {
    if (openSpan_.xLessCount == kNoSpan) return;
    Command& span = queue_[openSpanCommand_];
    span.count = static_cast<uint16_t>(spanColorCount_ - span.color);
    openSpan_.xLessCount = kNoSpan;
}

// Draws every queued command in order and empties the queue_: what the console
// does by sending the queue_ to the GS.
__attribute__((noinline)) void GfxService::sendQueue() {
    closeSpan();
    if (queueCount_ > 0) {
        vramTouched_ = true;
        ++drawCount_;
    }
    int i = 0;
    while (i < queueCount_) {
        const Command& c = queue_[i];
        switch (c.kind) {
            case kCommandSpan:
                if (!depthTestOn_)
                    drawSpan<false, 0>(c);
                else if (depthMethod_ == kDepthTestAlways)
                    drawSpan<true, kDepthTestAlways>(c);
                else if (depthMethod_ == kDepthTestGreaterEqual)
                    drawSpan<true, kDepthTestGreaterEqual>(c);
                else
                    drawSpan<true, -1>(c);  // methods 0 and 3, read from depthMethod_
                ++i;
                break;
            case kCommandRect:
                if (i + 1 < queueCount_) fillRectNow(c, queue_[i + 1]);
                i += 2;
                break;
            case kCommandDepthTest:
                depthTestOn_ = c.x != 0;
                depthMethod_ = c.y;
                ++i;
                break;
            default: ++i; break;
        }
    }
    queueCount_ = 0;
    spanColorCount_ = 0;
    spanColorLimit_ = kQueueSize - kQueueReserve;
}

// The queue_ always keeps room for the largest command (a rectangle, two
// entries): it sends itself as soon as it is that nearly full, after the
// command that filled it, so that queueing needs no check beforehand.
inline Command* GfxService::nextCommands(int n) {
    closeSpan();
    Command* c = &queue_[queueCount_];
    queueCount_ += n;
    spanColorLimit_ -= n;
    return c;
}

inline void GfxService::sendIfNearlyFull() {
    if (__builtin_expect(spanColorCount_ > spanColorLimit_, 0)) sendQueue();
}

// Queues a span for a point that does not extend the open one.
inline void GfxService::openSpanAt(int16_t x, int16_t y, uint32_t depth) {
    closeSpan();
    openSpanCommand_ = queueCount_++;
    queue_[openSpanCommand_] = Command{static_cast<uint32_t>(spanColorCount_), depth, x, y, kCommandSpan,
                                       static_cast<uint8_t>(drawBuffer_),      0};
    openSpan_ = OpenSpan{x - spanColorCount_, y, depth};
}

// ---- The kit's operations -----------------------------------------------------

// Power-on state: empty queue_, cleared video memory, the default screen.
void GfxService::resetKit() {
    queueCount_ = 0;
    openSpan_.xLessCount = kNoSpan;
    spanColorCount_ = 0;
    spanColorLimit_ = kQueueSize - kQueueReserve;
    if (vramTouched_) {
        vram_.reset(zeroedVram());
        vramTouched_ = false;
        std::fill(std::begin(rowWritten_), std::end(rowWritten_), ++drawCount_);
    }
    applyEnvironment(defaultEnvironment(hostOptions().pal));
    drawBuffer_ = 0;
    displayedBuffer_ = 1;
    depthTestOn_ = false;
    depthMethod_ = kDepthTestAlways;
}

void GfxService::init() {
    resetKit();
    gfxAttachHost();
}

void GfxService::ensureScreen() {
    // A run stopped before the screen was set up leaves the screen as it is at
    // power-on: video memory cleared, at the size of the video mode.
    if (environment_.width == 0 || environment_.height == 0) applyEnvironment(defaultEnvironment(hostOptions().pal));
    sendQueue();
}

// One field, rounded down so that a frame shown at a vertical blank leaves the
// next blank free.
int64_t GfxService::fieldNs() const { return kNsPerSecond / fieldsPerSecond(); }

void GfxService::setEnvironment(const ScreenEnv& env) {
    // Commands already queued are drawn under the environment_ they were queued in.
    sendQueue();
    applyEnvironment(env);
    drawBuffer_ = 0;
    displayedBuffer_ = 1;
    depthTestOn_ = false;
}

void GfxService::fillRect(uint64_t color, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t depth) {
    Command* c = nextCommands(2);
    c[0] = Command{static_cast<uint32_t>(color) & 0xFFFFFF, depth, x1, y1, kCommandRect,
                   static_cast<uint8_t>(drawBuffer_),       0};
    c[1] = Command{0, 0, x2, y2, kCommandRectEnd, 0, 0};
    sendIfNearlyFull();
}

inline void GfxService::point(uint64_t color, int16_t x, int16_t y, uint32_t depth) {
    if (x - spanColorCount_ != openSpan_.xLessCount || y != openSpan_.y || depth != openSpan_.depth)
        openSpanAt(x, y, depth);
    spanColors_[spanColorCount_++] = static_cast<uint32_t>(color) & 0xFFFFFF;
    sendIfNearlyFull();
}

void GfxService::setDepthTest(int enable, int method) {
    Command* c = nextCommands(1);
    *c = Command{0, 0, static_cast<int16_t>(enable != 0), static_cast<int16_t>(method), kCommandDepthTest, 0, 0};
    sendIfNearlyFull();
}

void GfxService::waitVSync() {
    const int64_t rate = fieldsPerSecond();
    int64_t now = virtualClockNs();
    // Blank k starts at ceil(k / rate seconds); the next one is strictly later than now.
    int64_t next = now * rate / kNsPerSecond + 1;
    int64_t target = (next * kNsPerSecond + rate - 1) / rate;
    advanceVirtualClock(target - now);
}

void GfxService::swapBuffers() {
    closeSpan();  // later points go to the other buffer
    displayedBuffer_ = drawBuffer_;
    drawBuffer_ = 1 - drawBuffer_;
    // The display shows what has been drawn into the buffer; drawing queued
    // for it before the swap belongs to it.
    bool recording = !hostOptions().framesDir.empty();
    if (recording || frameSink_) sendQueue();
    if (recording) gfxRecordPresentedFrame();
    if (frameSink_) {
        int pitch = 0;
        const uint32_t* pixels = displayedPixels(&pitch);
        // A buffer that starts inside a row has frame rows across two video memory rows:
        // the display then looks at every row.
        const uint32_t base = bufferBase_[displayedBuffer_];
        const uint64_t* written = base % kVramWidth == 0 ? rowWritten_ + base / kVramWidth : nullptr;
        frameSink_(PresentedFrame{pixels, environment_.width, environment_.height, pitch, backgroundColor_, written});
    }
}

// ---- Host side --------------------------------------------------------------------

const uint32_t* GfxService::displayedPixels(int* pitchPixels) const {
    if (environment_.width == 0 || environment_.height == 0) return nullptr;
    *pitchPixels = kVramWidth;
    return vram_.get() + bufferBase_[displayedBuffer_];
}

uint32_t GfxService::frameBufferPixel(int buffer, int x, int y) const {
    if (buffer < 0 || buffer > 1) return 0;
    if (x < 0 || y < 0 || x >= environment_.width || y >= environment_.height) return 0;
    uint32_t base = bufferBase_[buffer];
    uint64_t index = base + static_cast<uint64_t>(y) * kVramWidth + x;
    if (base % kVramWidth + x >= kVramWidth || index >= uint64_t{kVramWidth} * kVramHeight) return 0;
    return vram_[index];
}

// ---- The contract's calls, on the run's kit -------------------------------------------

static GfxService& kit() { return mediaServices().gfx(); }

void gfxInit() { kit().init(); }
void gfxEnsureScreen() { kit().ensureScreen(); }
int64_t gfxFieldNs() { return kit().fieldNs(); }
void gfxSetFrameSink(void (*sink)(const PresentedFrame& frame)) { kit().setFrameSink(sink); }
void gfxSetEnvironment(const ScreenEnv& env) { kit().setEnvironment(env); }
void gfxSetBackgroundColor(uint64_t color) { kit().setBackgroundColor(color); }
void gfxFillRect(uint64_t color, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t depth) {
    kit().fillRect(color, x1, y1, x2, y2, depth);
}
void gfxPoint(uint64_t color, int16_t x, int16_t y, uint32_t depth) { kit().point(color, x, y, depth); }
void gfxSetDepthTest(int enable, int method) { kit().setDepthTest(enable, method); }
void gfxFlush() { kit().flush(); }
void gfxWaitVSync() { kit().waitVSync(); }
void gfxSwapBuffers() { kit().swapBuffers(); }

int gfxScreenWidth() { return kit().screenWidth(); }
int gfxScreenHeight() { return kit().screenHeight(); }
int gfxDisplayedBuffer() { return kit().displayedBuffer(); }
int gfxDrawBuffer() { return kit().drawBuffer(); }
uint64_t gfxBackgroundColor() { return kit().backgroundColor(); }
const uint32_t* gfxDisplayedPixels(int* pitchPixels) { return kit().displayedPixels(pitchPixels); }
uint32_t gfxFrameBufferPixel(int buffer, int x, int y) { return kit().frameBufferPixel(buffer, x, y); }
