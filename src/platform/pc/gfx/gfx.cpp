// The drawing kit on the host: a software Graphics Synthesizer. Primitives go
// into a fixed command queue and are drawn, in order, into a 4 MiB video memory
// laid out as the console's (rows of 512 32-bit pixels) when the queue is sent.
#include "platform/pc/gfx/gfx_host.h"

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

#include "platform/pc/run/large_pages.h"
#include "platform/pc/run/run.h"

// Video memory: 2048 rows of 512 pixels, 4 bytes each.
static constexpr int kVramWidth = 512;
static constexpr int kVramHeight = 2048;

// The queue holds this many entries; it sends itself when nearly full.
static constexpr int kQueueSize = 16384;

static constexpr int64_t kNsPerSecond = 1000000000;

enum CommandKind : uint8_t { kCommandSpan, kCommandRect, kCommandRectEnd, kCommandDepthTest };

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

// Video memory is a mapping of its own: fresh pages the system zeroes on first
// touch, so power-on costs nothing for the parts never drawn. It is aligned to
// and asks for 2 MiB pages: the buffers are touched in a few faults, not hundreds.
static constexpr size_t kVramBytes = size_t{kVramWidth} * kVramHeight * sizeof(uint32_t);
struct FreeVram {
    void operator()(uint32_t* pixels) const {
        if (pixels) munmap(pixels, kVramBytes);
    }
};
static uint32_t* zeroedVram() {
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
static std::unique_ptr<uint32_t[], FreeVram> vram(zeroedVram());
static bool vramTouched = false;  // drawn into since power-on
// Each video memory row's last write, as the count of queue sends that drew something
// (drawCount): a row whose count has not moved holds the pixels it held (the display
// looks again only at those that moved).
static uint64_t rowWritten[kVramHeight];
static uint64_t drawCount = 0;
static Command queue[kQueueSize];
static int queueCount = 0;  // entries in queue
// The colours of the queued spans' points, in queue order.
static uint32_t spanColors[kQueueSize];
static ptrdiff_t spanColorCount = 0;
// The queue's fill as the console counts it (an entry per point, two per
// rectangle, one per depth-test change) decides when it sends itself: once the
// colours queued pass spanColorLimit, which every entry that is not a point
// moves down by one.
static constexpr int kQueueReserve = 2;
static ptrdiff_t spanColorLimit = kQueueSize - kQueueReserve;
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
static OpenSpan openSpan{kNoSpan, 0, 0};
static int openSpanCommand = 0;

static ScreenEnv environment;
static int drawBuffer = 0;       // buffer that new commands go to
static int displayedBuffer = 1;  // buffer on screen
static uint64_t backgroundColor = 0;
// Where each presented frame goes besides --frames (the window); null headless.
static void (*frameSink)(const PresentedFrame&) = nullptr;

// Drawing state as the queue executes it.
static uint32_t bufferBase[2];                        // vram index of each frame buffer's top-left pixel
static uint32_t depthBase;                            // vram index of the depth buffer's top-left pixel
static int clipLeft, clipTop, clipRight, clipBottom;  // effective clip, right/bottom exclusive
static bool depthTestOn = false;
static int depthMethod = kDepthTestAlways;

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

// Vertical blanks a second of the environment's video mode.
static int64_t fieldsPerSecond() {
    return environment.videoMode == kVideoModePal.number ? kVideoModePal.fieldsPerSecond
                                                         : kVideoModeNtsc.fieldsPerSecond;
}

// The clip rectangle of the environment, kept inside the screen and inside
// video memory for both frame buffers and the depth buffer, so that no
// primitive can write past them whatever the environment says.
static void applyEnvironment(const ScreenEnv& env) {
    environment = env;
    bufferBase[0] = std::min<uint32_t>(env.frameBuffer0Y, kVramHeight) * kVramWidth +
                    std::min<uint32_t>(env.frameBuffer0X, kVramWidth);
    bufferBase[1] = std::min<uint32_t>(env.frameBuffer1Y, kVramHeight) * kVramWidth +
                    std::min<uint32_t>(env.frameBuffer1X, kVramWidth);
    depthBase = std::min<uint32_t>(env.depthY, kVramHeight) * kVramWidth + std::min<uint32_t>(env.depthX, kVramWidth);
    int64_t maxX = std::max({env.frameBuffer0X, env.frameBuffer1X, static_cast<uint16_t>(0)});
    maxX = std::max<int64_t>(maxX, env.depthX);
    int64_t maxY = std::max<int64_t>(std::max(env.frameBuffer0Y, env.frameBuffer1Y), env.depthY);
    int64_t right = std::min<int64_t>({env.clipRight, env.width, kVramWidth - maxX});
    int64_t bottom = std::min<int64_t>({env.clipBottom, env.height, kVramHeight - maxY});
    clipLeft = static_cast<int>(std::min<int64_t>(env.clipLeft, kVramWidth));
    clipTop = static_cast<int>(std::min<int64_t>(env.clipTop, kVramHeight));
    clipRight = static_cast<int>(std::max<int64_t>(right, clipLeft));
    clipBottom = static_cast<int>(std::max<int64_t>(bottom, clipTop));
}

static inline bool depthPasses(int method, uint32_t incoming, uint32_t stored) {
    if (method < 0) method = depthMethod;
    switch (method) {
        case kDepthTestAlways: return true;
        case kDepthTestGreaterEqual: return incoming >= stored;
        case 3: return incoming > stored;  // the GS's "greater" method
        default: return false;             // method 0: never
    }
}

// Notes rows [first, end) from the video memory index `base` down as written now.
static void noteRowsWritten(uint32_t base, int first, int end) {
    const int row = static_cast<int>(base / kVramWidth);
    std::fill(rowWritten + row + first, rowWritten + row + end, drawCount);
}

// A rectangle marks only the rows whose pixels (or depths) it changed: the menu draws its
// selection frames again at every ticker step, over the same pixels.
static void fillRectNow(const Command& c, const Command& far) {
    int x1 = std::max<int>(c.x, clipLeft), x2 = std::min<int>(far.x, clipRight);
    int y1 = std::max<int>(c.y, clipTop), y2 = std::min<int>(far.y, clipBottom);
    if (x1 >= x2 || y1 >= y2) return;
    uint32_t* pixels = vram.get() + bufferBase[c.buffer];
    uint32_t* depths = vram.get() + depthBase;
    for (int y = y1; y < y2; ++y) {
        uint32_t* row = pixels + y * kVramWidth;
        uint32_t pixelsChanged = 0, depthsChanged = 0;
        if (!depthTestOn) {
            for (int x = x1; x < x2; ++x) {
                pixelsChanged |= row[x] ^ c.color;
                row[x] = c.color;
            }
        } else {
            uint32_t* depthRow = depths + y * kVramWidth;
            for (int x = x1; x < x2; ++x) {
                if (!depthPasses(depthMethod, c.depth, depthRow[x])) continue;
                pixelsChanged |= row[x] ^ c.color;
                row[x] = c.color;
                depthsChanged |= depthRow[x] ^ c.depth;
                depthRow[x] = c.depth;
            }
        }
        if (pixelsChanged) noteRowsWritten(bufferBase[c.buffer], y, y + 1);
        if (depthsChanged) noteRowsWritten(depthBase, y, y + 1);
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
static void drawSpan(const Command& c) {
    if (c.y < clipTop || c.y >= clipBottom) return;
    const int first = std::max<int>(c.x, clipLeft) - c.x;
    const int end = std::min<int>(c.x + c.count, clipRight) - c.x;
    if (first >= end) return;
    const ptrdiff_t offset = ptrdiff_t{c.y} * kVramWidth + c.x;  // of the span's first point
    uint32_t* const pixels = vram.get() + bufferBase[c.buffer] + offset;
    uint32_t* const depths = vram.get() + depthBase + offset;
    const uint32_t* const colors = spanColors + c.color;
    noteRowsWritten(bufferBase[c.buffer], c.y, c.y + 1);
    if constexpr (kDepthOn) noteRowsWritten(depthBase, c.y, c.y + 1);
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

static void closeSpan() {
    if (openSpan.xLessCount == kNoSpan) return;
    Command& span = queue[openSpanCommand];
    span.count = static_cast<uint16_t>(spanColorCount - span.color);
    openSpan.xLessCount = kNoSpan;
}

// Draws every queued command in order and empties the queue: what the console
// does by sending the queue to the GS.
__attribute__((noinline)) static void sendQueue() {
    closeSpan();
    if (queueCount > 0) {
        vramTouched = true;
        ++drawCount;
    }
    int i = 0;
    while (i < queueCount) {
        const Command& c = queue[i];
        switch (c.kind) {
            case kCommandSpan:
                if (!depthTestOn)
                    drawSpan<false, 0>(c);
                else if (depthMethod == kDepthTestAlways)
                    drawSpan<true, kDepthTestAlways>(c);
                else if (depthMethod == kDepthTestGreaterEqual)
                    drawSpan<true, kDepthTestGreaterEqual>(c);
                else
                    drawSpan<true, -1>(c);  // methods 0 and 3, read from depthMethod
                ++i;
                break;
            case kCommandRect:
                if (i + 1 < queueCount) fillRectNow(c, queue[i + 1]);
                i += 2;
                break;
            case kCommandDepthTest:
                depthTestOn = c.x != 0;
                depthMethod = c.y;
                ++i;
                break;
            default: ++i; break;
        }
    }
    queueCount = 0;
    spanColorCount = 0;
    spanColorLimit = kQueueSize - kQueueReserve;
}

// The queue always keeps room for the largest command (a rectangle, two
// entries): it sends itself as soon as it is that nearly full, after the
// command that filled it, so that queueing needs no check beforehand.
static inline Command* nextCommands(int n) {
    closeSpan();
    Command* c = &queue[queueCount];
    queueCount += n;
    spanColorLimit -= n;
    return c;
}

static inline void sendIfNearlyFull() {
    if (__builtin_expect(spanColorCount > spanColorLimit, 0)) sendQueue();
}

// Queues a span for a point that does not extend the open one.
static inline void openSpanAt(int16_t x, int16_t y, uint32_t depth) {
    closeSpan();
    openSpanCommand = queueCount++;
    queue[openSpanCommand] = Command{static_cast<uint32_t>(spanColorCount), depth, x, y, kCommandSpan,
                                     static_cast<uint8_t>(drawBuffer),      0};
    openSpan = OpenSpan{x - spanColorCount, y, depth};
}

// ---- The kit's operations -----------------------------------------------------

// Power-on state: empty queue, cleared video memory, the default screen.
static void resetKit() {
    queueCount = 0;
    openSpan.xLessCount = kNoSpan;
    spanColorCount = 0;
    spanColorLimit = kQueueSize - kQueueReserve;
    if (vramTouched) {
        vram.reset(zeroedVram());
        vramTouched = false;
        std::fill(std::begin(rowWritten), std::end(rowWritten), ++drawCount);
    }
    applyEnvironment(defaultEnvironment(hostOptions().pal));
    drawBuffer = 0;
    displayedBuffer = 1;
    depthTestOn = false;
    depthMethod = kDepthTestAlways;
}

void gfxInit() {
    resetKit();
    gfxAttachHost();
}

void gfxEnsureScreen() {
    // A run stopped before the screen was set up leaves the screen as it is at
    // power-on: video memory cleared, at the size of the video mode.
    if (environment.width == 0 || environment.height == 0) applyEnvironment(defaultEnvironment(hostOptions().pal));
    sendQueue();
}

// One field, rounded down so that a frame shown at a vertical blank leaves the
// next blank free.
int64_t gfxFieldNs() { return kNsPerSecond / fieldsPerSecond(); }

void gfxSetFrameSink(void (*sink)(const PresentedFrame& frame)) { frameSink = sink; }

void gfxSetEnvironment(const ScreenEnv& env) {
    // Commands already queued are drawn under the environment they were queued in.
    sendQueue();
    applyEnvironment(env);
    drawBuffer = 0;
    displayedBuffer = 1;
    depthTestOn = false;
}

void gfxSetBackgroundColor(uint64_t color) { backgroundColor = color & 0xFFFFFF; }

void gfxFillRect(uint64_t color, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t depth) {
    Command* c = nextCommands(2);
    c[0] = Command{static_cast<uint32_t>(color) & 0xFFFFFF, depth, x1, y1, kCommandRect,
                   static_cast<uint8_t>(drawBuffer),        0};
    c[1] = Command{0, 0, x2, y2, kCommandRectEnd, 0, 0};
    sendIfNearlyFull();
}

void gfxPoint(uint64_t color, int16_t x, int16_t y, uint32_t depth) {
    if (x - spanColorCount != openSpan.xLessCount || y != openSpan.y || depth != openSpan.depth)
        openSpanAt(x, y, depth);
    spanColors[spanColorCount++] = static_cast<uint32_t>(color) & 0xFFFFFF;
    sendIfNearlyFull();
}

void gfxSetDepthTest(int enable, int method) {
    Command* c = nextCommands(1);
    *c = Command{0, 0, static_cast<int16_t>(enable != 0), static_cast<int16_t>(method), kCommandDepthTest, 0, 0};
    sendIfNearlyFull();
}

void gfxFlush() { sendQueue(); }

void gfxWaitVSync() {
    const int64_t rate = fieldsPerSecond();
    int64_t now = virtualClockNs();
    // Blank k starts at ceil(k / rate seconds); the next one is strictly later than now.
    int64_t next = now * rate / kNsPerSecond + 1;
    int64_t target = (next * kNsPerSecond + rate - 1) / rate;
    advanceVirtualClock(target - now);
}

void gfxSwapBuffers() {
    closeSpan();  // later points go to the other buffer
    displayedBuffer = drawBuffer;
    drawBuffer = 1 - drawBuffer;
    // The display shows what has been drawn into the buffer; drawing queued
    // for it before the swap belongs to it.
    bool recording = !hostOptions().framesDir.empty();
    if (recording || frameSink) sendQueue();
    if (recording) gfxRecordPresentedFrame();
    if (frameSink) {
        int pitch = 0;
        const uint32_t* pixels = gfxDisplayedPixels(&pitch);
        // A buffer that starts inside a row has frame rows across two video memory rows:
        // the display then looks at every row.
        const uint32_t base = bufferBase[displayedBuffer];
        const uint64_t* written = base % kVramWidth == 0 ? rowWritten + base / kVramWidth : nullptr;
        frameSink(PresentedFrame{pixels, environment.width, environment.height, pitch, backgroundColor, written});
    }
}

// ---- Host side --------------------------------------------------------------------

int gfxScreenWidth() { return environment.width; }
int gfxScreenHeight() { return environment.height; }
int gfxDisplayedBuffer() { return displayedBuffer; }
int gfxDrawBuffer() { return drawBuffer; }
uint64_t gfxBackgroundColor() { return backgroundColor; }

const uint32_t* gfxDisplayedPixels(int* pitchPixels) {
    if (environment.width == 0 || environment.height == 0) return nullptr;
    *pitchPixels = kVramWidth;
    return vram.get() + bufferBase[displayedBuffer];
}

uint32_t gfxFrameBufferPixel(int buffer, int x, int y) {
    if (buffer < 0 || buffer > 1) return 0;
    if (x < 0 || y < 0 || x >= environment.width || y >= environment.height) return 0;
    uint32_t base = bufferBase[buffer];
    uint64_t index = base + static_cast<uint64_t>(y) * kVramWidth + x;
    if (base % kVramWidth + x >= kVramWidth || index >= uint64_t{kVramWidth} * kVramHeight) return 0;
    return vram[index];
}

void gfxResetForTests();  // tests/support/fresh_run.h
void gfxResetForTests() {
    resetKit();
    backgroundColor = 0;
    frameSink = nullptr;
}
