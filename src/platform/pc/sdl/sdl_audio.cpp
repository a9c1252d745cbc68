// The SDL back end's sound device: SDL's audio system and one queued output device of
// 16-bit little-endian frames.
#include "platform/pc/sdl/sdl_audio.h"
#include "platform/pc/sdl/sdl_audio_device.h"

#include "platform/pc/iop/iop_host.h"
#include "platform/pc/media_services.h"
#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/sdl/sdl_service.h"

static constexpr Uint16 kDeviceBufferFrames = 4096;

bool SdlAudio::start(std::string& why) {
    if (audioStarted_) return true;
    if (!loader_.library()) {
        why = loader_.loadError();
        return false;
    }
    // The host's sound libraries (ALSA among them) complain on standard error when
    // there is no sound card; the run says so in one line of its own. Nothing else
    // writes there meanwhile: the main thread is at start-up or waits for the play call.
    int saved = silenceStandardError();
    audioStarted_ = sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    restoreStandardError(saved);
    if (!audioStarted_) why = sdl().SDL_GetError();
    return audioStarted_;
}

bool SdlAudio::open(int rate, int channels, std::string& why) {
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
    device_ = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    restoreStandardError(saved);
    if (!device_) {
        why = sdl().SDL_GetError();
        // No device will be opened again in this run; SDL's watch for new ones would
        // wake ten times a second for nothing.
        sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioStarted_ = false;
        return false;
    }
    sdl().SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SdlAudio::queue(const uint8_t* bytes, uint32_t length) {
    return device_ && sdl().SDL_QueueAudio(device_, bytes, length) == 0;
}

int64_t SdlAudio::queuedBytes() { return device_ ? sdl().SDL_GetQueuedAudioSize(device_) : -1; }

void SdlAudio::close() {
    if (device_) sdl().SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audioStarted_) sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted_ = false;
}

namespace {

SdlAudio& audio() { return mediaServices().sdl().audio(); }

bool start(std::string& why) { return audio().start(why); }
bool open(int rate, int channels, std::string& why) { return audio().open(rate, channels, why); }
bool queue(const uint8_t* bytes, uint32_t length) { return audio().queue(bytes, length); }
int64_t queuedBytes() { return audio().queuedBytes(); }
void close() { audio().close(); }

constexpr SoundDevice kSdlSound{start, open, queue, queuedBytes, close};

}  // namespace

const SoundDevice* sdlSoundDevice() { return &kSdlSound; }
