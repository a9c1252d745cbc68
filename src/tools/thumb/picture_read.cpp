// Reading pictures for gantrova thumb: JPEG through libjpeg, PNG through libpng's
// simplified reader, both to packed sRGB.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/thumb/thumb_picture.h"

// libjpeg's header takes FILE and size_t as given.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = "";
};

void jpegFailed(j_common_ptr info) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg goes on past the end of a cut-off file with grey rows; such a file is refused.
void jpegWarning(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

bool readJpeg(FILE* file, const std::string& path, RgbPicture& picture, std::string& error) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegWarning;
    jpeg_create_decompress(&info);
    std::vector<uint8_t> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        error = path + ": not a JPEG picture libjpeg can read (" + errors.message + ")";
        return false;
    }
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    if (static_cast<int64_t>(info.output_width) * info.output_height > kMaxPicturePixels) {
        jpeg_destroy_decompress(&info);
        error = path + ": the picture is too large (" + std::to_string(info.output_width) + "x" +
                std::to_string(info.output_height) + ")";
        return false;
    }
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    row.resize(static_cast<size_t>(picture.width) * info.output_components);
    // Photoshop writes CMYK inverted (an Adobe marker says so): 255 is no ink.
    bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        uint8_t* out = &picture.rgb[static_cast<size_t>(info.output_scanline) * picture.width * 3];
        jpeg_read_scanlines(&info, rows, 1);
        if (!cmyk) {
            std::memcpy(out, row.data(), row.size());
            continue;
        }
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* ink = &row[static_cast<size_t>(x) * 4];
            int k = inverted ? ink[3] : 255 - ink[3];
            for (int c = 0; c < 3; ++c) {
                int amount = inverted ? ink[c] : 255 - ink[c];
                out[x * 3 + c] = static_cast<uint8_t>((amount * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.truncated) {
        error = path + ": the JPEG file is cut off before the end of its picture";
        return false;
    }
    return true;
}

bool readPng(const std::string& path, RgbPicture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": not a PNG picture libpng can read (" + image.message + ")";
        return false;
    }
    if (static_cast<int64_t>(image.width) * image.height > kMaxPicturePixels) {
        error = path + ": the picture is too large (" + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ")";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    png_color black = {0, 0, 0};
    if (!png_image_finish_read(&image, &black, picture.rgb.data(), 0, nullptr)) {
        error = path + ": the PNG picture is damaged (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

bool readPicture(const std::string& path, RgbPicture& picture, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char magic[8] = {};
    size_t got = std::fread(magic, 1, sizeof magic, file);
    std::rewind(file);
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool done = false;
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        done = readJpeg(file, path, picture, error);
    } else if (got == 8 && std::memcmp(magic, kPngSignature, 8) == 0) {
        done = readPng(path, picture, error);
    } else {
        error = path + ": neither a JPEG nor a PNG picture";
    }
    std::fclose(file);
    return done;
}
