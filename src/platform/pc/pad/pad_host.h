// The PC controller's own side: port 0 is the first game controller SDL sees, with
// the keyboard, or the script of --input.
#pragma once
#include <cstdint>

#include "platform/pad.h"

// Loads the --input script; false with a message naming the bad line on failure.
bool padLoadScript(const char* path, char* error, int errorSize);
// Feeds one SDL event (an SDL_Event*) from the window's event loop.
void padHandleSdlEvent(const void* sdlEvent);
// Opens SDL's game-controller subsystem for hot-plugging (windowed runs).
void padHostStartControllers();
// Forgets script, keys and state (tests).
void padResetForTests();
// Virtual time of the loaded script's last event; -1 without a script or events.
int64_t padScriptLastEventMs();
