// The SDL back end's keyboard and game controllers, for the window's event loop and the
// program's start.
#pragma once
#include <string>

#include "platform/pad.h"

// Feeds one SDL event (an SDL_Event*) from the window's event loop.
void padHandleSdlEvent(const void* sdlEvent);
// Opens SDL's game-controller subsystem for hot-plugging (windowed runs).
void padHostStartControllers();
// Without a window (the guard of a started program): the buttons the first game controller
// holds now, read whichever window has the focus. Opens the controllers on the first call; 0
// when there is none, or SDL cannot be opened.
ButtonMask padHostControllerButtonsInBackground();
// Whether SDL knows a key by this name (SDL_GetKeyFromName), or a game-controller button or
// trigger (SDL_GameControllerGetButtonFromString, ...AxisFromString); false with why when not.
// Open SDL when they are first asked.
bool padHostKnowsKeyName(const std::string& name, std::string& why);
bool padHostKnowsControllerName(const std::string& name, std::string& why);
