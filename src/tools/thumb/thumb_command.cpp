// gantrova thumb: reads the picture, scales it to cover the menu's thumbnail and writes it
// as the baseline JPEG the menu decodes. The file is written beside OUT and renamed into
// place, so that a failed run leaves OUT as it was.
#include "tools/thumb/thumb_command.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/gantrova_state.h"
#include "tools/shared/tool_command_line.h"
#include "tools/thumb/thumb_picture.h"

// libjpeg's header takes FILE and size_t as given.
#include <jpeglib.h>

namespace {

const char kThumbDescription[] =
    "Makes a menu thumbnail: the JPEG or PNG picture IN, scaled to cover 130x155 and cut\n"
    "to it around its centre, written to OUT as a baseline RGB JPEG. Shrinking averages\n"
    "the area each pixel covers; transparency is laid on black. Pictures of up to 64\n"
    "megapixels, in files of up to 256 MiB, are read.";

const char kThumbFooter[] = "Exit status: 0 done, 1 the picture cannot be read or OUT written, 2 usage error.";

// The manager must stay the first member: libjpeg is given &manager, and jpegWriteFailed casts
// that pointer back to the whole struct.
struct JpegWriteErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// Stands in for libjpeg's error exit, which must not return: it keeps the formatted message and
// jumps back to the setjmp in writeBaselineJpeg.
void jpegWriteFailed(j_common_ptr info) {
    JpegWriteErrors* errors = reinterpret_cast<JpegWriteErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

}  // namespace

// Opens path before libjpeg is set up, so a file that cannot be created fails without touching the
// compressor; from then on the file is closed on every return, including the error jump.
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
    // Any libjpeg error after this point lands here with the compressor destroyed and the file
    // closed; a half-written file is left for the caller to remove.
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
    // TRUE limits the quantisation tables to baseline's 8-bit values.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Row y starts y * width * 3 bytes in; libjpeg's row type is not const, hence the cast.
        JSAMPROW row[1] = {
            const_cast<JSAMPLE*>(&picture.rgb[static_cast<size_t>(info.next_scanline) * picture.width * 3])};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered bytes reach the file only on flush or close, so a full disk shows up here or in
    // fclose rather than in the scanline loop.
    bool written = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0) written = false;
    if (!written) error = "cannot write " + path + ": " + std::strerror(errno);
    return written;
}

int thumbCommand(int argc, char** argv) {
    ToolCommandLine line("thumb", kThumbDescription, kThumbFooter);
    line.app.get_formatter()->column_width(13);
    std::string in, out;
    std::vector<std::string> more;
    const char* const kTakesTwo = "takes two files, IN and OUT.jpg";
    line.whenMissing(line.app.add_option("IN", in, "the picture, JPEG or PNG")->required(), kTakesTwo);
    line.whenMissing(line.app.add_option("OUT.jpg", out, "the thumbnail, replaced when it is there")->required(),
                     kTakesTwo);
    // Hidden from the help, it takes any third and later file, so that extra files get the same
    // two-files message instead of CLI11's own.
    line.app.add_option("MORE", more)->group("");  // any more files, told below
    if (int status = line.parse(argc, argv); status >= 0) return status;
    if (!more.empty()) return line.usageError(kTakesTwo);
    if (in.empty() || out.empty()) return line.usageError("an empty file name");
    // The bytes are a JPEG whatever the name says; a name saying otherwise misleads every reader.
    size_t dot = out.rfind('.');
    // The extension counts only when the last dot follows the last slash: "pics.d/thumb" has none
    // and is refused; "a/b.JPG" gives ".JPG", accepted case-insensitively.
    std::string extension = dot == std::string::npos || out.find('/', dot) != std::string::npos ? "" : out.substr(dot);
    if (strcasecmp(extension.c_str(), ".jpg") != 0 && strcasecmp(extension.c_str(), ".jpeg") != 0)
        return line.usageError(out + ": the thumbnail is a JPEG: OUT must end in .jpg or .jpeg");

    RgbPicture source;
    std::string error;
    if (!readPicture(in, source, error)) return line.failure(error);
    RgbPicture thumb = coverScaled(source, kThumbnailWidth, kThumbnailHeight);
    std::string partial = out + ".partial";
    // The rename runs only after a complete write, so OUT is either the old file or the whole new
    // one.
    if (!writeBaselineJpeg(thumb, partial, kThumbQuality, error) || std::rename(partial.c_str(), out.c_str()) != 0) {
        // An empty error means the write succeeded and the rename failed, so errno is the
        // rename's.
        if (error.empty()) error = "cannot write " + out + ": " + std::strerror(errno);
        unlink(partial.c_str());
        return line.failure(error);
    }
    return 0;
}
