// The bilinear scaling of the frame buffer's rows into the window's picture rectangle.
#include "platform/pc/sdl/sdl_window_scale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Blends two 0x00BBGGRR pixels with weight w/256 of b, two channels at a time.
static inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t redBlue = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8;
    uint32_t green = ((a & 0x00FF00) * (256 - w) + (b & 0x00FF00) * w) >> 8;
    return (redBlue & 0xFF00FF) | (green & 0x00FF00);
}

// Scales the shown frame's rows into window rows [firstRow, lastRow] of the picture
// rectangle, bilinear, in the surface's own 32-bit pixel layout.
void WindowScaler::scaleRows(SDL_Surface* surface, const SDL_Rect& target, const std::vector<uint32_t>& shown,
                             int shownWidth, int shownHeight, int firstRow, int lastRow) {
    const SDL_PixelFormat* format = surface->format;
    if (columnsFor_ != target.w || columnsFrom_ != shownWidth) {
        columnsFor_ = target.w;
        columnsFrom_ = shownWidth;
        sourceColumn_.resize(target.w);
        columnWeight_.resize(target.w);
        for (int x = 0; x < target.w; ++x) {
            int fixed = static_cast<int>(((2 * x + 1) * static_cast<int64_t>(shownWidth) * 256) / (2 * target.w)) - 128;
            fixed = std::clamp(fixed, 0, (shownWidth - 1) * 256);
            sourceColumn_[x] = fixed >> 8;
            columnWeight_[x] = sourceColumn_[x] + 1 < shownWidth ? fixed & 0xFF : 0;
        }
    }
    // The frame row each window row samples from, with the weight of the row below it.
    auto sourceRowOf = [&](int y, uint32_t& rowWeight) {
        int fixed = static_cast<int>(((2 * y + 1) * static_cast<int64_t>(shownHeight) * 256) / (2 * target.h)) - 128;
        fixed = std::clamp(fixed, 0, (shownHeight - 1) * 256);
        int sourceRow = fixed >> 8;
        rowWeight = sourceRow + 1 < shownHeight ? fixed & 0xFF : 0;
        return sourceRow;
    };
    // Each frame row the window rows sample, scaled across_ once (not once per window row
    // that samples it); the window rows are then blends of two of these.
    uint32_t weight;
    const int firstSource = sourceRowOf(firstRow, weight);
    int lastSource = sourceRowOf(lastRow, weight);
    if (weight) ++lastSource;
    across_.resize(static_cast<size_t>(lastSource - firstSource + 1) * target.w);
    for (int row = firstSource; row <= lastSource; ++row) {
        const uint32_t* source = shown.data() + static_cast<size_t>(row) * shownWidth;
        uint32_t* scaled = across_.data() + static_cast<size_t>(row - firstSource) * target.w;
        for (int x = 0; x < target.w; ++x) {
            int column = sourceColumn_[x];
            int next = columnWeight_[x] ? column + 1 : column;
            scaled[x] = blend(source[column], source[next], columnWeight_[x]);
        }
    }
    const int redShift = format->Rshift, greenShift = format->Gshift, blueShift = format->Bshift;
    for (int y = firstRow; y <= lastRow; ++y) {
        uint32_t rowWeight;
        const int sourceRow = sourceRowOf(y, rowWeight);
        const uint32_t* upper = across_.data() + static_cast<size_t>(sourceRow - firstSource) * target.w;
        const uint32_t* lower = rowWeight ? upper + target.w : upper;
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                (target.y + y) * surface->pitch) +
                    target.x;
        for (int x = 0; x < target.w; ++x) {
            uint32_t pixel = blend(upper[x], lower[x], rowWeight);
            out[x] = (pixel & 0xFF) << redShift | ((pixel >> 8) & 0xFF) << greenShift |
                     ((pixel >> 16) & 0xFF) << blueShift;
        }
    }
}
