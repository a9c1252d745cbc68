// The SDL window: shows the displayed frame buffer scaled to a 4:3 picture
// (letterboxed in the background colour), lets the virtual clock sleep on input
// events, and hands every event to the controller library.
#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/gfx.h"
#include "platform/host.h"
#include "platform/pad.h"

static constexpr int kInitialWidth = 1024;  // 4:3, twice the console's 512 pixels
static constexpr int kInitialHeight = 768;

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr;
static SDL_Texture* texture = nullptr;
static int textureWidth = 0;
static int textureHeight = 0;

bool windowIsOpen() { return window != nullptr; }

// Draws the displayed frame: the picture fills the largest 4:3 rectangle that
// fits the window, whatever the frame buffer's own shape (512 x 448 or 512 x 512
// both become a television picture).
static void redraw() {
    if (!window) return;
    int width = gfxScreenWidth(), height = gfxScreenHeight();
    if (!texture || width != textureWidth || height != textureHeight) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
        textureWidth = width;
        textureHeight = height;
        if (!texture) return;
    }
    int pitch = 0;
    const uint32_t* frame = gfxDisplayedPixels(&pitch);
    if (!frame) return;
    SDL_UpdateTexture(texture, nullptr, frame, pitch * 4);

    uint64_t background = gfxBackgroundColor();
    SDL_SetRenderDrawColor(renderer, background & 0xFF, (background >> 8) & 0xFF,
                           (background >> 16) & 0xFF, 255);
    SDL_RenderClear(renderer);
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
    SDL_Rect target;
    if (static_cast<int64_t>(outputWidth) * 3 > static_cast<int64_t>(outputHeight) * 4) {
        target.h = outputHeight;
        target.w = outputHeight * 4 / 3;
    } else {
        target.w = outputWidth;
        target.h = outputWidth * 3 / 4;
    }
    target.x = (outputWidth - target.w) / 2;
    target.y = (outputHeight - target.h) / 2;
    SDL_RenderCopy(renderer, texture, nullptr, &target);
    SDL_RenderPresent(renderer);
}

static void toggleFullscreen() {
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw();
}

// Handles one event; true when the user closed the window.
static bool handleEvent(const SDL_Event& event) {
    padHandleSdlEvent(&event);
    switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_RESIZED)
                redraw();
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_F11 && !event.key.repeat) toggleFullscreen();
            break;
        default:
            break;
    }
    return false;
}

static void pumpEvents() {
    SDL_Event event;
    while (window && SDL_PollEvent(&event))
        if (handleEvent(event)) hostEndRun(0);
}

// The virtual clock is ns ahead of the wall clock: block on input events for
// that long. Returns early once events have been handled, so that input
// reaches the program without waiting out the whole stretch.
static void idleWait(int64_t ns) {
    if (!window) return;
    int64_t deadline = hostWallClockNs() + ns;
    for (;;) {
        int64_t left = deadline - hostWallClockNs();
        if (left <= 0) return;
        int ms = static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, INT_MAX));
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, ms)) continue;
        if (handleEvent(event)) hostEndRun(0);
        pumpEvents();
        return;
    }
}

bool windowOpen() {
    if (window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "gantrova: no display (%s); running headless\n", SDL_GetError());
        hostOptions().headless = true;
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hostOptions().fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow("Gantrova", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kInitialWidth, kInitialHeight, flags);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!window || !renderer) {
        fprintf(stderr, "gantrova: cannot open a window (%s); running headless\n", SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        hostOptions().headless = true;
        return false;
    }
    SDL_SetWindowMinimumSize(window, 320, 240);
    hostSetIdleWait(idleWait);
    hostAtEndOfRun(windowClose);
    redraw();
    return true;
}

void windowPresent() {
    if (!window) return;
    redraw();
    pumpEvents();
}

void windowWaitUntilClosed() {
    while (window) {
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) return;
        if (handleEvent(event)) return;
    }
}

void windowClose() {
    if (!window) return;
    hostSetIdleWait(nullptr);
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
