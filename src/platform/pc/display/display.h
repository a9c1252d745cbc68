// Where a run's frames are shown and its user's events come from. Two back ends behind one
// list of calls, chosen at start: the SDL window (sdl/sdl_window.cpp) and headless
// (display.cpp), which shows nothing, has no events and never waits for anybody.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/gfx/gfx_host.h"

class DisplayBackEnd {
public:
    virtual ~DisplayBackEnd() = default;
    // True for a window a user sees (and can close); false headless.
    virtual bool isWindow() const = 0;
    // The drawing kit's frame sink: shows the frame just presented and handles pending events.
    // A window keeps a frame at its own virtual time (it may wait for the wall clock), and
    // ends the run when the user closes it.
    virtual void present(const PresentedFrame& frame) = 0;
    // Keeps the picture up (redrawn on expose and resize) until the user closes the window
    // (with --return, until any key or controller button too), blocking on events. Headless:
    // returns at once. The kernel's SleepThread calls it after a failure.
    virtual void waitUntilClosed() = 0;
    // Whether the last waitUntilClosed ended by a button (with --return) rather than by
    // closing the window or an interrupt.
    virtual bool leftByButton() const = 0;
    // Paints over the picture shown (the frame buffer and screenshots stay as they are), in
    // the frame's own pixels (0x00BBGGRR, width x height); null paints nothing.
    virtual void setOverlay(std::function<void(uint32_t* pixels, int width, int height)> paint) = 0;
    // Shows this picture (0x00BBGGRR, width x height) instead of the frames: a failure shown
    // by a process that has no console program of its own.
    virtual void holdPicture(std::vector<uint32_t> pixels, int width, int height) = 0;
    // Serves the display for at most ms milliseconds while a started program runs (redraws,
    // hands events to the controller); true when the user closed the window. Headless it
    // only waits.
    virtual bool serveWhileWaiting(int ms) = 0;
    // Closes what the display opened (end of the run).
    virtual void close() = 0;
};

// The headless back end: frames go only to the run's files (--frames, --screenshot), there
// are no events, and nothing waits for a user.
class HeadlessDisplay final : public DisplayBackEnd {
public:
    bool isWindow() const override { return false; }
    void present(const PresentedFrame&) override {}
    void waitUntilClosed() override {}
    bool leftByButton() const override { return false; }
    void setOverlay(std::function<void(uint32_t*, int, int)>) override {}
    void holdPicture(std::vector<uint32_t>, int, int) override {}
    bool serveWhileWaiting(int ms) override;
    void close() override {}
};

// A test build's stand-in for the user (gantrova-testing): a window that would wait for its
// user hands its composed picture (0x00BBGGRR, width x height; empty when nothing was shown)
// to it and goes on at once. The program people run sets none and waits.
using WindowUserStandIn = void (*)(const uint32_t* pixels, int width, int height);

// The run's display: which back end shows the frames, and the test build's stand-in.
class DisplayService {
public:
    DisplayBackEnd& current() { return *current_; }
    // Makes the open SDL window the run's display (displayOpenWindow).
    void useWindow(DisplayBackEnd* window) { current_ = window; }
    // Headless again (displayClose).
    void useHeadless() { current_ = &headless_; }
    void setUserStandIn(WindowUserStandIn standIn) { userStandIn_ = standIn; }
    WindowUserStandIn userStandIn() const { return userStandIn_; }

private:
    HeadlessDisplay headless_;
    DisplayBackEnd* current_ = &headless_;  // the SDL window (owned by the SDL back end) or headless_
    WindowUserStandIn userStandIn_ = nullptr;
};

// The run's display: headless until displayOpenWindow succeeds, and again after displayClose.
DisplayBackEnd& display();
// Opens the SDL window and makes it the run's display (called by the entry when the run is
// not headless). When no window can be opened it says so on standard error, notes that the
// run is headless (hostNoteNoDisplay) and returns false.
bool displayOpenWindow();
// Closes the window, if any (the end of the run); the display is headless again.
void displayClose();

void displaySetUserStandIn(WindowUserStandIn standIn);
WindowUserStandIn displayUserStandIn();

// The SDL back end's own entry points (sdl/sdl_window.cpp), for displayOpenWindow.
DisplayBackEnd* sdlWindowOpen();
// The name of the video driver of the open window ("x11", "wayland"...); "" with no window.
const char* sdlWindowDriver();
