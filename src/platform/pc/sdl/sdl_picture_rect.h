// Where the console's picture sits in the window: its shape as the run asked for it
// (--aspect), as large as the window allows, centred, with black bars around it.
#pragma once
#include <SDL.h>

#include "platform/pc/run/run.h"

// The picture's rectangle in a window of windowWidth x windowHeight pixels showing a
// frame buffer of frameWidth x frameHeight pixels. A television shows every frame
// buffer as a 4:3 picture (kTv); kSquare keeps the frame buffer's pixels square;
// kStretch covers the whole window.
SDL_Rect pictureRect(int windowWidth, int windowHeight, int frameWidth, int frameHeight, PictureAspect aspect);
