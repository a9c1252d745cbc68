// The SDL window: shows the displayed frame buffer scaled to the picture's shape
// (4:3 as a television shows it, unless --aspect says otherwise) between black bars,
// lets the virtual clock sleep on input events, and hands every event to the
// controller library. The SDL back end of the display (display/display.h).
#include "platform/pc/display/display.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "platform/pc/sdl/sdl_picture_rect.h"
#include "platform/pc/sdl/sdl_window_scale.h"

// Last: it brings the X11 headers and their macros.
#include <SDL_syswm.h>

static constexpr int kInitialWidth = 1024;  // 4:3, twice the console's 512 pixels
static constexpr int kInitialHeight = 768;

static SDL_Window* window = nullptr;

// What the window shows, as the frame buffer held it. Only the rows that changed are
// scaled and sent (an idle menu changes only its ticker line, eight times a second),
// and only rows the drawing kit wrote since the window last looked at them are compared.
static std::vector<uint32_t> shown;
static int shownWidth = 0;
static int shownHeight = 0;
static bool wholeWindowStale = true;
// A frame buffer row known to hold the pixels of the shown row: where it is and the
// kit's count of its last write then. Two per shown row, one for each frame buffer.
struct RowSeen {
    const uint32_t* source = nullptr;
    uint64_t written = 0;
    bool operator==(const RowSeen&) const = default;
};
struct ShownRowSources {
    RowSeen first, second;
    bool holds(const RowSeen& row) const { return row.source && (row == first || row == second); }
    // The shown row was found equal to this source row, or copied from it (changed).
    void note(const RowSeen& row, bool changed) {
        if (changed) {
            first = row;
            second = RowSeen{};
        } else if (first.source == row.source) {
            first = row;
        } else {
            second = row;
        }
    }
};
static std::vector<ShownRowSources> shownSources;
// Window rows [first, last] scaled again by the last redraw.
struct RowBand {
    int first, last;
};
static std::vector<RowBand> changedBands;
static std::vector<SDL_Rect> changedRects;
// The window surface drawn last: a new one (after a resize) holds nothing yet.
static SDL_Surface* drawnSurface = nullptr;
static int drawnSurfaceWidth = 0, drawnSurfaceHeight = 0;
// An input event came since the last frame was shown: the next one shows at once.
static bool inputSinceShown = false;
static std::function<void(uint32_t*, int, int)> overlay;
static std::vector<uint32_t> heldPicture;
// The frame presented last (the drawing kit's sink), redrawn on expose and resize.
static PresentedFrame presented{};
static int heldWidth = 0, heldHeight = 0;

// The window's connection to the X server, on which it waits for events itself; -1 on
// other drivers, where SDL waits.
static int xConnection = -1;

// Blocks for at most ms milliseconds until an event comes; true with the event.
// SDL, blocked in SDL_WaitEventTimeout, wakes itself for each event added meanwhile (its
// own key and window events among them) by sending a message to the window over a second
// connection to the X server. Nothing orders that connection with the first: when the
// event ends the run and the window is destroyed at once, the server may destroy the
// window before it delivers the message, which then fails (BadWindow, read back when SDL
// closes the connection: Xlib's default handler ends the process with status 1). On X the
// window therefore waits on the connection itself and only polls SDL, which then sends
// nothing.
static bool waitForEvent(SDL_Event* event, int ms) {
    if (xConnection < 0) return sdl().SDL_WaitEventTimeout(event, ms) != 0;
    if (sdl().SDL_PollEvent(event)) return true;
    if (ms <= 0) return false;
    // Controllers are read apart from the X connection: looked at often while one is there.
    bool controllers = sdl().SDL_NumJoysticks() > 0;
    if (controllers) ms = std::min(ms, 10);
    pollfd connection{xConnection, POLLIN, 0};
    // SDL's queue was found empty just now: with nothing from the server since, there is
    // nothing new to ask it for.
    if (poll(&connection, 1, ms) == 0 && !controllers) return false;
    return sdl().SDL_PollEvent(event) != 0;
}

// Brings shown up to date with the frame (pitch pixels a row; written: the kit's counts
// of each row's last write, or null) and lists the bands of frame rows that changed.
static void takeChangedRows(const uint32_t* frame, int pitch, const uint64_t* written) {
    changedBands.clear();
    for (int y = 0; y < shownHeight; ++y) {
        const uint32_t* source = frame + static_cast<size_t>(y) * pitch;
        RowSeen now{written ? source : nullptr, written ? written[y] : 0};
        ShownRowSources& sources = shownSources[y];
        if (!wholeWindowStale && sources.holds(now)) continue;
        uint32_t* row = shown.data() + static_cast<size_t>(y) * shownWidth;
        bool changed = wholeWindowStale || !std::equal(source, source + shownWidth, row);
        sources.note(now, changed);
        if (!changed) continue;
        std::copy(source, source + shownWidth, row);
        if (!changedBands.empty() && changedBands.back().last == y - 1)
            changedBands.back().last = y;
        else
            changedBands.push_back(RowBand{y, y});
    }
}

// Brings the window up to date with the displayed frame buffer: nothing at all when no row
// changed, else the window rows that the changed rows reach, scaled and sent.
static void redraw() {
    if (!window) return;
    bool held = !heldPicture.empty();
    const uint32_t* frame = held ? heldPicture.data() : presented.pixels;
    SDL_Surface* surface = sdl().SDL_GetWindowSurface(window);
    if (!frame || !surface || surface->format->BytesPerPixel != 4) return;
    int width = held ? heldWidth : presented.width;
    int height = held ? heldHeight : presented.height;
    if (width <= 0 || height <= 0) return;
    if (surface != drawnSurface || surface->w != drawnSurfaceWidth || surface->h != drawnSurfaceHeight) {
        drawnSurface = surface;
        drawnSurfaceWidth = surface->w;
        drawnSurfaceHeight = surface->h;
        wholeWindowStale = true;
    }
    if (width != shownWidth || height != shownHeight) {
        shownWidth = width;
        shownHeight = height;
        shown.assign(static_cast<size_t>(width) * height, 0);
        shownSources.assign(height, ShownRowSources{});
        wholeWindowStale = true;
    }
    // An overlay lies over the frame's rows: the whole picture is composed again each time
    // (it is shown only while the program stands still).
    if (overlay) wholeWindowStale = true;
    takeChangedRows(frame, held ? heldWidth : presented.pitchPixels, held ? nullptr : presented.rowsWritten);
    if (changedBands.empty() && !wholeWindowStale) return;
    if (overlay) overlay(shown.data(), width, height);

    SDL_Rect target = pictureRect(surface->w, surface->h, width, height, hostOptions().aspect);
    if (target.w <= 0 || target.h <= 0) return;
    if (SDL_MUSTLOCK(surface)) sdl().SDL_LockSurface(surface);
    if (wholeWindowStale) {
        sdl().SDL_FillRect(surface, nullptr, sdl().SDL_MapRGB(surface->format, 0, 0, 0));
        scaleRows(surface, target, shown, shownWidth, shownHeight, 0, target.h - 1);
    } else {
        // Window rows whose bilinear samples reach the changed frame rows, bands that touch
        // joined into one.
        changedRects.clear();
        for (const RowBand& band : changedBands) {
            int first = std::max(0, static_cast<int>(static_cast<int64_t>(band.first - 1) * target.h / height));
            int last = std::min(target.h - 1,
                                static_cast<int>(static_cast<int64_t>(band.last + 2) * target.h / height) + 1);
            if (!changedRects.empty() && first <= changedRects.back().y - target.y + changedRects.back().h) {
                SDL_Rect& previous = changedRects.back();
                previous.h = std::max(previous.h, target.y + last + 1 - previous.y);
                continue;
            }
            changedRects.push_back(SDL_Rect{target.x, target.y + first, target.w, last - first + 1});
        }
        for (const SDL_Rect& rect : changedRects)
            scaleRows(surface, target, shown, shownWidth, shownHeight, rect.y - target.y,
                      rect.y - target.y + rect.h - 1);
    }
    if (SDL_MUSTLOCK(surface)) sdl().SDL_UnlockSurface(surface);
    if (wholeWindowStale)
        sdl().SDL_UpdateWindowSurface(window);
    else
        sdl().SDL_UpdateWindowSurfaceRects(window, changedRects.data(), static_cast<int>(changedRects.size()));
    wholeWindowStale = false;
}

// Fullscreen made by the window itself, where no window manager would make it: the
// window moved over its whole display, and where it was before to go back.
static bool ownFullscreen = false;
static SDL_Rect windowedPlace{};

// Whether a window manager looks after the window. SDL's fullscreen asks the window
// manager for it but counts on it at once: with none there (a bare X server) the window
// keeps its size while SDL draws for the whole display, and coming back it keeps the
// display's size. A window manager that frames the window says how thick the frame is;
// on an X server without one the frame is nothing. Other drivers always have one.
static bool windowManaged() {
    const char* driver = sdl().SDL_GetCurrentVideoDriver();
    if (!driver || strcasecmp(driver, "x11") != 0) return true;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (sdl().SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return true;
    return top > 0 || left > 0 || bottom > 0 || right > 0;
}

// A window manager frames a new window a moment after it shows: until then the window
// cannot tell whether there is one. Waits for the frame for at most half a second, the
// events staying queued.
static void awaitWindowManager() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!windowManaged() && std::chrono::steady_clock::now() < until) {
        sdl().SDL_PumpEvents();
        sdl().SDL_Delay(10);
    }
}

// Covers the whole display with the window, or gives it back its place and size.
static void setOwnFullscreen(bool full) {
    if (full) {
        SDL_Rect display;
        int index = sdl().SDL_GetWindowDisplayIndex(window);
        if (index < 0 || sdl().SDL_GetDisplayBounds(index, &display) != 0) return;
        sdl().SDL_GetWindowPosition(window, &windowedPlace.x, &windowedPlace.y);
        sdl().SDL_GetWindowSize(window, &windowedPlace.w, &windowedPlace.h);
        sdl().SDL_SetWindowPosition(window, display.x, display.y);
        sdl().SDL_SetWindowSize(window, display.w, display.h);
    } else {
        sdl().SDL_SetWindowSize(window, windowedPlace.w, windowedPlace.h);
        sdl().SDL_SetWindowPosition(window, windowedPlace.x, windowedPlace.y);
    }
    ownFullscreen = full;
}

static void toggleFullscreen() {
    bool full = ownFullscreen || (sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (ownFullscreen)
        setOwnFullscreen(false);
    else if (full)
        sdl().SDL_SetWindowFullscreen(window, 0);
    else if (windowManaged())
        sdl().SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    else
        setOwnFullscreen(true);
    wholeWindowStale = true;
    redraw();
}

// Keys, and controller and joystick events (SDL numbers them from
// SDL_JOYAXISMOTION up to the touch events).
static bool isInput(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ||
           (event.type >= SDL_JOYAXISMOTION && event.type < SDL_FINGERDOWN);
}

// Handles one event; true when the user closed the window.
static bool handleEvent(const SDL_Event& event) {
    padHandleSdlEvent(&event);
    if (isInput(event)) inputSinceShown = true;
    switch (event.type) {
        case SDL_QUIT: return true;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_RESIZED) {
                wholeWindowStale = true;
                redraw();
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_F11 && !event.key.repeat) toggleFullscreen();
            break;
        default: break;
    }
    return false;
}

static void pumpEvents() {
    SDL_Event event;
    while (window && sdl().SDL_PollEvent(&event))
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
        SDL_Event event;
        if (!hostWaitForEvent(left, [&event](int ms) { return waitForEvent(&event, ms); })) continue;
        if (handleEvent(event)) hostEndRun(0);
        pumpEvents();
        return;
    }
}

// SDL's drivers that show nothing to anyone: with no display SDL may settle on
// one of them, and a run in it would show nothing, run in real time and wait
// for ever after a failure for a window nobody can close. They are used only
// when SDL_VIDEODRIVER names them (tests run the window on the dummy driver).
static bool showsNothing(const char* driver) {
    static const char* const kInvisible[] = {"dummy", "offscreen", "evdev"};
    for (const char* name : kInvisible)
        if (strcasecmp(driver, name) == 0) return true;
    return false;
}

static bool askedFor(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) return false;
    std::string list = asked;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) return true;
        start = end + 1;
    }
    return false;
}

static bool fallBackToHeadless(const char* format, const char* reason) {
    fprintf(stderr, format, reason);
    return false;
}

static bool openWindow() {
    if (window) return true;
    if (!sdlLibrary()) return fallBackToHeadless("gantrova: no display (%s); running headless\n", sdlLoadError());
    // What the system's libraries print while a display is looked for (a missing
    // XDG_RUNTIME_DIR, a refused X connection) is theirs, not a line of the log.
    int saved = silenceStandardError();
    bool started = sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    restoreStandardError(saved);
    if (!started) return fallBackToHeadless("gantrova: no display (%s); running headless\n", sdl().SDL_GetError());
    const char* driver = sdl().SDL_GetCurrentVideoDriver();
    if (!driver || (showsNothing(driver) && !askedFor(driver))) {
        std::string name = driver ? driver : "none";
        sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fallBackToHeadless(
            "gantrova: no display (only SDL's '%s' video driver, which shows nothing); "
            "running headless\n",
            name.c_str());
    }
    // The window's own surface, filled by our scaler: no GL context, which on a
    // machine without a graphics card would cost a software rasteriser per frame.
    sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Fullscreen comes once the window is up, by the way F11 takes.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    saved = silenceStandardError();
    // Smaller screens get a smaller window of the same shape, so that all of it shows.
    int width = kInitialWidth, height = kInitialHeight;
    SDL_Rect usableArea;
    if (sdl().SDL_GetDisplayUsableBounds(0, &usableArea) == 0 && usableArea.w > 0 && usableArea.h > 0) {
        double fit = std::min(0.9 * usableArea.w / width, 0.9 * usableArea.h / height);
        if (fit < 1.0) {
            width = static_cast<int>(width * fit);
            height = static_cast<int>(height * fit);
        }
    }
    window = sdl().SDL_CreateWindow("Gantrova", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    bool usable = window && sdl().SDL_GetWindowSurface(window);
    restoreStandardError(saved);
    if (!usable) {
        std::string reason = sdl().SDL_GetError();
        if (window) sdl().SDL_DestroyWindow(window);
        window = nullptr;
        sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fallBackToHeadless("gantrova: cannot open a window (%s); running headless\n", reason.c_str());
    }
    sdl().SDL_SetWindowMinimumSize(window, 320, 240);
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    if (sdl().SDL_GetWindowWMInfo(window, &system) && system.subsystem == SDL_SYSWM_X11)
        xConnection = ConnectionNumber(system.info.x11.display);
    hostSetIdleWait(idleWait);
    if (hostOptions().fullscreen) {
        awaitWindowManager();
        toggleFullscreen();
    }
    redraw();
    return true;
}

static void present(const PresentedFrame& frame) {
    if (!window) return;
    presented = frame;
    // A frame shows at its own time, which the main loop may have run ahead of;
    // the answer to the user's input shows at once.
    // (Input during the wait cuts it short and lets the next frame show at once.)
    bool keepTime = !inputSinceShown;
    inputSinceShown = false;
    if (keepTime)
        while (!inputSinceShown && hostWaitForVirtualTime()) {
        }
    redraw();
    pumpEvents();
}

static void setOverlay(std::function<void(uint32_t* pixels, int width, int height)> paint) {
    overlay = std::move(paint);
    wholeWindowStale = true;
    redraw();
}

static void holdPicture(std::vector<uint32_t> pixels, int width, int height) {
    heldPicture = std::move(pixels);
    heldWidth = width;
    heldHeight = height;
    wholeWindowStale = true;
    redraw();
}

static bool serveWhileWaiting(int ms) {
    if (!window) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    SDL_Event event;
    if (waitForEvent(&event, ms) && handleEvent(event)) return true;
    while (window && sdl().SDL_PollEvent(&event))
        if (handleEvent(event)) return true;
    return false;
}

// Any key but the window's own (F11), any controller button: the user's "go on".
static bool isAnyButton(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) return event.key.keysym.sym != SDLK_F11 && !event.key.repeat;
    return event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_JOYBUTTONDOWN;
}

static bool leftByButton = false;  // the last wait ended by a button, not by closing

static void waitUntilClosed() {
    leftByButton = false;
    if (WindowUserStandIn standIn = displayUserStandIn(); standIn && window) {
        redraw();
        standIn(shown.data(), shownWidth, shownHeight);
        return;
    }
    // Woken now and then to notice an interrupt, which ends the wait as closing does.
    while (window && !hostInterrupted()) {
        SDL_Event event;
        if (!waitForEvent(&event, 200)) continue;
        if (handleEvent(event)) return;
        if (hostOptions().returnToMenu && isAnyButton(event)) {
            leftByButton = true;
            return;
        }
    }
}

static void closeWindow() {
    if (!window) return;
    hostSetIdleWait(nullptr);
    sdl().SDL_DestroyWindow(window);
    window = nullptr;
    xConnection = -1;
    ownFullscreen = false;
    shown.clear();
    shownSources.clear();
    drawnSurface = nullptr;
    overlay = nullptr;
    shownWidth = shownHeight = 0;
    wholeWindowStale = true;
    presented = PresentedFrame{};
    heldPicture.clear();
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

class SdlWindow final : public DisplayBackEnd {
public:
    bool isWindow() const override { return true; }
    void present(const PresentedFrame& frame) override { ::present(frame); }
    void waitUntilClosed() override { ::waitUntilClosed(); }
    bool leftByButton() const override { return ::leftByButton; }
    void setOverlay(std::function<void(uint32_t*, int, int)> paint) override { ::setOverlay(std::move(paint)); }
    void holdPicture(std::vector<uint32_t> pixels, int width, int height) override {
        ::holdPicture(std::move(pixels), width, height);
    }
    bool serveWhileWaiting(int ms) override { return ::serveWhileWaiting(ms); }
    void close() override { closeWindow(); }
};

}  // namespace

const char* sdlWindowDriver() {
    const char* driver = window ? sdl().SDL_GetCurrentVideoDriver() : nullptr;
    return driver ? driver : "";
}

DisplayBackEnd* sdlWindowOpen() {
    static SdlWindow theWindow;
    return openWindow() ? &theWindow : nullptr;
}
