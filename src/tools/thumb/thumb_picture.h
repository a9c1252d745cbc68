// Pictures for gantrova thumb: reading JPEG and PNG files, scaling to cover a size,
// and writing the baseline JPEG the menu decodes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Packed 8-bit sRGB, 3 bytes a pixel, rows top to bottom.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The largest picture read: one declaring more pixels is refused from its header, before
// any of its picture data is decoded, rather than taking gigabytes.
constexpr int64_t kMaxPicturePixels = 64LL * 1000 * 1000;
// The largest picture file read.
constexpr int64_t kMaxPictureFileBytes = 256LL << 20;
// The most memory libjpeg may take for one picture: a progressive picture keeps every
// coefficient, 2 bytes a sample, up to four full-size components (8 bytes a pixel).
constexpr int64_t kMaxJpegDecoderBytes = kMaxPicturePixels * 8 + (64LL << 20);

// Reads a JPEG (greyscale, YCbCr/RGB or CMYK/YCCK, baseline or progressive) or a PNG
// (any type; transparency composited on black) from a regular file of at most
// kMaxPictureFileBytes. False with `error` set otherwise.
bool readPicture(const std::string& path, RgbPicture& picture, std::string& error);

// The picture scaled so that it covers width x height and cut to it around its centre.
// Shrinking averages the covered area in linear light; enlarging interpolates bilinearly.
RgbPicture coverScaled(const RgbPicture& source, int width, int height);

// The JPEG quality thumbnails are written with.
constexpr int kThumbQuality = 92;

// Writes a baseline (SOF0) three-component JPEG. False with `error` set otherwise.
bool writeBaselineJpeg(const RgbPicture& picture, const std::string& path, int quality, std::string& error);
