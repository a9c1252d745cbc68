// The holder of the run's media services: the one place their object lives.
#include "platform/pc/media_services.h"

#include <cstdlib>

#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_service.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/pad/pad_service.h"
#include "platform/pc/sdl/sdl_service.h"

MediaServices::MediaServices()
    : sdl_(std::make_unique<SdlService>()),
      display_(std::make_unique<DisplayService>()),
      pad_(std::make_unique<PadService>()),
      iop_(std::make_unique<IopService>()) {}

MediaServices::~MediaServices() { iop_->endThreads(); }

// A raw pointer rather than a unique_ptr: while the object ends, the threads it joins may
// still reach the services through mediaServices(), which must find this object, not make
// another (a unique_ptr's reset clears itself before the delete). Threads read it only
// between its write at the object's making and its clearing after their join.
MediaServices* media_holder::current = nullptr;

namespace {
void endMediaAtExit() { beginFreshMedia(); }
}  // namespace

MediaServices& media_holder::makeCurrent() {
    // Threads must be gone before the program's static objects are destroyed.
    static const bool endsAtExit = std::atexit(endMediaAtExit) == 0;
    (void)endsAtExit;
    current = new MediaServices();
    return *current;
}

void beginFreshMedia() {
    delete media_holder::current;
    media_holder::current = nullptr;
}
