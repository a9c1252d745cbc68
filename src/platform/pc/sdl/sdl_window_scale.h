// The SDL window, inside: the scaling of the shown frame into the picture's rectangle
// (sdl_picture_rect.h says where that lies).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

// Scales rows of the shown frame (shownWidth x shownHeight, 0x00BBGGRR) into window rows
// [firstRow, lastRow] of the picture rectangle, bilinear, in the surface's pixel layout.
void scaleRows(SDL_Surface* surface, const SDL_Rect& target, const std::vector<uint32_t>& shown, int shownWidth,
               int shownHeight, int firstRow, int lastRow);
