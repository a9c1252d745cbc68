// The SDL window, inside: the scaling of the shown frame into the picture's rectangle
// (sdl_picture_rect.h says where that lies).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

class WindowScaler {
public:
    // Scales rows of the shown frame (shownWidth x shownHeight, 0x00BBGGRR) into window rows
    // [firstRow, lastRow] of the picture rectangle, bilinear, in the surface's pixel layout.
    void scaleRows(SDL_Surface* surface, const SDL_Rect& target, const std::vector<uint32_t>& shown, int shownWidth,
                   int shownHeight, int firstRow, int lastRow);

private:
    // Each window column's source column and weight, kept while the sizes stay.
    std::vector<int> sourceColumn_;
    std::vector<uint32_t> columnWeight_;
    int columnsFor_ = -1, columnsFrom_ = -1;
    // The frame rows a call samples, each scaled across once.
    std::vector<uint32_t> across_;
};
