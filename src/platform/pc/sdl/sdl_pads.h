// The SDL back end's keyboard and game controllers, for the window's event loop and the
// program's start.
#pragma once

// Feeds one SDL event (an SDL_Event*) from the window's event loop.
void padHandleSdlEvent(const void* sdlEvent);
// Opens SDL's game-controller subsystem for hot-plugging (windowed runs).
void padHostStartControllers();
