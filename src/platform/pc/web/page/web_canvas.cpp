// The page's window: frames drawn into its canvas, the keyboard and game pads the page
// reads, and the sound device over Web Audio. The page's script (gantrova_page.js) owns
// the canvas and the audio context; this side hands it frames and samples and waits
// for the wall clock by yielding to the browser (emscripten_sleep, through ASYNCIFY).
#include "platform/pc/web/page/web_canvas.h"

#include <emscripten.h>

#include <string>

#include "platform/pc/display/display.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"

// clang-format off
EM_JS(void, pageShowFrame, (const uint32_t* pixels, int width, int height, int pitch), {
    Module.gantrovaPage.showFrame(HEAPU8, pixels, width, height, pitch);
});
EM_JS(int, pageHeldButtons, (), { return Module.gantrovaPage.heldButtons(); });
EM_JS(int, pageSoundStart, (), { return Module.gantrovaPage.soundStart() ? 1 : 0; });
EM_JS(int, pageSoundOpen, (int rate, int channels), { return Module.gantrovaPage.soundOpen(rate, channels) ? 1 : 0; });
EM_JS(int, pageSoundQueue, (const uint8_t* bytes, uint32_t length), {
    return Module.gantrovaPage.soundQueue(HEAP16, bytes >> 1, length >> 1) ? 1 : 0;
});
EM_JS(double, pageSoundQueuedBytes, (), { return Module.gantrovaPage.soundQueuedBytes(); });
EM_JS(void, pageSoundClose, (), { Module.gantrovaPage.soundClose(); });
// clang-format on

namespace {

// Buttons read once a frame: a poll of the page is a call out of the program, and the
// menu polls 60,000 times a virtual second.
ButtonMask heldNow = 0;

class Canvas final : public DisplayBackEnd {
public:
    bool isWindow() const override { return true; }
    void present(const PresentedFrame& frame) override {
        if (frame.pixels) pageShowFrame(frame.pixels, frame.width, frame.height, frame.pitchPixels);
        heldNow = static_cast<ButtonMask>(pageHeldButtons());
        // The frame stays up until its own time: the browser runs meanwhile.
        while (hostWaitForVirtualTime()) {
        }
        heldNow = static_cast<ButtonMask>(pageHeldButtons());
    }
    // A page is not closed by the program: a failure's picture stays as it is.
    void waitUntilClosed() override {}
    bool leftByButton() const override { return false; }
    void setOverlay(std::function<void(uint32_t*, int, int)>) override {}
    void holdPicture(std::vector<uint32_t>, int, int) override {}
    bool serveWhileWaiting(int ms) override {
        emscripten_sleep(static_cast<unsigned>(ms));
        return false;
    }
    void close() override { hostSetIdleWait(nullptr); }
};

Canvas canvas;

// The page's keyboard and game pads, as the buttons the last frame read; the page's pads
// have no actuators the program drives.
class PagePads final : public PadDevice {
public:
    ButtonMask heldButtons() const override { return heldNow; }
    bool hasRumble() const override { return false; }
};

const PagePads pagePads;

bool soundStart(std::string& why) {
    if (pageSoundStart()) return true;
    why = "the browser has no Web Audio";
    return false;
}
bool soundOpen(int rate, int channels, std::string& why) {
    if (pageSoundOpen(rate, channels)) return true;
    why = "the browser's audio context cannot play this stream";
    return false;
}
bool soundQueue(const uint8_t* bytes, uint32_t length) { return pageSoundQueue(bytes, length) != 0; }
int64_t soundQueuedBytes() { return static_cast<int64_t>(pageSoundQueuedBytes()); }
void soundClose() { pageSoundClose(); }
constexpr SoundDevice kPageSound{soundStart, soundOpen, soundQueue, soundQueuedBytes, soundClose};

}  // namespace

DisplayBackEnd* webCanvas() {
    // Waiting yields to the browser: its events, the page's drawing and the audio go on.
    hostSetIdleWait([](int64_t ns) { emscripten_sleep(static_cast<unsigned>((ns + 999999) / 1000000)); });
    return &canvas;
}

const PadDevice* webPagePads() { return &pagePads; }

const SoundDevice* webPageSound() { return &kPageSound; }
