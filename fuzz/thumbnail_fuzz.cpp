// Picture decoding as the menu does it for a thumbnail: open the file's bytes, check
// the size, read the rows of a colour or greyscale picture into a buffer of exactly
// a colour thumbnail's room, close. Pictures of other sizes are read too (the
// built-in pictures may be any size) into a buffer of exactly their size, as long as
// they stay small enough to hold.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "ui/jpeg.h"

static constexpr int kThumbnailWidth = 130;
static constexpr int kThumbnailHeight = 155;
static constexpr size_t kLargestRead = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzResetHost();
    int opened = jpegOpenBuffer(data, static_cast<uint32_t>(size));
    JpegInfo info{-1, -1, -1};
    jpegQueryInfo(&info);
    if (opened == 0 && (info.width <= 0 || info.height <= 0))
        fuzzFail("an opened picture of %d x %d", info.width, info.height);
    if (info.width != 0 && info.bytesPerPixel != 1 && info.bytesPerPixel != 3 && info.bytesPerPixel != 4)
        fuzzFail("%d bytes a pixel", info.bytesPerPixel);
    size_t bytes = static_cast<size_t>(info.width > 0 ? info.width : 0) *
                   static_cast<size_t>(info.height > 0 ? info.height : 0) *
                   static_cast<size_t>(info.bytesPerPixel > 0 ? info.bytesPerPixel : 0);
    bool thumbnail = info.width == kThumbnailWidth && info.height == kThumbnailHeight;
    if (thumbnail) {
        // The menu's room for a thumbnail; wider rows (CMYK) are not read into it.
        bytes = info.bytesPerPixel <= 3 ? size_t{kThumbnailWidth} * kThumbnailHeight * 3 : 0;
    }
    if (bytes > 0 && (thumbnail || bytes <= kLargestRead)) {
        auto* picture = static_cast<unsigned char*>(malloc(bytes));
        memset(picture, 0, bytes);
        jpegReadRows(picture);
        free(picture);
    }
    jpegCloseDecoder();
    // Closed: nothing is left to read.
    jpegQueryInfo(&info);
    unsigned char row[4];
    if (info.width != 0 || jpegReadRows(row) != -1) fuzzFail("the picture is still open after closing");
    return 0;
}
