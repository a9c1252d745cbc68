// The sheet of pages, through libpng's simplified reading and writing.
#include "tools/pages/png_sheet.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top to bottom
};

bool readRgbPng(const std::string& path, RgbPicture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // Setting the format after begin_read makes finish_read convert any PNG to 8-bit RGB, and
    // PNG_IMAGE_SIZE uses it, so it must come before the resize.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows of width*3 bytes, the layout writePngSheet copies from.
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

// Two 640-pixel pictures give a width of 640 + 8 + 640 = 1288, and the sheet is as tall as the
// tallest picture.
bool writePngSheet(const std::vector<std::string>& pictures, const std::string& sheet, std::string& error) {
    std::vector<RgbPicture> read(pictures.size());
    int width = 0, height = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (!readRgbPng(pictures[i], read[i], error)) return false;
        width += read[i].width + (i > 0 ? kSheetGap : 0);
        height = std::max(height, read[i].height);
    }
    if (width == 0 || height == 0) {
        error = "no picture for the sheet";
        return false;
    }
    // Zero-filled, so the gaps and the space under shorter pictures stay black.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3, 0);
    int left = 0;
    for (const RgbPicture& picture : read) {
        // Each row of a picture lands whole at column `left` of the same sheet row.
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(&rgb[(static_cast<size_t>(y) * width + left) * 3],
                        &picture.rgb[static_cast<size_t>(y) * picture.width * 3],
                        static_cast<size_t>(picture.width) * 3);
        // With 640-pixel pictures, the second starts at 648 and the third at 1296.
        left += picture.width + kSheetGap;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Stride 0 again: the sheet's rows are packed at width*3 bytes.
    if (!png_image_write_to_file(&image, sheet.c_str(), 0, rgb.data(), 0, nullptr)) {
        error = sheet + ": " + image.message;
        return false;
    }
    return true;
}
