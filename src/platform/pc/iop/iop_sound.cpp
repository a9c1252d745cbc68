// Where the music stream goes: a WAV file (--audio-out) and, in a window, the
// host's sound device. A host without a sound device plays nothing and says so once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/pc/iop/iop_host.h"
#include "platform/pc/iop/iop_internal.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/run/run.h"

static IopService::Sound& out() { return iopService().sound; }

static constexpr int kChannels = 2;
static constexpr int kBytesPerSample = 2;
static constexpr uint32_t kWavHeaderBytes = 44;
static constexpr uint64_t kWavMaxData = 0xFFFFFFFFull - kWavHeaderBytes;

// FNV-1a, 64 bits.
static constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
static constexpr uint64_t kFnvPrime = 0x100000001b3ull;

static void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// RIFF header of 16-bit PCM, stereo, 48 kHz; the sizes are filled in at the end.
static void writeWavHeader(std::FILE* wav, uint64_t dataBytes) {
    uint32_t data = static_cast<uint32_t>(std::min(dataBytes, kWavMaxData));
    uint8_t header[kWavHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    putLe(header + 4, 36 + data, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);  // fmt chunk size
    putLe(header + 20, 1, 2);   // PCM
    putLe(header + 22, kChannels, 2);
    putLe(header + 24, kStreamRate, 4);
    putLe(header + 28, kStreamRate * kChannels * kBytesPerSample, 4);  // bytes a second
    putLe(header + 32, kChannels * kBytesPerSample, 2);                // bytes a frame
    putLe(header + 34, 8 * kBytesPerSample, 2);                        // bits a sample
    std::memcpy(header + 36, "data", 4);
    putLe(header + 40, data, 4);
    std::fseek(wav, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, wav);
    std::fseek(wav, 0, SEEK_END);
}

// Opens a WAV this module wrote in an earlier run of the session, at its end, so that the
// session's sound goes on in one file; null when it is not such a file.
static FILE* continueWav(const char* path) {
    FILE* file = std::fopen(path, "r+b");
    if (!file) return nullptr;
    uint8_t header[kWavHeaderBytes];
    bool ours = std::fread(header, 1, sizeof header, file) == sizeof header && std::memcmp(header, "RIFF", 4) == 0 &&
                std::memcmp(header + 8, "WAVEfmt ", 8) == 0 && std::memcmp(header + 36, "data", 4) == 0 &&
                std::fseek(file, 0, SEEK_END) == 0;
    long size = ours ? std::ftell(file) : -1;
    if (size < static_cast<long>(kWavHeaderBytes)) {
        std::fclose(file);
        return nullptr;
    }
    // Whole frames only: a run cut short never leaves half a frame behind.
    out().wavDataBytes = static_cast<uint64_t>(size) - kWavHeaderBytes;
    out().wavDataBytes -= out().wavDataBytes % (kChannels * kBytesPerSample);
    std::fseek(file, static_cast<long>(kWavHeaderBytes + out().wavDataBytes), SEEK_SET);
    return file;
}

bool soundOpenWav(const char* path) {
    std::lock_guard<std::mutex> lock(out().mutex);
    if (out().wav) std::fclose(out().wav);
    out().wavDataBytes = 0;
    out().wav = hostOptions().audioOutContinue ? continueWav(path) : nullptr;
    if (out().wav) return true;
    out().wav = std::fopen(path, "wb");
    if (!out().wav) {
        std::fprintf(stderr, "gantrova: cannot write the audio file %s\n", path);
        return false;
    }
    writeWavHeader(out().wav, 0);
    return true;
}

void soundWrite(const int16_t* frames, size_t count) {
    std::lock_guard<std::mutex> lock(out().mutex);
    if (!out().wav && !out().deviceOpen) return;
    uint8_t bytes[4096 * kChannels * kBytesPerSample];
    while (count > 0) {
        size_t n = std::min<size_t>(count, 4096);
        for (size_t i = 0; i < n * kChannels; ++i) putLe(bytes + i * 2, static_cast<uint16_t>(frames[i]), 2);
        size_t length = n * kChannels * kBytesPerSample;
        if (out().wav) {
            std::fwrite(bytes, 1, length, out().wav);
            out().wavDataBytes += length;
        }
        if (out().deviceOpen && out().device->queue(bytes, static_cast<uint32_t>(length))) {
            out().deviceFeed.frames += n;
            for (size_t i = 0; i < length; ++i) out().deviceFeed.hash = (out().deviceFeed.hash ^ bytes[i]) * kFnvPrime;
        }
        frames += n * kChannels;
        count -= n;
    }
}

void soundCloseWavOf(IopService::Sound& sound) {
    std::lock_guard<std::mutex> lock(sound.mutex);
    if (!sound.wav) return;
    writeWavHeader(sound.wav, sound.wavDataBytes);
    std::fclose(sound.wav);
    sound.wav = nullptr;
}

void soundCloseWav() { soundCloseWavOf(out()); }

// Callers hold soundMutex.
// A --return session says it once, in its first run without one.
static void reportNoDevice(const char* reason) {
    if (out().noDeviceReported || hostOptions().noSoundDeviceSaid) return;
    std::fprintf(stderr, "gantrova: no sound device (%s): the music is silent\n", reason);
    out().noDeviceReported = true;
    hostNoticeHandOff(HostHandOff::kNoSoundDevice);
}

void soundUseDevice(const SoundDevice* device) {
    std::lock_guard<std::mutex> lock(out().mutex);
    out().device = device;
}

void soundStartAudio() {
    std::lock_guard<std::mutex> lock(out().mutex);
    if (out().audioStarted || !out().device) return;
    std::string why;
    out().audioStarted = out().device->start(why);
    if (!out().audioStarted) reportNoDevice(why.c_str());
}

void soundOpenDevice() {
    std::lock_guard<std::mutex> lock(out().mutex);
    if (out().deviceTried || !out().audioStarted) return;
    out().deviceTried = true;
    std::string why;
    if (!out().device->open(kStreamRate, kChannels, why)) {
        reportNoDevice(why.c_str());
        out().audioStarted = false;
        return;
    }
    out().deviceOpen = true;
    out().deviceFeed = SoundDeviceFeed{0, kFnvOffsetBasis};
}

SoundDeviceFeed soundDeviceFeed() {
    std::lock_guard<std::mutex> lock(out().mutex);
    return out().deviceFeed;
}

int64_t soundDeviceQueuedFrames() {
    std::lock_guard<std::mutex> lock(out().mutex);
    if (!out().deviceOpen) return -1;
    return out().device->queuedBytes() / (kChannels * kBytesPerSample);
}

void soundCloseDevice() {
    std::lock_guard<std::mutex> lock(out().mutex);
    if (out().device && (out().deviceOpen || out().audioStarted)) out().device->close();
    out().deviceOpen = false;
    out().deviceTried = false;
    out().audioStarted = false;
    // Closed at the end of a run: the next run in this process says it for itself.
    out().noDeviceReported = false;
}
