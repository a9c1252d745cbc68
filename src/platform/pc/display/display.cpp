// The display chosen at start, and the headless back end: frames go only to the run's
// files (--frames, --screenshot), there are no events, and nothing waits for a user.
#include "platform/pc/display/display.h"

#include <chrono>
#include <thread>

#include "platform/pc/run/run.h"

namespace {

class Headless final : public DisplayBackEnd {
public:
    bool isWindow() const override { return false; }
    void present(const PresentedFrame&) override {}
    void waitUntilClosed() override {}
    bool leftByButton() const override { return false; }
    void setOverlay(std::function<void(uint32_t*, int, int)>) override {}
    void holdPicture(std::vector<uint32_t>, int, int) override {}
    bool serveWhileWaiting(int ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    void close() override {}
};

Headless headless;
DisplayBackEnd* current = &headless;
WindowUserStandIn userStandIn = nullptr;

void presentOnDisplay(const PresentedFrame& frame) { current->present(frame); }

}  // namespace

DisplayBackEnd& display() { return *current; }

bool displayOpenWindow() {
    if (current->isWindow()) return true;
    DisplayBackEnd* window = sdlWindowOpen();
    if (!window) {
        hostNoteNoDisplay();
        return false;
    }
    current = window;
    gfxSetFrameSink(presentOnDisplay);
    return true;
}

void displayClose() {
    if (!current->isWindow()) return;
    gfxSetFrameSink(nullptr);
    current->close();
    current = &headless;
}

void displaySetUserStandIn(WindowUserStandIn standIn) { userStandIn = standIn; }

WindowUserStandIn displayUserStandIn() { return userStandIn; }
