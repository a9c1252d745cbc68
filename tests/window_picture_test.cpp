// The window's picture on SDL's dummy video driver, read from the window's own pixels: where
// each aspect puts the console's picture and that everything around it is black, and that a
// frame is drawn again only where it changed, with the same pixels a whole redraw gives.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00;

void openWindowOnDummyDriver(bool pal, PictureAspect aspect) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    freshRun();
    runOptions().pal = pal;
    runOptions().aspect = aspect;
    gfxInit();
    gfxSetEnvironment(testScreenEnv(pal));
    ASSERT_TRUE(displayOpenWindow());
}

// The run's window (the only one there is).
SDL_Window* runWindow() {
    for (Uint32 id = 1; id < 10000; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
    return nullptr;
}

// The window's pixels as 0xRRGGBB, row by row.
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const WindowPixels&) const = default;
};

WindowPixels windowPixels() {
    WindowPixels out;
    SDL_Surface* surface = SDL_GetWindowSurface(runWindow());
    if (!surface) return out;
    out.width = surface->w;
    out.height = surface->h;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            static_cast<size_t>(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            Uint8 r, g, b;
            SDL_GetRGB(row[x], surface->format, &r, &g, &b);
            out.pixels.push_back(uint32_t{r} << 16 | uint32_t{g} << 8 | b);
        }
    }
    return out;
}

// Paints the whole window surface in one colour (0xRRGGBB) behind the window's back: what is
// still that colour afterwards was not drawn again.
void markWindow(uint32_t rgb) {
    SDL_Surface* surface = SDL_GetWindowSurface(runWindow());
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

// Pixels of rows [y1, y2) of the window, all columns, that are not the colour.
int pixelsNotOfColour(const WindowPixels& window, int y1, int y2, uint32_t rgb) {
    int count = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = 0; x < window.width; ++x)
            if (window.at(x, y) != rgb) ++count;
    return count;
}

void fillFrame(uint32_t color, int y1, int y2) {
    gfxFillRect(color, 0, static_cast<int16_t>(y1), 512, static_cast<int16_t>(y2), 0);
    gfxFlush();
}

// The same with one point a pixel, as the kit draws pictures and text.
void pointFrame(uint32_t color, int y1, int y2) {
    for (int y = y1; y < y2; ++y)
        for (int x = 0; x < 512; ++x) gfxPoint(color, static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    gfxFlush();
}

// A frame whose rows all differ, so that a window row blended from the wrong frame rows shows.
void drawRowGradient(int y1, int y2, int shift) {
    for (int y = y1; y < y2; ++y) fillFrame(static_cast<uint32_t>((y * 3 + shift) & 0xFF) << 8 | (y & 0xFF), y, y + 1);
}

// Makes the window draw itself whole, as when it is uncovered.
void exposeWindow() {
    SDL_Event expose{};
    expose.type = SDL_WINDOWEVENT;
    expose.window.event = SDL_WINDOWEVENT_EXPOSED;
    expose.window.windowID = SDL_GetWindowID(runWindow());
    SDL_PushEvent(&expose);
    display().serveWhileWaiting(0);
}

TEST(WindowPicture, EachAspectPlacesThePictureBetweenBlackBars) {
    struct Case {
        const char* what;
        PictureAspect aspect;
        bool pal;
        int windowWidth, windowHeight;
        SDL_Rect picture;
    };
    const Case cases[] = {
        {"tv on a 16:9 screen", PictureAspect::kTv, true, 1280, 720, {160, 0, 960, 720}},
        {"tv, NTSC's shorter frame alike", PictureAspect::kTv, false, 1280, 720, {160, 0, 960, 720}},
        {"tv in a wide window", PictureAspect::kTv, true, 900, 500, {117, 0, 666, 500}},
        {"tv in a tall window", PictureAspect::kTv, true, 640, 720, {0, 120, 640, 480}},
        {"square pixels, PAL", PictureAspect::kSquare, true, 1280, 720, {280, 0, 720, 720}},
        {"square pixels, NTSC", PictureAspect::kSquare, false, 1280, 720, {229, 0, 822, 720}},
        {"square pixels in a tall window", PictureAspect::kSquare, true, 640, 720, {0, 40, 640, 640}},
        {"stretched", PictureAspect::kStretch, true, 1280, 720, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openWindowOnDummyDriver(c.pal, c.aspect);
        SDL_SetWindowSize(runWindow(), c.windowWidth, c.windowHeight);
        fillFrame(kRed, 0, 512);
        gfxSwapBuffers();
        WindowPixels window = windowPixels();
        ASSERT_EQ(window.width, c.windowWidth);
        ASSERT_EQ(window.height, c.windowHeight);
        int wrongInside = 0, wrongOutside = 0;
        for (int y = 0; y < window.height; ++y) {
            for (int x = 0; x < window.width; ++x) {
                bool inside = x >= c.picture.x && x < c.picture.x + c.picture.w && y >= c.picture.y &&
                              y < c.picture.y + c.picture.h;
                if (inside && window.at(x, y) != 0xFF0000) ++wrongInside;
                if (!inside && window.at(x, y) != 0x000000) ++wrongOutside;
            }
        }
        EXPECT_EQ(wrongInside, 0) << "pixels of the picture that are not the frame's red";
        EXPECT_EQ(wrongOutside, 0) << "pixels around the picture that are not black";
        displayClose();
    }
}

// An idle menu changes a strip of rows a frame: only the window rows those reach are drawn
// again, a frame that changed nothing (even one drawn again with the same pixels) draws
// nothing, and every frame buffer shows as it is, whichever was shown before.
TEST(WindowPicture, OnlyTheRowsThatChangedAreDrawnAgain) {
    openWindowOnDummyDriver(true, PictureAspect::kTv);
    SDL_SetWindowSize(runWindow(), 1024, 768);  // the frame's rows are 1.5 window rows each
    constexpr uint32_t kMark = 0xFF00FF;
    // Both frame buffers red: the first frame is drawn whole, as is the first after a resize.
    fillFrame(kRed, 0, 512);
    gfxSwapBuffers();
    fillFrame(kRed, 0, 512);
    gfxSwapBuffers();
    ASSERT_EQ(pixelsNotOfColour(windowPixels(), 0, 768, 0xFF0000), 0);

    struct Step {
        const char* what;
        int bandFirst, bandEnd;  // frame rows drawn green, point by point, before the swap
        bool redrawRed;          // the whole buffer drawn red again first (same pixels as shown)
        uint32_t bandShows;      // what window rows well inside the band show after the swap
    };
    const Step steps[] = {
        {"a frame with nothing drawn", 0, 0, false, kMark},
        {"a frame drawn again with the same pixels", 0, 0, true, kMark},
        {"a green band", 200, 220, false, 0x00FF00},
        {"the other buffer, without the band", 0, 0, false, 0xFF0000},
        {"the buffer with the band again", 0, 0, false, 0x00FF00},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.redrawRed) fillFrame(kRed, 0, 512);
        if (step.bandEnd > step.bandFirst) pointFrame(kGreen, step.bandFirst, step.bandEnd);
        markWindow(kMark);
        gfxSwapBuffers();
        WindowPixels window = windowPixels();
        // Frame rows 200-219 are window rows 300-329; bilinear samples reach a row further.
        EXPECT_EQ(pixelsNotOfColour(window, 0, 290, kMark), 0) << "rows above the band were drawn";
        EXPECT_EQ(pixelsNotOfColour(window, 340, 768, kMark), 0) << "rows below the band were drawn";
        EXPECT_EQ(pixelsNotOfColour(window, 303, 327, step.bandShows), 0);
    }
    displayClose();
}

// Whatever rows changed, the window holds what drawing it whole gives: the rows drawn again
// reach every window row that samples a changed frame row.
TEST(WindowPicture, DrawingTheChangedRowsGivesTheWholePicture) {
    struct Case {
        const char* what;
        PictureAspect aspect;
        int windowWidth, windowHeight;
        std::vector<std::pair<int, int>> bands;  // frame rows [first, end) drawn anew
    };
    const Case cases[] = {
        {"one band, rows scaled up", PictureAspect::kTv, 1280, 960, {{36, 53}}},
        {"bands far apart", PictureAspect::kTv, 1280, 960, {{0, 3}, {250, 251}, {509, 512}}},
        {"bands a row apart", PictureAspect::kStretch, 1000, 700, {{100, 110}, {111, 120}}},
        {"rows scaled down", PictureAspect::kSquare, 400, 300, {{7, 9}, {301, 305}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openWindowOnDummyDriver(true, c.aspect);
        SDL_SetWindowSize(runWindow(), c.windowWidth, c.windowHeight);
        // Both buffers shown once with the same picture, then bands drawn into the first.
        drawRowGradient(0, 512, 0);
        gfxSwapBuffers();
        drawRowGradient(0, 512, 0);
        gfxSwapBuffers();
        for (auto [first, end] : c.bands) drawRowGradient(first, end, 101);
        gfxSwapBuffers();
        WindowPixels changedRowsDrawn = windowPixels();
        exposeWindow();
        EXPECT_TRUE(changedRowsDrawn == windowPixels());
        displayClose();
    }
}

}  // namespace
