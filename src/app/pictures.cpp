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
    // Black where nothing is decoded: the whole picture when the JPEG is not of its
    // role's size in colour, else the rows a cut-off JPEG does not hold.
    size_t rowSize = static_cast<size_t>(width) * 3;
    size_t rowsRead = 0;
    if (info.width == width && info.height == height && info.bytesPerPixel == 3) {
        jpegReadRows(picture->pixels());
        JpegDetails details{};
        jpegQueryDetails(&details);
        rowsRead = static_cast<size_t>(std::clamp(details.rowsRead, 0, height));
    }
    std::memset(picture->pixels() + rowsRead * rowSize, 0, (height - rowsRead) * rowSize);
    jpegCloseDecoder();
    return picture;
}
