// A full main screen's worth of drawing: one 530 x 530 background and six
// 130 x 155 thumbnails, one point per pixel, flushed. Reports points per second
// and how many times longer it takes than a plain copy of the same pixel bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "ui/draw.h"

namespace {

constexpr int kBackgroundSize = 530;
constexpr int kThumbWidth = 130, kThumbHeight = 155;
constexpr int kThumbs = 6;
// 530 * 530 + 6 * 130 * 155 = 280900 + 120900 = 401800 points.
constexpr int64_t kPointsPerScreen = int64_t{kBackgroundSize} * kBackgroundSize +
                                     int64_t{kThumbs} * kThumbWidth * kThumbHeight;

// Picture owns an image and releases it with std::free rather than delete.
struct FreePicture {
    void operator()(Rgb24Image* picture) const { std::free(picture); }
};
using Picture = std::unique_ptr<Rgb24Image, FreePicture>;

Picture pattern(int width, int height) {
    Picture picture(newRgb24Image(width, height));
    size_t bytes = static_cast<size_t>(width) * height * 3;
    // Fills all width * height * 3 bytes with a repeating, non-uniform pattern, so bytes 0, 1 and
    // 2 are 7, 38 and 69, and the bytes wrap modulo 256.
    for (size_t i = 0; i < bytes; ++i) picture->pixels()[i] = static_cast<unsigned char>(i * 31 + 7);
    return picture;
}

// Must run before any drawing: it starts graphics, sets a 512 x 448 screen clipped to the same
// size, and turns on the depth test.
void startKit() {
    gfxInit();
    ScreenEnv env{};
    env.width = 512;
    env.height = 448;
    env.frameBuffer1Y = 448;
    env.depthY = 896;
    env.clipRight = 512;
    env.clipBottom = 448;
    env.videoMode = 2;
    gfxSetEnvironment(env);
    gfxSetDepthTest(1, kDepthTestGreaterEqual);  // as after the start-up clears
}

void drawMainScreen(const Rgb24Image* background, const Rgb24Image* thumb) {
    // The background starts above and left of the origin, so part of it falls outside the screen.
    drawRgb24Image(background, -10, -11);
    // The thumbnails form 3 columns and 2 rows, at x = 20, 180 or 340 and y = 60 or 250. For i = 4
    // this gives x = 20 + 160 = 180 and y = 60 + 190 = 250.
    for (int i = 0; i < kThumbs; ++i) drawRgb24Image(thumb, 20 + (i % 3) * 160, 60 + (i / 3) * 190);
    // The flush is part of the timed work, so each screen counts the submission as well as the
    // drawing calls.
    gfxFlush();
}

// Nanoseconds of one plain copy of the screen's pixels as 32-bit words (best of many).
double memcpyNs() {
    // One 32-bit word per point, so each copy moves 401800 * 4 = 1607200 bytes.
    std::vector<uint32_t> from(kPointsPerScreen, 0x123456), to(kPointsPerScreen);
    double best = 1e18;
    // The best of 200 runs keeps the copy least disturbed by caches and scheduling.
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        // Neither array is read afterwards. Without these barriers the compiler could drop the
        // copy and time nothing.
        benchmark::ClobberMemory();
        auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count());
    }
    return best;
}

void BM_DrawMainScreen(benchmark::State& state) {
    // The setup, the pictures and the copy baseline all come before the loop, so only the drawing
    // is timed.
    startKit();
    auto background = pattern(kBackgroundSize, kBackgroundSize);
    auto thumb = pattern(kThumbWidth, kThumbHeight);
    double copyNs = memcpyNs();
    double drawNs = 0;
    int64_t screens = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        drawMainScreen(background.get(), thumb.get());
        auto end = std::chrono::steady_clock::now();
        // The loop keeps its own per-screen time beside the library's, for the ratio below.
        drawNs += std::chrono::duration<double, std::nano>(end - start).count();
        ++screens;
    }
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
    // time, which gives points per second.
    state.counters["points_per_second"] = benchmark::Counter(static_cast<double>(kPointsPerScreen),
                                                             benchmark::Counter::kIsIterationInvariantRate);
    state.counters["target_points_per_second"] = 500e6;
    // Average draw time per screen over the best copy time. For example, 4000000 ns against 200000
    // ns gives 20.
    state.counters["ratio_to_memcpy"] = drawNs / screens / copyNs;
    state.counters["memcpy_ns"] = copyNs;
}
BENCHMARK(BM_DrawMainScreen)->Unit(benchmark::kMillisecond);

// The same copy, this time timed by the library, for a points-per-second figure to set beside the
// drawing.
void BM_MemcpyScreenBytes(benchmark::State& state) {
    std::vector<uint32_t> from(kPointsPerScreen, 0x123456), to(kPointsPerScreen);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["points_per_second"] = benchmark::Counter(static_cast<double>(kPointsPerScreen),
                                                             benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemcpyScreenBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
