// The SDL window, inside: the 4:3 picture in the window and the scaling of the shown frame
// into it (sdl_window_scale.cpp).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

// The largest 4:3 rectangle that fits the window, centred.
SDL_Rect pictureRect(int outputWidth, int outputHeight);
// Scales rows of the shown frame (shownWidth x shownHeight, 0x00BBGGRR) into window rows
// [firstRow, lastRow] of the picture rectangle, bilinear, in the surface's pixel layout.
void scaleRows(SDL_Surface* surface, const SDL_Rect& target, const std::vector<uint32_t>& shown, int shownWidth,
               int shownHeight, int firstRow, int lastRow);
