// The PC controller's own side: port 0 is the first game controller SDL sees, with
// the keyboard, or the script of --input.
#pragma once
#include <cstdint>

#include "platform/pad.h"

// Host button bits as they stand in the report's bytes 2 and 3, byte 2 high
// (1 = pressed here; the report inverts them).
constexpr uint16_t kPadL2 = 0x0001, kPadR2 = 0x0002, kPadL1 = 0x0004, kPadR1 = 0x0008;
constexpr uint16_t kPadTriangle = 0x0010, kPadCircle = 0x0020, kPadCross = 0x0040, kPadSquare = 0x0080;
constexpr uint16_t kPadSelect = 0x0100, kPadL3 = 0x0200, kPadR3 = 0x0400, kPadStart = 0x0800;
constexpr uint16_t kPadUp = 0x1000, kPadRight = 0x2000, kPadDown = 0x4000, kPadLeft = 0x8000;

// Loads the --input script; false with a message naming the bad line on failure.
bool padLoadScript(const char* path, char* error, int errorSize);
// Feeds one SDL event (an SDL_Event*) from the window's event loop.
void padHandleSdlEvent(const void* sdlEvent);
// Opens SDL's game-controller subsystem for hot-plugging (windowed runs).
void padHostStartControllers();
// Virtual time of the loaded script's last event; -1 without a script or events.
int64_t padScriptLastEventMs();
