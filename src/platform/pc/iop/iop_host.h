// The PC IOP stand-in's own side: what tests observe of the service thread that
// stands in for the IOP, its memory and the music server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/iop.h"

constexpr uint32_t kIopMemorySize = 2 * 1024 * 1024;

// One bind or call that reached the IOP, in the order the IOP received them.
// Kept only after the IOP's reset for a fresh run (tests), so that a long run does not pile
// them up.
struct IopRecord {
    bool bind;  // true for a bind, false for a call
    uint32_t serverId;
    int function;               // calls only
    int mode;                   // calls only: kSifRpcModeWait or kSifRpcModeNoWait
    std::vector<uint8_t> sent;  // calls only: the bytes sent
    int64_t virtualNs;          // virtual time of the bind or call
};
std::vector<IopRecord> iopRecords();

// One SIF DMA transfer that was carried out.
struct IopDmaRecord {
    uint32_t destination;
    uint32_t size;
};
std::vector<IopDmaRecord> iopDmaRecords();

// A copy of size bytes of IOP memory at address (empty when outside it).
std::vector<uint8_t> iopReadMemory(uint32_t address, uint32_t size);

// Makes the next SifExecModuleBuffer calls answer this result (negative); 0 = work again.
void iopFailModuleBuffer(int result);

// Waits until the IOP has served every call sent so far.
void iopWaitIdle();

// Where remote calls are served. With threads (the PC's build, GANTROVA_IOP_THREADS) the
// IOP's servers and the music module's playing thread run beside the program, as on the
// console; inline, a call is served on the caller's thread before it returns and the song
// is mixed on the caller's time, as the clock advances: what a platform without threads
// does. The run's frames, log and sound are the same either way. A build without threads
// serves inline whatever is asked; the choice is made before the run's first call.
void iopServeInline(bool inlineCalls);
bool iopServesInline();

// Reads the song of these bytes ahead, on a thread of its own, while the program starts:
// the music module's load of the same bytes then takes it, with the same result as
// reading them then. The host calls it with the song the menu is known to load.
void playerPrepareSong(const uint8_t* bytes, size_t size);

// The music server's state, as its state table names them.
enum class MusicServerState {
    Absent,      // the music module has not been started on the IOP
    NotStarted,  // module running, no greeting yet (or after quit)
    IdleNoSong,
    IdleSongLoaded,
    Playing,
    Paused,
};
MusicServerState musicServerState();
bool musicPlayerThreadRunning();  // the module's playing thread
int musicServerVolume();          // the volume the server holds, 0..0x3fff

// What the sound device opened last was given (window runs): frames of the stream
// and the FNV-1a (64-bit) hash of their bytes as queued, 16-bit little-endian stereo.
struct SoundDeviceFeed {
    uint64_t frames = 0;
    uint64_t hash = 0;
};
SoundDeviceFeed soundDeviceFeed();

// The sound device of a run with a window, served by the SDL back end (sdl/sdl_audio.cpp)
// and chosen at start with soundUseDevice; headless runs have none and the music goes
// only to --audio-out. Calls come one at a time.
struct SoundDevice {
    bool (*start)(std::string& why);  // the host's audio system, on the main thread; false with why
    bool (*open)(int rate, int channels, std::string& why);  // a queued 16-bit little-endian stream
    bool (*queue)(const uint8_t* bytes, uint32_t length);    // false when the device took nothing
    int64_t (*queuedBytes)();                                // bytes not yet played; -1 without an open device
    void (*close)();                                         // the device and the audio system
};
void soundUseDevice(const SoundDevice* device);
