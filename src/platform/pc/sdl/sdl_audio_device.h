// The SDL back end's sound device, inside: its state for one run (sdl_audio.cpp).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/pc/sdl/sdl_library.h"

// SDL's audio system and one queued output device of 16-bit little-endian frames. Callers
// (iop/iop_sound.cpp) serialise every call; the IOP's playing thread queues while the
// main thread may ask how much is queued.
class SdlAudio {
public:
    explicit SdlAudio(SdlLoader& loader) : loader_(loader) {}
    ~SdlAudio() { close(); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    bool start(std::string& why);
    bool open(int rate, int channels, std::string& why);
    bool queue(const uint8_t* bytes, uint32_t length);
    int64_t queuedBytes();
    void close();

private:
    const SdlLibrary& sdl() const { return *loader_.library(); }

    SdlLoader& loader_;
    SDL_AudioDeviceID device_ = 0;
    bool audioStarted_ = false;  // SDL's audio subsystem is up
};
