// The SDL window: shows the displayed frame buffer scaled to the picture's shape
// (4:3 as a television shows it, unless --aspect says otherwise) between black bars,
// lets the virtual clock sleep on input events, and hands every event to the
// controller library. The SDL back end of the display (display/display.h).
#include "platform/pc/sdl/sdl_window.h"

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
#include "platform/pc/media_services.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "platform/pc/sdl/sdl_picture_rect.h"
#include "platform/pc/sdl/sdl_service.h"
#include "platform/pc/sdl/sdl_window_scale.h"

// Last: it brings the X11 headers and their macros.
#include <SDL_syswm.h>

static constexpr int kInitialWidth = 1024;  // 4:3, twice the console's 512 pixels
static constexpr int kInitialHeight = 768;

// Blocks for at most ms milliseconds until an event comes; true with the event.
// SDL, blocked in SDL_WaitEventTimeout, wakes itself for each event added meanwhile (its
// own key and window events among them) by sending a message to the window over a second
// connection to the X server. Nothing orders that connection with the first: when the
// event ends the run and the window is destroyed at once, the server may destroy the
// window before it delivers the message, which then fails (BadWindow, read back when SDL
// closes the connection: Xlib's default handler ends the process with status 1). On X the
// window therefore waits on the connection itself and only polls SDL, which then sends
// nothing.
bool SdlWindow::waitForEvent(SDL_Event* event, int ms) {
    if (xConnection_ < 0) return sdl().SDL_WaitEventTimeout(event, ms) != 0;
    if (sdl().SDL_PollEvent(event)) return true;
    if (ms <= 0) return false;
    // Controllers are read apart from the X connection: looked at often while one is there.
    bool controllers = sdl().SDL_NumJoysticks() > 0;
    if (controllers) ms = std::min(ms, 10);
    pollfd connection{xConnection_, POLLIN, 0};
    // SDL's queue was found empty just now: with nothing from the server since, there is
    // nothing new to ask it for.
    if (poll(&connection, 1, ms) == 0 && !controllers) return false;
    return sdl().SDL_PollEvent(event) != 0;
}

// Brings shown up to date with the frame (pitch pixels a row; written: the kit's counts
// of each row's last write, or null) and lists the bands of frame rows that changed.
void SdlWindow::takeChangedRows(const uint32_t* frame, int pitch, const uint64_t* written) {
    changedBands_.clear();
    for (int y = 0; y < shownHeight_; ++y) {
        const uint32_t* source = frame + static_cast<size_t>(y) * pitch;
        RowSeen now{written ? source : nullptr, written ? written[y] : 0};
        ShownRowSources& sources = shownSources_[y];
        if (!wholeWindowStale_ && sources.holds(now)) continue;
        uint32_t* row = shown_.data() + static_cast<size_t>(y) * shownWidth_;
        bool changed = wholeWindowStale_ || !std::equal(source, source + shownWidth_, row);
        sources.note(now, changed);
        if (!changed) continue;
        std::copy(source, source + shownWidth_, row);
        if (!changedBands_.empty() && changedBands_.back().last == y - 1)
            changedBands_.back().last = y;
        else
            changedBands_.push_back(RowBand{y, y});
    }
}

// Brings the window up to date with the displayed frame buffer: nothing at all when no row
// changed, else the window rows that the changed rows reach, scaled and sent.
void SdlWindow::redraw() {
    if (!window_) return;
    bool held = !heldPicture_.empty();
    const uint32_t* frame = held ? heldPicture_.data() : presented_.pixels;
    SDL_Surface* surface = sdl().SDL_GetWindowSurface(window_);
    if (!frame || !surface || surface->format->BytesPerPixel != 4) return;
    int width = held ? heldWidth_ : presented_.width;
    int height = held ? heldHeight_ : presented_.height;
    if (width <= 0 || height <= 0) return;
    if (surface != drawnSurface_ || surface->w != drawnSurfaceWidth_ || surface->h != drawnSurfaceHeight_) {
        drawnSurface_ = surface;
        drawnSurfaceWidth_ = surface->w;
        drawnSurfaceHeight_ = surface->h;
        wholeWindowStale_ = true;
    }
    if (width != shownWidth_ || height != shownHeight_) {
        shownWidth_ = width;
        shownHeight_ = height;
        shown_.assign(static_cast<size_t>(width) * height, 0);
        shownSources_.assign(height, ShownRowSources{});
        wholeWindowStale_ = true;
    }
    // An overlay lies over the frame's rows: the whole picture is composed again each time
    // (it is shown only while the program stands still).
    if (overlay_) wholeWindowStale_ = true;
    takeChangedRows(frame, held ? heldWidth_ : presented_.pitchPixels, held ? nullptr : presented_.rowsWritten);
    if (changedBands_.empty() && !wholeWindowStale_) return;
    if (overlay_) overlay_(shown_.data(), width, height);

    SDL_Rect target = pictureRect(surface->w, surface->h, width, height, hostOptions().aspect);
    if (target.w <= 0 || target.h <= 0) return;
    if (SDL_MUSTLOCK(surface)) sdl().SDL_LockSurface(surface);
    if (wholeWindowStale_) {
        sdl().SDL_FillRect(surface, nullptr, sdl().SDL_MapRGB(surface->format, 0, 0, 0));
        scaler_.scaleRows(surface, target, shown_, shownWidth_, shownHeight_, 0, target.h - 1);
    } else {
        // Window rows whose bilinear samples reach the changed frame rows, bands that touch
        // joined into one.
        changedRects_.clear();
        for (const RowBand& band : changedBands_) {
            int first = std::max(0, static_cast<int>(static_cast<int64_t>(band.first - 1) * target.h / height));
            int last = std::min(target.h - 1,
                                static_cast<int>(static_cast<int64_t>(band.last + 2) * target.h / height) + 1);
            if (!changedRects_.empty() && first <= changedRects_.back().y - target.y + changedRects_.back().h) {
                SDL_Rect& previous = changedRects_.back();
                previous.h = std::max(previous.h, target.y + last + 1 - previous.y);
                continue;
            }
            changedRects_.push_back(SDL_Rect{target.x, target.y + first, target.w, last - first + 1});
        }
        for (const SDL_Rect& rect : changedRects_)
            scaler_.scaleRows(surface, target, shown_, shownWidth_, shownHeight_, rect.y - target.y,
                              rect.y - target.y + rect.h - 1);
    }
    if (SDL_MUSTLOCK(surface)) sdl().SDL_UnlockSurface(surface);
    if (wholeWindowStale_)
        sdl().SDL_UpdateWindowSurface(window_);
    else
        sdl().SDL_UpdateWindowSurfaceRects(window_, changedRects_.data(), static_cast<int>(changedRects_.size()));
    wholeWindowStale_ = false;
}

// Whether a window manager looks after the window. SDL's fullscreen asks the window
// manager for it but counts on it at once: with none there (a bare X server) the window
// keeps its size while SDL draws for the whole display, and coming back it keeps the
// display's size. A window manager that frames the window says how thick the frame is;
// on an X server without one the frame is nothing. Other drivers always have one.
bool SdlWindow::windowManaged() {
    const char* driver = sdl().SDL_GetCurrentVideoDriver();
    if (!driver || strcasecmp(driver, "x11") != 0) return true;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (sdl().SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return true;
    return top > 0 || left > 0 || bottom > 0 || right > 0;
}

// A window manager frames a new window a moment after it shows: until then the window
// cannot tell whether there is one. Waits for the frame for at most half a second, the
// events staying queued.
void SdlWindow::awaitWindowManager() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!windowManaged() && std::chrono::steady_clock::now() < until) {
        sdl().SDL_PumpEvents();
        sdl().SDL_Delay(10);
    }
}

// Covers the whole display with the window, or gives it back its place and size.
void SdlWindow::setOwnFullscreen(bool full) {
    if (full) {
        SDL_Rect display;
        int index = sdl().SDL_GetWindowDisplayIndex(window_);
        if (index < 0 || sdl().SDL_GetDisplayBounds(index, &display) != 0) return;
        sdl().SDL_GetWindowPosition(window_, &windowedPlace_.x, &windowedPlace_.y);
        sdl().SDL_GetWindowSize(window_, &windowedPlace_.w, &windowedPlace_.h);
        sdl().SDL_SetWindowPosition(window_, display.x, display.y);
        sdl().SDL_SetWindowSize(window_, display.w, display.h);
    } else {
        sdl().SDL_SetWindowSize(window_, windowedPlace_.w, windowedPlace_.h);
        sdl().SDL_SetWindowPosition(window_, windowedPlace_.x, windowedPlace_.y);
    }
    ownFullscreen_ = full;
}

void SdlWindow::toggleFullscreen() {
    bool full = ownFullscreen_ || (sdl().SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (ownFullscreen_)
        setOwnFullscreen(false);
    else if (full)
        sdl().SDL_SetWindowFullscreen(window_, 0);
    else if (windowManaged())
        sdl().SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    else
        setOwnFullscreen(true);
    wholeWindowStale_ = true;
    redraw();
}

// Keys, and controller and joystick events (SDL numbers them from
// SDL_JOYAXISMOTION up to the touch events).
static bool isInput(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ||
           (event.type >= SDL_JOYAXISMOTION && event.type < SDL_FINGERDOWN);
}

// Handles one event; true when the user closed the window.
bool SdlWindow::handleEvent(const SDL_Event& event) {
    padHandleSdlEvent(&event);
    if (isInput(event)) inputSinceShown_ = true;
    switch (event.type) {
        case SDL_QUIT: return true;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_RESIZED) {
                wholeWindowStale_ = true;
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

void SdlWindow::pumpEvents() {
    SDL_Event event;
    while (window_ && sdl().SDL_PollEvent(&event))
        if (handleEvent(event)) hostEndRun(0);
}

// The virtual clock is ns ahead of the wall clock: block on input events for
// that long. Returns early once events have been handled, so that input
// reaches the program without waiting out the whole stretch.
void SdlWindow::idleWait(int64_t ns) {
    if (!window_) return;
    int64_t deadline = hostWallClockNs() + ns;
    for (;;) {
        int64_t left = deadline - hostWallClockNs();
        if (left <= 0) return;
        SDL_Event event;
        if (!hostWaitForEvent(left, [this, &event](int ms) { return waitForEvent(&event, ms); })) continue;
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

bool SdlWindow::open() {
    if (window_) return true;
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
    window_ = sdl().SDL_CreateWindow("Gantrova", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    bool usable = window_ && sdl().SDL_GetWindowSurface(window_);
    restoreStandardError(saved);
    if (!usable) {
        std::string reason = sdl().SDL_GetError();
        if (window_) sdl().SDL_DestroyWindow(window_);
        window_ = nullptr;
        sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fallBackToHeadless("gantrova: cannot open a window (%s); running headless\n", reason.c_str());
    }
    sdl().SDL_SetWindowMinimumSize(window_, 320, 240);
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    if (sdl().SDL_GetWindowWMInfo(window_, &system) && system.subsystem == SDL_SYSWM_X11)
        xConnection_ = ConnectionNumber(system.info.x11.display);
    hostSetIdleWait([this](int64_t ns) { idleWait(ns); });
    if (hostOptions().fullscreen) {
        awaitWindowManager();
        toggleFullscreen();
    }
    redraw();
    return true;
}

void SdlWindow::present(const PresentedFrame& frame) {
    if (!window_) return;
    presented_ = frame;
    // A frame shows at its own time, which the main loop may have run ahead of;
    // the answer to the user's input shows at once.
    // (Input during the wait cuts it short and lets the next frame show at once.)
    bool keepTime = !inputSinceShown_;
    inputSinceShown_ = false;
    if (keepTime)
        while (!inputSinceShown_ && hostWaitForVirtualTime()) {
        }
    redraw();
    pumpEvents();
}

void SdlWindow::setOverlay(std::function<void(uint32_t* pixels, int width, int height)> paint) {
    overlay_ = std::move(paint);
    wholeWindowStale_ = true;
    redraw();
}

void SdlWindow::holdPicture(std::vector<uint32_t> pixels, int width, int height) {
    heldPicture_ = std::move(pixels);
    heldWidth_ = width;
    heldHeight_ = height;
    wholeWindowStale_ = true;
    redraw();
}

bool SdlWindow::serveWhileWaiting(int ms) {
    if (!window_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    SDL_Event event;
    if (waitForEvent(&event, ms) && handleEvent(event)) return true;
    while (window_ && sdl().SDL_PollEvent(&event))
        if (handleEvent(event)) return true;
    return false;
}

// Any key but the window's own (F11), any controller button: the user's "go on".
static bool isAnyButton(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) return event.key.keysym.sym != SDLK_F11 && !event.key.repeat;
    return event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_JOYBUTTONDOWN;
}

void SdlWindow::waitUntilClosed() {
    leftByButton_ = false;
    if (WindowUserStandIn standIn = displayUserStandIn(); standIn && window_) {
        redraw();
        standIn(shown_.data(), shownWidth_, shownHeight_);
        return;
    }
    // Woken now and then to notice an interrupt, which ends the wait as closing does.
    while (window_ && !hostInterrupted()) {
        SDL_Event event;
        if (!waitForEvent(&event, 200)) continue;
        if (handleEvent(event)) return;
        if (hostOptions().returnToMenu && isAnyButton(event)) {
            leftByButton_ = true;
            return;
        }
    }
}

void SdlWindow::close() {
    if (!window_) return;
    hostSetIdleWait(nullptr);
    sdl().SDL_DestroyWindow(window_);
    window_ = nullptr;
    xConnection_ = -1;
    ownFullscreen_ = false;
    shown_.clear();
    shownSources_.clear();
    drawnSurface_ = nullptr;
    overlay_ = nullptr;
    shownWidth_ = shownHeight_ = 0;
    wholeWindowStale_ = true;
    presented_ = PresentedFrame{};
    heldPicture_.clear();
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* SdlWindow::driver() const {
    const char* name = window_ ? sdl().SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

const char* sdlWindowDriver() { return mediaServices().sdl().window().driver(); }

DisplayBackEnd* sdlWindowOpen() {
    SdlWindow& window = mediaServices().sdl().window();
    return window.open() ? &window : nullptr;
}
