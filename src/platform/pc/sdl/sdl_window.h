// The SDL window, the SDL back end of the display (display/display.h): its state for one
// run. The window's event loop and the main loop run on the same (main) thread.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/display/display.h"
#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/sdl/sdl_window_scale.h"

class SdlWindow final : public DisplayBackEnd {
public:
    explicit SdlWindow(SdlLoader& loader) : loader_(loader) {}
    // Closes the window, if open.
    ~SdlWindow() override { close(); }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens the window (at most once at a time); false, with a line on standard error,
    // when there is no display to open it on.
    bool open();
    // The name of the video driver of the open window; "" with no window.
    const char* driver() const;

    bool isWindow() const override { return true; }
    void present(const PresentedFrame& frame) override;
    void waitUntilClosed() override;
    bool leftByButton() const override { return leftByButton_; }
    void setOverlay(std::function<void(uint32_t* pixels, int width, int height)> paint) override;
    void holdPicture(std::vector<uint32_t> pixels, int width, int height) override;
    bool serveWhileWaiting(int ms) override;
    void close() override;

private:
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
    // Window rows [first, last] scaled again by the last redraw.
    struct RowBand {
        int first, last;
    };

    const SdlLibrary& sdl() const { return *loader_.library(); }
    bool waitForEvent(SDL_Event* event, int ms);
    void takeChangedRows(const uint32_t* frame, int pitch, const uint64_t* written);
    void redraw();
    bool windowManaged();
    void awaitWindowManager();
    void setOwnFullscreen(bool full);
    void toggleFullscreen();
    bool handleEvent(const SDL_Event& event);
    void pumpEvents();
    void idleWait(int64_t ns);

    SdlLoader& loader_;
    SDL_Window* window_ = nullptr;
    // What the window shows, as the frame buffer held it. Only the rows that changed are
    // scaled and sent (an idle menu changes only its ticker line, eight times a second),
    // and only rows the drawing kit wrote since the window last looked at them are compared.
    std::vector<uint32_t> shown_;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
    bool wholeWindowStale_ = true;
    std::vector<ShownRowSources> shownSources_;
    std::vector<RowBand> changedBands_;
    std::vector<SDL_Rect> changedRects_;
    // The window surface drawn last: a new one (after a resize) holds nothing yet.
    SDL_Surface* drawnSurface_ = nullptr;
    int drawnSurfaceWidth_ = 0, drawnSurfaceHeight_ = 0;
    // An input event came since the last frame was shown: the next one shows at once.
    bool inputSinceShown_ = false;
    std::function<void(uint32_t*, int, int)> overlay_;
    std::vector<uint32_t> heldPicture_;
    // The frame presented last (the drawing kit's sink), redrawn on expose and resize.
    PresentedFrame presented_{};
    int heldWidth_ = 0, heldHeight_ = 0;
    // The window's connection to the X server, on which it waits for events itself; -1 on
    // other drivers, where SDL waits.
    int xConnection_ = -1;
    // Fullscreen made by the window itself, where no window manager would make it: the
    // window moved over its whole display, and where it was before to go back.
    bool ownFullscreen_ = false;
    SDL_Rect windowedPlace_{};
    bool leftByButton_ = false;  // the last wait ended by a button, not by closing
    WindowScaler scaler_;
};
