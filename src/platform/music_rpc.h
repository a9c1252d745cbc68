// The music module's remote-call interface (amigamod.irx on the IOP): its
// server id and function numbers, shared by the client and the module.
#pragma once
#include <cstdint>

constexpr uint32_t kMusicServerId = 0x0BADCA11;

constexpr int kFunctionInit = 0x10;        // 16-byte greeting; 64-byte reply
constexpr int kFunctionLoadSong = 0x20;    // IOP address of the song; 64-byte reply
constexpr int kFunctionPlay = 0x80;        // interpolation flag; 16-byte reply
constexpr int kFunctionPause = 0x90;       // no reply
constexpr int kFunctionSetVolume = 0x110;  // volume AND 0x3fff; waits, no reply
constexpr int kFunctionGetStatus = 0x210;  // 64-byte reply
constexpr int kFunctionQuit = 0x810;       // no reply
constexpr int kFunctionLogText = 0x900;    // 252 bytes of text; no reply
