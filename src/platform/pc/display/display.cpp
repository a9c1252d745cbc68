// The display chosen at start, and the headless back end: frames go only to the run's
// files (--frames, --screenshot), there are no events, and nothing waits for a user.
#include "platform/pc/display/display.h"

#include <chrono>
#include <thread>

#include "platform/pc/media_services.h"
#include "platform/pc/run/run.h"

bool HeadlessDisplay::serveWhileWaiting(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
}

static void presentOnDisplay(const PresentedFrame& frame) { display().present(frame); }

DisplayBackEnd& display() { return mediaServices().display().current(); }

bool displayOpenWindow() {
    DisplayService& service = mediaServices().display();
    if (service.current().isWindow()) return true;
    DisplayBackEnd* window = sdlWindowOpen();
    if (!window) {
        hostNoteNoDisplay();
        return false;
    }
    service.useWindow(window);
    gfxSetFrameSink(presentOnDisplay);
    return true;
}

void displayClose() {
    DisplayService& service = mediaServices().display();
    if (!service.current().isWindow()) return;
    gfxSetFrameSink(nullptr);
    service.current().close();
    service.useHeadless();
}

void displaySetUserStandIn(WindowUserStandIn standIn) { mediaServices().display().setUserStandIn(standIn); }

WindowUserStandIn displayUserStandIn() { return mediaServices().display().userStandIn(); }
