// Background music: the main processor's side of the music module on the IOP.
// Start-up calls musicInit, musicLoadSong and musicPlay; input handling changes the
// volume; the shutdown silences the music and quits. No caller tests a result.
#pragma once
#include <cstdint>

#include "platform/iop.h"
#include "state/gantrova_state.h"

// What function 0x210 reports about the song.
struct MusicStatus {
    int32_t order;     // order position
    int32_t row;       // row in its pattern
    int32_t channels;  // channel count
    int32_t tempo;     // beats per minute
};

constexpr int32_t kMusicVolumeMask = 0x3fff;  // 0 silent .. 0x3fff full
constexpr int32_t kMusicNoSong = 0x10;        // musicPlay's answer when no song is loaded

// Binds the music server and, unless skipGreeting, greets it. 0, or -1 when the
// server is not there; once bound, later calls return 0 at once.
int musicInit(int skipGreeting);
// Copies the song into a fresh IOP heap block (freeing the one before) and hands it
// to the module. The module's answer (0), or -1 when the heap service or the music
// server is not there, the heap has no room, or the copy fails.
int musicLoadSong(const void* song, uint32_t size);
// Starts (or resumes) the song, with linear interpolation when interpolate is not 0.
// 0, kMusicNoSong when no song is loaded, -1 when the server is not there.
int musicPlay(int interpolate);
int musicPause();                         // silent until the next musicPlay; does not wait
int musicSetVolume(int32_t volume);       // sends volume AND 0x3fff; 0 (-1: no server)
int musicGetStatus(MusicStatus* status);  // reply word 0 (0), -1 when the server is not there
int musicLogText(const char* text);       // at most 251 characters, written to the IOP's log
int musicQuit();                          // stops the song and the module; does not wait
