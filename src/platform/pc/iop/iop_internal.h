// Shared between the files of the IOP stand-in only: the server table, IOP memory,
// the music server, the song player and the sound output. Nothing outside
// src/platform/pc/iop/ includes this.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/music_rpc.h"

// ---- Service thread and memory (iop.cpp) ------------------------------------------
// A server answers one call: the bytes sent, the virtual time of the call; it returns
// the reply bytes (empty for none). It runs on the service thread.
using IopServeFunction = std::vector<uint8_t> (*)(int function, const std::vector<uint8_t>& sent, int64_t virtualNs);
void iopRegisterServer(uint32_t serverId, IopServeFunction serve);
void iopUnregisterServer(uint32_t serverId);

uint8_t* iopMemory();  // kIopMemorySize bytes
// Size of the heap block that starts at address; 0 when no block starts there.
uint32_t iopHeapBlockSize(uint32_t address);
// Virtual time of the oldest call that the service thread has not finished serving;
// INT64_MAX when there is none. The player never renders past it, so that a call
// that does not wait still takes effect at the moment it was made.
int64_t iopOldestPendingNs();

// Little-endian words of the wire format.
uint32_t iopReadWord(const std::vector<uint8_t>& bytes, size_t index);  // 0 past the end
void iopWriteWord(std::vector<uint8_t>& bytes, size_t index, uint32_t value);

// ---- Music server (iop_music.cpp) ------------------------------------------------------
void musicServerLoad();  // the module image was started: the server is there, not started
// Stops the song and the playing thread, closes the sound outputs: the server is absent again.
void musicServerReset();

// ---- Song player and PCM stream (iop_player.cpp) ----------------------------------------
// The stream runs at 48 kHz, stereo, 16-bit; frame n belongs to virtual time n / 48000 s.
constexpr int kStreamRate = 48000;
constexpr int kFullVolume = 0x3fff;

// Each call first renders the stream up to its virtual time with the settings before it.
bool playerLoadSong(const uint8_t* bytes, size_t size);  // false: not a module the player reads
void playerStart(int64_t virtualNs, bool interpolate, int volume);
void playerPause(int64_t virtualNs);
void playerResume(int64_t virtualNs, int volume);
void playerSetVolume(int64_t virtualNs, int volume);
void playerStop(int64_t virtualNs);  // silence; the song is dropped
struct PlayerStatus {
    int order = 0;
    int row = 0;
    int channels = 0;
    int tempo = 0;
};
PlayerStatus playerStatus(int64_t virtualNs);
// Renders up to virtualNs (never past a call still being served) and, in a window,
// keeps the sound device fed. The playing thread calls it.
void playerCatchUp(int64_t virtualNs);
// How long after a catch-up the next one is due, given the frames the sound device
// still holds (-1 without one): when the device's queue will have run down to its low
// mark, never sooner than 20 ms.
std::chrono::nanoseconds playerNextCatchUpIn(int64_t queuedFrames);
void playerOpenOutput();  // once the module is started: the WAV file and the end-of-run hook
void playerReset();       // drops the song, closes the WAV file and the sound device

// ---- Sound output (iop_sound.cpp) --------------------------------------------------------
bool soundOpenWav(const char* path);                   // false when the file cannot be written
void soundWrite(const int16_t* frames, size_t count);  // interleaved stereo, to every sink
void soundCloseWav();                                  // writes the header's sizes
void soundStartAudio();                                // window runs, on the main thread: the host's audio system
void soundOpenDevice();             // when playing starts: once; no device = silent, one line on stderr
int64_t soundDeviceQueuedFrames();  // -1 when there is no device
void soundCloseDevice();
