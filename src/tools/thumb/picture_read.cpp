// Reading pictures for gantrova thumb: JPEG through libjpeg, PNG through libpng's
// simplified reader, both to packed sRGB. The file is read whole first, within a limit;
// a picture's size is checked from its header before any of its data is decoded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Bytes as a size people read.
std::string mebibytes(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string tooLarge(const std::string& path, uint64_t width, uint64_t height) {
    return path + ": the picture is too large (" + std::to_string(width) + "x" + std::to_string(height) + "; at most " +
           std::to_string(kMaxPicturePixels / 1000000) + " megapixels are read)";
}

std::string cutOff(const std::string& path) {
    return path + ": the JPEG file is cut off before the end of its picture";
}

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

// libjpeg goes on past the end of a cut-off file, or of picture data that ends before its
// picture does, with grey rows; such a file is refused.
void jpegWarning(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

bool readJpeg(const std::vector<uint8_t>& bytes, const std::string& path, RgbPicture& picture, std::string& error) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegWarning;
    jpeg_create_decompress(&info);
    std::vector<uint8_t> row;
    if (setjmp(errors.jump)) {
        bool memory = errors.manager.msg_code == JERR_NO_BACKING_STORE || errors.manager.msg_code == JERR_OUT_OF_MEMORY;
        jpeg_destroy_decompress(&info);
        error = memory ? path + ": the picture needs more than " + mebibytes(kMaxJpegDecoderBytes) + " to decode"
                       : path + ": not a JPEG picture libjpeg can read (" + errors.message + ")";
        return false;
    }
    // Past this, libjpeg fails rather than allocates (a progressive picture's whole-image
    // buffers are the large ones).
    info.mem->max_memory_to_use = static_cast<long>(kMaxJpegDecoderBytes);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Reads the markers up to the first scan: the frame header's size is known before
    // anything is decoded or allocated for the picture.
    jpeg_read_header(&info, TRUE);
    if (static_cast<int64_t>(info.image_width) * info.image_height > kMaxPicturePixels) {
        jpeg_destroy_decompress(&info);
        error = tooLarge(path, info.image_width, info.image_height);
        return false;
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    // A progressive picture's data has all been read by now: a cut-off one is refused
    // before room for its pixels is taken.
    if (errors.truncated) {
        jpeg_destroy_decompress(&info);
        error = cutOff(path);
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
        error = cutOff(path);
        return false;
    }
    return true;
}

bool readPng(const std::vector<uint8_t>& bytes, const std::string& path, RgbPicture& picture, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads the chunks before the picture data, within libpng's own limits (a side of at
    // most a million pixels, 8 MB for a chunk's decompressed text or profile).
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = path + ": not a PNG picture libpng can read (" + image.message + ")";
        return false;
    }
    if (static_cast<int64_t>(image.width) * image.height > kMaxPicturePixels) {
        error = tooLarge(path, image.width, image.height);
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

// Reads a picture file whole. Only a regular file is read (a pipe or a device is refused
// rather than waited on), and only up to kMaxPictureFileBytes of what it holds, whatever
// its size by stat says (a /proc file says 0).
bool readPictureFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = path + ": not a regular file";
        return false;
    }
    bool fits = info.st_size <= kMaxPictureFileBytes;
    if (fits) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    while (fits) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        if (static_cast<int64_t>(bytes.size()) + got > kMaxPictureFileBytes)
            fits = false;
        else
            bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    if (!fits) {
        error = path + ": the file is larger than " + mebibytes(kMaxPictureFileBytes) + ", the most read for a picture";
        return false;
    }
    return true;
}

}  // namespace

bool readPicture(const std::string& path, RgbPicture& picture, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readPictureFile(path, bytes, error)) return false;
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return readJpeg(bytes, path, picture, error);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
        return readPng(bytes, path, picture, error);
    error = path + ": neither a JPEG nor a PNG picture";
    return false;
}
