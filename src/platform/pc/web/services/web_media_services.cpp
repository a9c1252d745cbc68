// The holder of the run's media services in the browser flavour: the PC's object
// (platform/pc/media_services.h) without SDL, which neither node nor a page has. The page's
// window, controller and sound device are set by its entry (page/web_canvas.cpp) through
// the display, controller and sound calls, as the PC's SDL back end sets its own.
#include <cstdlib>
#include <memory>

#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_service.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/media_services.h"
#include "platform/pc/pad/pad_service.h"

// Nothing of SDL is opened here: the object only keeps the shape the holder is declared with.
class SdlService {};

MediaServices::MediaServices()
    : sdl_(std::make_unique<SdlService>()),
      display_(std::make_unique<DisplayService>()),
      pad_(std::make_unique<PadService>()),
      iop_(std::make_unique<IopService>()) {}

// The IOP is served inline here, so ending its threads only stops the music server; the WAV
// file and the sound device close with the IOP after that, as on the PC.
MediaServices::~MediaServices() { iop_->endThreads(); }

MediaServices* media_holder::current = nullptr;

namespace {
void endMediaAtExit() { beginFreshMedia(); }
}  // namespace

MediaServices& media_holder::makeCurrent() {
    // Ended before the program's static objects are destroyed, as on the PC: the IOP's
    // outputs (the WAV file of --audio-out) are finished there.
    static const bool endsAtExit = std::atexit(endMediaAtExit) == 0;
    (void)endsAtExit;
    current = new MediaServices();
    return *current;
}

void beginFreshMedia() {
    delete media_holder::current;
    media_holder::current = nullptr;
}
