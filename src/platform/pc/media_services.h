// The run's media back ends in one object: the drawing kit, the controller, the IOP
// stand-in with its music player, the display and the SDL back end. A fresh run is a new
// object (tests make one per case); nothing of theirs outlives it.
#pragma once
#include <memory>

#include "platform/pc/gfx/gfx_service.h"

struct PadService;
class IopService;
class DisplayService;
class SdlService;

class MediaServices {
public:
    // Starts nothing: each service opens what it needs (a window, a thread, a device)
    // when it is first asked to.
    MediaServices();
    // Ends the IOP's threads, closes the window, the sound device and the controllers.
    ~MediaServices();
    MediaServices(const MediaServices&) = delete;
    MediaServices& operator=(const MediaServices&) = delete;

    GfxService& gfx() { return gfx_; }
    PadService& pad() { return *pad_; }
    IopService& iop() { return *iop_; }
    DisplayService& display() { return *display_; }
    SdlService& sdl() { return *sdl_; }

private:
    // Destroyed in the reverse of this order, once the IOP's threads are joined (the
    // destructor's first step, while every service is whole: the threads reach the sound
    // device and the player through mediaServices()). The IOP goes first, as its outputs
    // write into the SDL sound device; the controller and the drawing kit point at the SDL
    // pads and at the display's frame sink; the display at the SDL window; SDL (window,
    // sound device, controllers, in that order) ends last.
    std::unique_ptr<SdlService> sdl_;
    std::unique_ptr<DisplayService> display_;
    // Held whole, not behind a pointer of its own: a point finds the kit with one load less.
    GfxService gfx_;
    std::unique_ptr<PadService> pad_;
    std::unique_ptr<IopService> iop_;
};

namespace media_holder {
// The current object, or null before its first use (media_services.cpp).
extern MediaServices* current;
MediaServices& makeCurrent();
}  // namespace media_holder

// The current run's media services, made on first use. Inline: the drawing kit is found
// through it for every point, a few hundred million times a second.
inline MediaServices& mediaServices() {
    return media_holder::current ? *media_holder::current : media_holder::makeCurrent();
}
// Ends the current object (threads joined, window and devices closed); the next use makes
// a fresh one: a new run.
void beginFreshMedia();
