// The SDL back end of one run: the library handle, the window, the sound device and the
// keyboard and game controllers. Each is opened when first needed.
#pragma once
#include "platform/pc/sdl/sdl_audio_device.h"
#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/sdl/sdl_pads_device.h"
#include "platform/pc/sdl/sdl_window.h"

class SdlService {
public:
    SdlService() : audio_(loader_), pads_(loader_), window_(loader_) {}
    SdlService(const SdlService&) = delete;
    SdlService& operator=(const SdlService&) = delete;

    SdlLoader& loader() { return loader_; }
    SdlAudio& audio() { return audio_; }
    SdlPads& pads() { return pads_; }
    SdlWindow& window() { return window_; }

private:
    // Destroyed in the reverse of this order: the window first (its idle wait goes), then
    // the controllers and the sound device, each quitting its SDL subsystem; the functions
    // they call stay resolved to the end.
    SdlLoader loader_;
    SdlAudio audio_;
    SdlPads pads_;
    SdlWindow window_;
};
