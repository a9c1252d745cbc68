// Decoding of the built-in JPEG pictures.
#include "app/pictures.h"

#include <cstdlib>

#include "app/startup.h"
#include "platform/log.h"
#include "ui/jpeg.h"

Rgb24Image* decodeBuiltInPicture(const unsigned char* bytes, uint32_t size) {
    jpegOpenBuffer(bytes, size);
    JpegInfo info{};
    jpegQueryInfo(&info);
    size_t pictureSize = static_cast<size_t>(info.width) * info.height * info.bytesPerPixel;
    auto* picture = static_cast<Rgb24Image*>(std::malloc(pictureSize ? pictureSize : 1));
    if (!picture) {
        logPrintf("fallo reservando memoria\n");
        stopProgram();
    }
    jpegReadRows(picture);
    jpegCloseDecoder();
    return picture;
}
