// The drawing kit: primitives on real frame-buffer pixels, clipping, depth
// tests, the queue and buffer swaps, vertical blanks on the virtual clock, and
// the PNG frames the display writes.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "support/wall_clock_seam.h"

namespace {

void startKit(bool pal = false) {
    freshRun();
    runOptions().pal = pal;
    gfxInit();
    gfxSetEnvironment(testScreenEnv(pal));
}

// Number of pixels of the rectangle [x1, x2) x [y1, y2) of a buffer that hold the colour.
int countPixels(int buffer, int x1, int y1, int x2, int y2, uint32_t color) {
    int count = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (gfxFrameBufferPixel(buffer, x, y) == color) ++count;
    return count;
}

int area(int x1, int y1, int x2, int y2) { return (x2 - x1) * (y2 - y1); }

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

}  // namespace

TEST(GfxEnvironment, DrawsToBufferZeroAndShowsBufferOne) {
    startKit();
    EXPECT_EQ(gfxDrawBuffer(), 0);
    EXPECT_EQ(gfxDisplayedBuffer(), 1);
    EXPECT_EQ(gfxScreenWidth(), 512);
    EXPECT_EQ(gfxScreenHeight(), 448);
    startKit(true);
    EXPECT_EQ(gfxScreenHeight(), 512);
}

TEST(GfxFillRect, FullScreenRectangleIsClippedToTheNtscScreen) {
    startKit();
    gfxFillRect(kRed, 0, 0, 512, 512, 0);
    gfxFlush();
    EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kRed), 512 * 448);
    // Rows 448 on would be frame buffer 1 in video memory: it stays untouched.
    EXPECT_EQ(countPixels(1, 0, 0, 512, 448, 0), 512 * 448);
}

TEST(GfxFillRect, CoversExactlyItsHalfOpenRectangle) {
    struct Case {
        int x1, y1, x2, y2;      // as queued
        int cx1, cy1, cx2, cy2;  // what is drawn (empty when cx1 == cx2)
    };
    const Case cases[] = {
        {10, 20, 30, 25, 10, 20, 30, 25},
        {40, 40, 40, 60, 0, 0, 0, 0},  // x2 = x1: nothing
        {40, 40, 60, 40, 0, 0, 0, 0},  // y2 = y1: nothing
        {60, 40, 40, 60, 0, 0, 0, 0},  // reversed corners: nothing
        {-5, -7, 3, 2, 0, 0, 3, 2},    // negative corner clipped
        {500, 440, 600, 600, 500, 440, 512, 448},
    };
    for (const Case& c : cases) {
        startKit();
        gfxFillRect(kGreen, c.x1, c.y1, c.x2, c.y2, 0);
        gfxFlush();
        int expected = area(c.cx1, c.cy1, c.cx2, c.cy2);
        EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kGreen), expected)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        if (expected > 0) {
            EXPECT_EQ(countPixels(0, c.cx1, c.cy1, c.cx2, c.cy2, kGreen), expected);
        }
    }
}

TEST(GfxFillRect, ClipRectangleComesFromTheEnvironment) {
    freshRun();
    gfxInit();
    ScreenEnv env = testScreenEnv(false);
    env.clipLeft = 100;
    env.clipRight = 200;
    env.clipTop = 50;
    env.clipBottom = 60;
    gfxSetEnvironment(env);
    gfxFillRect(kBlue, 0, 0, 512, 512, 0);
    gfxPoint(kRed, 99, 55, 0);
    gfxPoint(kRed, 150, 60, 0);
    gfxFlush();
    EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kBlue), 100 * 10);
    EXPECT_EQ(countPixels(0, 100, 50, 200, 60, kBlue), 100 * 10);
    EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kRed), 0);
}

TEST(GfxPoint, OffScreenPointsAreClipped) {
    startKit();
    const int16_t positions[][2] = {{-1, 0}, {0, -1}, {512, 0}, {0, 448}, {-32768, -32768}, {32767, 32767}};
    for (auto& p : positions) gfxPoint(kRed, p[0], p[1], 0);
    gfxPoint(kRed, 511, 447, 0);
    gfxFlush();
    EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kRed), 1);
    EXPECT_EQ(gfxFrameBufferPixel(0, 511, 447), kRed);
    EXPECT_EQ(countPixels(1, 0, 0, 512, 448, kRed), 0);
}

TEST(GfxPoint, ColourKeepsOnlyItsLowTwentyFourBits) {
    startKit();
    gfxPoint(0xFFFFFFFF12345678ull, 3, 4, 0);
    gfxFlush();
    EXPECT_EQ(gfxFrameBufferPixel(0, 3, 4), 0x345678u);
}

TEST(GfxPoint, RowsOfPointsAreClippedAndDepthTestedPointByPoint) {
    // Runs of neighbouring points as pictures draw them: across the clip edges,
    // over stored depths that let some points through and not others, broken
    // by a depth change, a swap and a depth-test change; each pixel must be what
    // drawing the points one at a time gives.
    startKit();
    gfxSetDepthTest(1, kDepthTestAlways);
    for (int x = 0; x < 64; ++x) gfxPoint(kRed, x, 10, x % 3 == 0 ? 5 : 0);  // stored depths
    gfxSetDepthTest(1, kDepthTestGreaterEqual);
    auto color = [](int x) { return static_cast<uint32_t>(0x010203 * (x + 600)) & 0xFFFFFF; };
    for (int x = -7; x < 64; ++x) gfxPoint(color(x), x, 10, x < 40 ? 0 : 5);
    for (int x = 500; x < 530; ++x) gfxPoint(color(x), x, 10, 0);
    for (int x = 0; x < 10; ++x) gfxPoint(color(x), x, 447 + x % 2, 0);  // row 448 is off screen
    for (int x = 10; x < 20; ++x) gfxPoint(kGreen, x, 12, 0);
    gfxSwapBuffers();
    for (int x = 20; x < 30; ++x) gfxPoint(kGreen, x, 12, 0);  // to buffer 1
    gfxSetDepthTest(1, kDepthTestAlways);
    for (int x = 30; x < 40; ++x) gfxPoint(kBlue, x, 12, 0);
    gfxFlush();
    for (int x = 0; x < 64; ++x) {
        bool passes = x >= 40 || x % 3 != 0;  // depth 0 fails over a stored 5
        EXPECT_EQ(gfxFrameBufferPixel(0, x, 10), passes ? color(x) : kRed) << x;
    }
    EXPECT_EQ(countPixels(0, 64, 10, 500, 11, 0), 500 - 64);
    for (int x = 500; x < 512; ++x) EXPECT_EQ(gfxFrameBufferPixel(0, x, 10), color(x)) << x;
    for (int x = 0; x < 10; x += 2) EXPECT_EQ(gfxFrameBufferPixel(0, x, 447), color(x)) << x;
    EXPECT_EQ(countPixels(0, 10, 12, 20, 13, kGreen), 10);
    EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kGreen) + countPixels(0, 0, 0, 512, 448, kBlue), 10);
    EXPECT_EQ(countPixels(1, 20, 12, 30, 13, kGreen), 10);
    EXPECT_EQ(countPixels(1, 30, 12, 40, 13, kBlue), 10);
    EXPECT_EQ(countPixels(1, 0, 0, 512, 448, 0), 512 * 448 - 20);
}

TEST(GfxQueue, SendsItselfWhenFullAndKeepsTheOrder) {
    startKit();
    // Far more commands than the queue holds, each point later overwritten by
    // the next pass: what stays must be the last pass.
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 512; ++x) gfxPoint(pass == 2 ? kBlue : kRed, x, y, 0);
    gfxFlush();
    EXPECT_EQ(countPixels(0, 0, 0, 512, 200, kBlue), 512 * 200);
    EXPECT_EQ(countPixels(0, 0, 200, 512, 448, 0), 512 * 248);
}

TEST(GfxDepth, MethodsDecideWhichPixelsAreDrawn) {
    struct Case {
        int method;
        uint32_t firstDepth, secondDepth;
        bool secondDrawn;
    };
    const Case cases[] = {
        {kDepthTestAlways, 9, 0, true},       {kDepthTestGreaterEqual, 9, 0, false},
        {kDepthTestGreaterEqual, 9, 9, true}, {kDepthTestGreaterEqual, 9, 10, true},
        {kDepthTestGreaterEqual, 0, 0, true},  // depth 0 throughout: later covers earlier
    };
    for (const Case& c : cases) {
        startKit();
        gfxSetDepthTest(1, c.method);
        gfxFillRect(kRed, 0, 0, 64, 64, c.firstDepth);
        gfxFillRect(kGreen, 16, 16, 48, 48, c.secondDepth);
        gfxPoint(kBlue, 60, 60, c.secondDepth);
        gfxFlush();
        uint32_t inner = c.secondDrawn ? kGreen : kRed;
        EXPECT_EQ(countPixels(0, 16, 16, 48, 48, inner), 32 * 32) << c.method << " " << c.secondDepth;
        EXPECT_EQ(gfxFrameBufferPixel(0, 60, 60), c.secondDrawn ? kBlue : kRed);
        EXPECT_EQ(countPixels(0, 0, 0, 64, 16, kRed), 64 * 16);
    }
}

TEST(GfxDepth, DepthIsWrittenOnlyWithTheTestOnAndTheEnvironmentTurnsItOff) {
    startKit();
    // Depth test off: nothing is stored, so a later depth-0 pixel still passes method 2.
    gfxFillRect(kRed, 0, 0, 8, 8, 50);
    gfxSetDepthTest(1, kDepthTestGreaterEqual);
    gfxPoint(kGreen, 1, 1, 0);
    // With the test on, depth 50 is stored and a depth-0 pixel fails.
    gfxPoint(kRed, 2, 2, 50);
    gfxPoint(kGreen, 2, 2, 0);
    gfxFlush();
    EXPECT_EQ(gfxFrameBufferPixel(0, 1, 1), kGreen);
    EXPECT_EQ(gfxFrameBufferPixel(0, 2, 2), kRed);

    gfxSetEnvironment(testScreenEnv(false));
    gfxPoint(kBlue, 2, 2, 0);
    gfxFlush();
    EXPECT_EQ(gfxFrameBufferPixel(0, 2, 2), kBlue);
}

TEST(GfxSwap, QueuedCommandsKeepTheirBuffer) {
    startKit();
    gfxFillRect(kRed, 0, 0, 100, 100, 0);  // queued for buffer 0
    gfxSwapBuffers();
    EXPECT_EQ(gfxDisplayedBuffer(), 0);
    EXPECT_EQ(gfxDrawBuffer(), 1);
    gfxFillRect(kGreen, 50, 50, 150, 150, 0);  // queued for buffer 1
    gfxFlush();
    EXPECT_EQ(countPixels(0, 0, 0, 100, 100, kRed), 100 * 100);
    EXPECT_EQ(countPixels(0, 0, 0, 512, 448, kGreen), 0);
    EXPECT_EQ(countPixels(1, 50, 50, 150, 150, kGreen), 100 * 100);
    EXPECT_EQ(countPixels(1, 0, 0, 512, 448, kRed), 0);
    // The displayed frame is buffer 0, as the host reads it.
    std::vector<uint32_t> frame = gfxDisplayedFrame();
    ASSERT_EQ(frame.size(), 512u * 448u);
    EXPECT_EQ(frame[99 * 512 + 99], kRed);
    EXPECT_EQ(frame[120 * 512 + 120], 0u);
    gfxSwapBuffers();
    EXPECT_EQ(gfxDisplayedBuffer(), 1);
    EXPECT_EQ(gfxDrawBuffer(), 0);
}

TEST(GfxVSync, AdvancesTheClockToTheNextBlank) {
    struct Case {
        bool pal;
        int64_t startNs;
        int64_t expectedNs;
    };
    const Case cases[] = {
        {false, 0, 16666667},  // exactly on a blank: the next one
        {false, 5000000, 16666667},  {false, 16666667, 33333334},
        {false, 16666666, 16666667}, {false, 1000000000, 1016666667},
        {true, 0, 20000000},         {true, 19999999, 20000000},
        {true, 20000000, 40000000},
    };
    for (const Case& c : cases) {
        startKit(c.pal);
        advanceVirtualClock(c.startNs);
        gfxWaitVSync();
        EXPECT_EQ(virtualClockNs(), c.expectedNs) << c.pal << " " << c.startNs;
    }
}

TEST(GfxBackground, IsSetAtOnce) {
    startKit();
    gfxSetBackgroundColor(0xDA4918);
    EXPECT_EQ(gfxBackgroundColor(), 0xDA4918u);
}

TEST(GfxDisplay, ScreenshotAtTheEndOfTheRunHoldsTheDisplayedFrame) {
    for (bool pal : {false, true}) {
        ScratchDir dir;
        startKit(pal);
        runOptions().screenshotPath = dir / "shot.png";
        gfxFillRect(kRed, 0, 0, 512, 512, 0);
        gfxPoint(kGreen, 7, 9, 0);
        gfxFlush();
        gfxWaitVSync();
        gfxSwapBuffers();
        gfxFillRect(kBlue, 0, 0, 512, 512, 0);  // into the other buffer: not on screen
        hostFinishRun();
        PngImage image;
        ASSERT_TRUE(readPng(dir / "shot.png", image));
        int height = pal ? 512 : 448;
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(countColor(image, 0, 0, 512, height, kRed), 512 * height - 1);
        EXPECT_EQ(image.at(7, 9), kGreen);
    }
}

TEST(GfxDisplay, FramesAreWrittenAtTheirVirtualMilliseconds) {
    ScratchDir dir;
    startKit();
    runOptions().framesDir = dir / "frames";
    gfxFillRect(kRed, 0, 0, 512, 512, 0);
    gfxFlush();
    gfxWaitVSync();
    gfxSwapBuffers();
    gfxFillRect(kGreen, 0, 0, 512, 512, 0);
    gfxFlush();
    gfxWaitVSync();
    gfxSwapBuffers();
    PngImage first, second;
    ASSERT_TRUE(readPng(dir / "frames/000016.png", first));
    ASSERT_TRUE(readPng(dir / "frames/000033.png", second));
    EXPECT_TRUE(regionIs(first, 0, 0, 512, 448, kRed));
    EXPECT_TRUE(regionIs(second, 0, 0, 512, 448, kGreen));
}

// A screen shows each presented frame for at least a field: frames presented
// faster than that are each recorded, one field apart, and the naming catches
// up with the clock once the presenting slows down.
TEST(GfxDisplay, FramesPresentedWithinAFieldAreRecordedOneFieldApart) {
    struct Case {
        bool pal;
        std::vector<std::string> names;  // of the three frames presented at 0 ms
        std::string later;               // of the frame presented at 1000 ms
    } cases[] = {
        {false, {"000000.png", "000016.png", "000033.png"}, "001000.png"},
        {true, {"000000.png", "000020.png", "000040.png"}, "001000.png"},
    };
    const uint32_t colors[] = {kRed, kGreen, kBlue};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        ScratchDir dir;
        startKit(c.pal);
        runOptions().framesDir = dir / "frames";
        int height = c.pal ? 512 : 448;
        for (uint32_t color : colors) {
            gfxFillRect(color, 0, 0, 512, 512, 0);
            gfxSwapBuffers();
        }
        advanceVirtualClock(1000000000);
        gfxFillRect(kRed | kGreen, 0, 0, 512, 512, 0);
        gfxSwapBuffers();
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "frames"))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        std::vector<std::string> expected = c.names;
        expected.push_back(c.later);
        EXPECT_EQ(written, expected);
        for (size_t i = 0; i < c.names.size(); ++i) {
            PngImage image;
            ASSERT_TRUE(readPng(dir / ("frames/" + c.names[i]), image));
            EXPECT_TRUE(regionIs(image, 0, 0, 512, height, colors[i])) << c.names[i];
        }
        PngImage image;
        ASSERT_TRUE(readPng(dir / ("frames/" + c.later), image));
        EXPECT_TRUE(regionIs(image, 0, 0, 512, height, kRed | kGreen));
    }
}

// A headless run is a function of its command: the same disc, card and script give the
// same frames, byte for byte and at the same virtual milliseconds, and the same log.
TEST(GfxDisplay, TheSameHeadlessCommandGivesTheSameFrames) {
    ScratchDir dir;
    writeFile(dir / "tour.input", "2500 RIGHT\n2700 DOWN\n3000 SELECT\n3600 CIRCLE\n4000 LEFT\n");
    auto run = [&](const std::string& name) {
        // Each run has a fresh card of its own.
        RunResult result = runGantrova({"--headless", "--disc", std::string(GANTROVA_BINARY_DIR) + "/demo-disc",
                                        "--card", dir / (name + "-card"), "--input", dir / "tour.input", "--until",
                                        "6000", "--frames", dir / name});
        EXPECT_EQ(result.status, 0) << result.err;
        std::map<std::string, std::string> frames;
        for (const auto& entry : std::filesystem::directory_iterator(dir / name))
            frames[entry.path().filename().string()] = readFile(entry.path().string());
        return std::make_pair(frames, result.out);
    };
    auto [first, firstLog] = run("first");
    auto [second, secondLog] = run("second");
    std::set<std::string> distinct;
    for (const auto& [name, bytes] : first) distinct.insert(bytes);
    ASSERT_GE(distinct.size(), 5u) << "the tour should move through several screens";
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        auto other = second.find(name);
        ASSERT_NE(other, second.end()) << name << " is missing from the second run";
        EXPECT_TRUE(bytes == other->second) << name << " differs";
    }
    EXPECT_EQ(firstLog, secondLog);
}

// The window on SDL's dummy video driver: closing it ends the run at the next
// present, or ends the wait of a stopped program.
TEST(GfxWindow, ClosingTheWindowEndsTheRun) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    startKit();
    ASSERT_TRUE(displayOpenWindow());
    EXPECT_TRUE(display().isWindow());
    gfxFillRect(kRed, 0, 0, 512, 512, 0);
    gfxFlush();
    gfxSwapBuffers();  // no event: the run goes on
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    int status = -1;
    try {
        gfxSwapBuffers();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, 0);

    SDL_PushEvent(&quit);
    display().waitUntilClosed();  // returns once the user closes the window
    hostFinishRun();              // the end-of-run work leaves the window to the entry
    EXPECT_TRUE(display().isWindow());
    displayClose();
    EXPECT_FALSE(display().isWindow());
    display().waitUntilClosed();  // without a window: at once
}

// In a window the main loop may run a few frames ahead of the wall clock: a
// frame waits for its own time, unless the user has acted since the last one,
// whose answer then shows at once; input also cuts a wait short. The wall clock
// is the test's: time passes only while the window waits.
TEST(GfxWindow, FramesShowAtTheirTimeAndTheAnswerToInputAtOnce) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    startKit();
    SteppedWallClock wall;
    hostUseWallClock(&wall);
    ASSERT_TRUE(displayOpenWindow());
    constexpr int64_t kAheadNs = 45000000;  // less than the clock runs ahead by itself
    // How long the present of a frame kAheadNs ahead of the wall clock waited.
    auto presentAhead = [&wall](bool pressFirst) {
        advanceVirtualClock(kAheadNs);
        if (pressFirst) {
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.keysym.sym = SDLK_RETURN;
            SDL_PushEvent(&key);
        }
        int64_t start = wall.now;
        gfxSwapBuffers();
        return wall.now - start;
    };
    presentAhead(false);  // in step with the wall clock from here
    EXPECT_EQ(presentAhead(false), kAheadNs) << "a frame ahead of its time waits for it";
    EXPECT_EQ(presentAhead(true), 0) << "a key press cuts the wait short";
    EXPECT_EQ(presentAhead(false), 0) << "the frame after input shows at once";
    // The two answers took no wall time: the next frame's own time is three steps ahead.
    EXPECT_EQ(presentAhead(false), 3 * kAheadNs) << "and the next keeps its time again";
    // Far ahead, the clock's own step waits until it is back within reach of the wall clock.
    int64_t before = wall.now;
    advanceVirtualClock(10 * kAheadNs);
    EXPECT_EQ(wall.now - before, 10 * kAheadNs);
    displayClose();
    hostUseWallClock(nullptr);
}

// An idle menu: a ticker frame every 7,500 main-loop passes (125 virtual ms). The window
// waits once a frame, when the frame is shown at its time, and not in between: each wait
// is a wake-up of the whole program.
TEST(GfxWindow, AnIdleMenuWaitsOnceAFrame) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    startKit();
    struct CountingWallClock final : WallClock {
        SteppedWallClock stepped;
        int waits = 0;
        int64_t nowNs() override { return stepped.now; }
        bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) override {
            ++waits;
            return stepped.waitForEvent(ns, waitForEvent);
        }
    } wall;
    hostUseWallClock(&wall);
    ASSERT_TRUE(displayOpenWindow());
    display().serveWhileWaiting(0);  // the new window's own events (shown, exposed) handled
    constexpr int kFrames = 16, kPassesPerFrame = 7500;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int pass = 0; pass < kPassesPerFrame; ++pass) advanceVirtualClock(kMainLoopPassNs);
        gfxSwapBuffers();
    }
    EXPECT_EQ(wall.waits, kFrames);
    EXPECT_EQ(wall.stepped.now, virtualClockNs()) << "each frame shown at its own time";
    displayClose();
    hostUseWallClock(nullptr);
}
