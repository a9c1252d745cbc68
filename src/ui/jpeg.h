// Picture decoding: a thin layer over libjpeg that decodes one JPEG held in
// memory at a time into packed rows (R, G, B per pixel, or one byte for grey).
#pragma once
#include <cstdint>

struct JpegInfo {
    int32_t width;          // output width in pixels
    int32_t height;         // output height in pixels
    int32_t bytesPerPixel;  // output components: 3 colour, 1 greyscale
};

int jpegOpenBuffer(const unsigned char* data, uint32_t size);  // 0, or -1 after a warning
void jpegQueryInfo(JpegInfo* info);
int jpegReadRows(unsigned char* destination);  // 0, or -1 after a warning since the open
// jpegReadRows, and the rows the picture's data does not hold (a cut-off file) black
// rather than whatever the destination held: what the menu shows of a picture.
int jpegReadRowsOrBlack(unsigned char* destination);
void jpegCloseDecoder();

// ---- Host side (tools) ----------------------------------------------------------------
// Facts about the picture opened last that JpegInfo leaves out, for the disc checker;
// they stay valid after a failed read and after the close.
struct JpegDetails {
    bool progressive;  // coded in several scans: decoded whole before its first row
    int32_t rowsRead;  // rows jpegReadRows delivered
};
void jpegQueryDetails(JpegDetails* out);
