// The picture's place in the window: the largest rectangle of the asked shape that fits,
// centred, so that the bars on either side (or above and below) are of equal width.
#include "platform/pc/sdl/sdl_picture_rect.h"

#include <cstdint>

// A television shows the console's picture 4:3, whatever the frame buffer's own size
// (512 x 448 and 512 x 512 alike).
static constexpr int kTvWidth = 4;
static constexpr int kTvHeight = 3;

SDL_Rect pictureRect(int windowWidth, int windowHeight, int frameWidth, int frameHeight, PictureAspect aspect) {
    if (windowWidth <= 0 || windowHeight <= 0) return SDL_Rect{0, 0, 0, 0};
    if (aspect == PictureAspect::kStretch || frameWidth <= 0 || frameHeight <= 0)
        return SDL_Rect{0, 0, windowWidth, windowHeight};
    int64_t shapeWidth = aspect == PictureAspect::kTv ? kTvWidth : frameWidth;
    int64_t shapeHeight = aspect == PictureAspect::kTv ? kTvHeight : frameHeight;
    SDL_Rect target;
    if (windowWidth * shapeHeight > windowHeight * shapeWidth) {
        target.h = windowHeight;
        target.w = static_cast<int>(windowHeight * shapeWidth / shapeHeight);
    } else {
        target.w = windowWidth;
        target.h = static_cast<int>(windowWidth * shapeHeight / shapeWidth);
    }
    target.x = (windowWidth - target.w) / 2;
    target.y = (windowHeight - target.h) / 2;
    return target;
}
