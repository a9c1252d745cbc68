// gantrova thumb: reads the picture, scales it to cover the menu's thumbnail and writes it
// as the baseline JPEG the menu decodes. The file is written beside OUT and renamed into
// place, so that a failed run leaves OUT as it was.
#include "tools/thumb/thumb_command.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/gantrova_state.h"
#include "tools/thumb/thumb_picture.h"

// libjpeg's header takes FILE and size_t as given.
#include <jpeglib.h>

namespace {

const char kThumbUsage[] =
    "Usage: gantrova thumb IN OUT.jpg\n"
    "Makes a menu thumbnail: the JPEG or PNG picture IN, scaled to cover 130x155 and cut\n"
    "to it around its centre, written to OUT as a baseline RGB JPEG. Shrinking averages\n"
    "the area each pixel covers; transparency is laid on black. Pictures of up to 64\n"
    "megapixels, in files of up to 256 MiB, are read.\n"
    "\n"
    "  --help   show this help and exit\n"
    "\n"
    "Exit status: 0 done, 1 the picture cannot be read or OUT written, 2 usage error.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "gantrova: thumb: %s\nTry 'gantrova help thumb' for more information.\n",
                 message.c_str());
    return 2;
}

struct JpegWriteErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

void jpegWriteFailed(j_common_ptr info) {
    JpegWriteErrors* errors = reinterpret_cast<JpegWriteErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

}  // namespace

bool writeBaselineJpeg(const RgbPicture& picture, const std::string& path, int quality, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    jpeg_compress_struct info;
    JpegWriteErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegWriteFailed;
    jpeg_create_compress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        error = "cannot write " + path + ": " + errors.message;
        return false;
    }
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);  // YCbCr, Huffman, sequential: a baseline SOF0 frame
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(&picture.rgb[static_cast<size_t>(info.next_scanline) * picture.width * 3])};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bool written = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0) written = false;
    if (!written) error = "cannot write " + path + ": " + std::strerror(errno);
    return written;
}

int thumbCommand(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(kThumbUsage, stdout);
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-' && argument != "--")
            return usageError("unknown option '" + argument + "'");
        if (argument == "--") {
            for (++i; i < argc; ++i) paths.push_back(argv[i]);
            break;
        }
        paths.push_back(argument);
    }
    if (paths.size() != 2) return usageError("takes two files, IN and OUT.jpg");
    if (paths[0].empty() || paths[1].empty()) return usageError("an empty file name");

    RgbPicture source;
    std::string error;
    if (!readPicture(paths[0], source, error)) {
        std::fprintf(stderr, "gantrova: thumb: %s\n", error.c_str());
        return 1;
    }
    RgbPicture thumb = coverScaled(source, kThumbnailWidth, kThumbnailHeight);
    std::string partial = paths[1] + ".partial";
    if (!writeBaselineJpeg(thumb, partial, kThumbQuality, error) || std::rename(partial.c_str(), paths[1].c_str()) != 0) {
        if (error.empty()) error = "cannot write " + paths[1] + ": " + std::strerror(errno);
        unlink(partial.c_str());
        std::fprintf(stderr, "gantrova: thumb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
