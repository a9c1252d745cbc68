// The SDL back end's sound device: SDL's audio system and one queued output device of
// 16-bit little-endian frames. Callers (iop/iop_sound.cpp) serialise every call.
#include "platform/pc/sdl/sdl_audio.h"

#include "platform/pc/iop/iop_host.h"
#include "platform/pc/sdl/sdl_library.h"

namespace {

constexpr Uint16 kDeviceBufferFrames = 4096;

SDL_AudioDeviceID device = 0;
bool audioStarted = false;  // SDL's audio subsystem is up

bool start(std::string& why) {
    if (audioStarted) return true;
    if (!sdlLibrary()) {
        why = sdlLoadError();
        return false;
    }
    // The host's sound libraries (ALSA among them) complain on standard error when
    // there is no sound card; the run says so in one line of its own. Nothing else
    // writes there meanwhile: the main thread is at start-up or waits for the play call.
    int saved = silenceStandardError();
    audioStarted = sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    restoreStandardError(saved);
    if (!audioStarted) why = sdl().SDL_GetError();
    return audioStarted;
}

bool open(int rate, int channels, std::string& why) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    // SDL's audio thread wakes once for each buffer it plays: 4,096 frames (85 ms at
    // 48 kHz) wake it 12 times a second where 1,024 woke it 47 times, and a menu's music
    // may start and change that much later.
    want.samples = kDeviceBufferFrames;
    SDL_AudioSpec have{};
    int saved = silenceStandardError();
    device = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    restoreStandardError(saved);
    if (!device) {
        why = sdl().SDL_GetError();
        // No device will be opened again in this run; SDL's watch for new ones would
        // wake ten times a second for nothing.
        sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioStarted = false;
        return false;
    }
    sdl().SDL_PauseAudioDevice(device, 0);
    return true;
}

bool queue(const uint8_t* bytes, uint32_t length) { return device && sdl().SDL_QueueAudio(device, bytes, length) == 0; }

int64_t queuedBytes() { return device ? sdl().SDL_GetQueuedAudioSize(device) : -1; }

void close() {
    if (device) sdl().SDL_CloseAudioDevice(device);
    device = 0;
    if (audioStarted) sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted = false;
}

constexpr SoundDevice kSdlSound{start, open, queue, queuedBytes, close};

}  // namespace

const SoundDevice* sdlSoundDevice() { return &kSdlSound; }
