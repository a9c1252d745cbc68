// Decoding of the built-in JPEG pictures.
#include "app/pictures.h"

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
    // Black where nothing is decoded: the whole picture when it is not its role's, the
    // rows a cut-off JPEG does not hold.
    std::memset(picture->pixels(), 0, static_cast<size_t>(width) * height * 3);
    if (info.width == width && info.height == height && info.bytesPerPixel == 3) jpegReadRows(picture->pixels());
    jpegCloseDecoder();
    return picture;
}
