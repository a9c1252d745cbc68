// Decoding of the built-in JPEG pictures.
#include "app/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"
#include "platform/log.h"
#include "ui/jpeg.h"

Rgb24Image* newPictureOrStop(int width, int height) {
    Rgb24Image* picture = newRgb24Image(width, height);
    if (!picture) {
        logPrintf("fallo reservando memoria\n");
        stopProgram();
    }
    return picture;
}

Rgb24Image* decodeBuiltInPicture(const unsigned char* bytes, uint32_t size, int width, int height) {
    jpegOpenBuffer(bytes, size);
    JpegInfo info{};
    jpegQueryInfo(&info);
    Rgb24Image* picture = newPictureOrStop(width, height);
    // All black when the JPEG is not of its role's size in colour.
    if (info.width == width && info.height == height && info.bytesPerPixel == 3)
        jpegReadRowsOrBlack(picture->pixels());
    else
        std::memset(picture->pixels(), 0, static_cast<size_t>(width) * height * 3);
    jpegCloseDecoder();
    return picture;
}
