// Picture decoding over libjpeg: one decompression object, fed from a buffer in
// memory by a suspending source, its messages written to the standard log.
#include "ui/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/log.h"

// The standard error manager with a recovery point: libjpeg's own error exit
// would end the whole program, so ours writes the message and jumps back into
// whichever of the four calls was running, which then abandons the picture.
struct ErrorManager {
    jpeg_error_mgr standard;
    jmp_buf recovery;
};

// The memory source: the caller's buffer, handed to the library in one piece.
struct MemorySource {
    jpeg_source_mgr manager;
    const unsigned char* data;
    uint32_t size;
    bool handedOver;  // the buffer has been given to the library
};

// No picture the system shows is larger than a screen: a header that declares more
// pixels than this is refused before any decompression starts, so a file of a few
// hundred bytes cannot make the library allocate a whole-image buffer of gigabytes.
static constexpr uint64_t kLargestPicturePixels = 1024 * 1024;
// And whatever the header says, the library may hold at most this much for a picture
// (a progressive picture keeps all of its coefficients while its scans arrive).
static constexpr long kDecoderMemoryBytes = 12L * 1024 * 1024;

static jpeg_decompress_struct decoder;
static ErrorManager errorManager;
static MemorySource source;
static bool decoderLive = false;  // created and not yet destroyed
static bool pictureOpen = false;  // decompression started; rows may be read
static bool rowsRead = false;     // jpegReadRows was called for the open picture
static uint32_t rowBytes = 0;
static JpegDetails details = {false, 0};

static void writeMessage(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    logPrintf("%s\n", message);
}

[[noreturn]] static void abandonPicture(j_common_ptr info) {
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->recovery, 1);
}

static void destroyDecoder() {
    if (decoderLive) jpeg_destroy_decompress(&decoder);
    decoderLive = false;
    pictureOpen = false;
    rowBytes = 0;
}

static void startSource(j_decompress_ptr) { source.handedOver = false; }

// The first call hands over the whole buffer; later calls have nothing more
// to give and suspend the library. An empty buffer has nothing to give at all.
static boolean fillSource(j_decompress_ptr info) {
    if (source.handedOver || source.size == 0) return FALSE;
    source.handedOver = true;
    info->src->next_input_byte = source.data;
    info->src->bytes_in_buffer = source.size;
    return TRUE;
}

static void skipSource(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = info->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        if (!fillSource(info)) return;  // past the end: the source stays empty
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

static void endSource(j_decompress_ptr) {}

// No C++ object with a destructor lives in the functions below between setjmp
// and a possible longjmp.

int jpegOpenBuffer(const unsigned char* data, uint32_t size) {
    destroyDecoder();  // one picture at a time: a picture left open is abandoned
    details = {false, 0};
    decoder.err = jpeg_std_error(&errorManager.standard);
    errorManager.standard.error_exit = abandonPicture;
    errorManager.standard.output_message = writeMessage;
    if (setjmp(errorManager.recovery)) {
        destroyDecoder();
        return -1;
    }
    jpeg_create_decompress(&decoder);
    decoderLive = true;
    decoder.mem->max_memory_to_use = kDecoderMemoryBytes;

    source.data = data;
    source.size = data ? size : 0;
    source.handedOver = false;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    source.manager.init_source = startSource;
    source.manager.fill_input_buffer = fillSource;
    source.manager.skip_input_data = skipSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = endSource;
    decoder.src = &source.manager;

    jpeg_read_header(&decoder, TRUE);
    details.progressive = decoder.progressive_mode != 0;
    jpeg_calc_output_dimensions(&decoder);
    if (static_cast<uint64_t>(decoder.output_width) * decoder.output_height > kLargestPicturePixels) {
        // Refused like a picture of any other wrong size: the caller sees no picture.
        destroyDecoder();
        return -1;
    }
    rowBytes = decoder.output_width * static_cast<uint32_t>(decoder.output_components);
    if (!jpeg_start_decompress(&decoder)) {
        // A progressive picture takes in all of its scans here; the source has handed
        // over every byte there is, so a suspension means the file ends early. No row
        // of it can be shown: the picture is abandoned like one that does not decode.
        decoder.err->msg_code = JWRN_JPEG_EOF;
        (*decoder.err->emit_message)(reinterpret_cast<j_common_ptr>(&decoder), -1);
        destroyDecoder();
        return -1;
    }
    pictureOpen = true;
    rowsRead = false;
    return errorManager.standard.num_warnings != 0 ? -1 : 0;
}

void jpegQueryInfo(JpegInfo* info) {
    if (!info) return;
    if (!pictureOpen) {
        *info = JpegInfo{0, 0, 0};
        return;
    }
    info->width = static_cast<int32_t>(decoder.output_width);
    info->height = static_cast<int32_t>(decoder.output_height);
    info->bytesPerPixel = decoder.output_components;
}

// Rows are decoded straight into the destination, each written whole. A
// suspended read (the data ended early) yields no row and ends the loop.
static void readRemainingRows(unsigned char* destination) {
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = destination;
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1) break;
        destination += rowBytes;
        ++details.rowsRead;
    }
}

int jpegReadRows(unsigned char* destination) {
    if (!pictureOpen || !destination) return -1;
    if (setjmp(errorManager.recovery)) {
        destroyDecoder();
        return -1;
    }
    rowsRead = true;
    readRemainingRows(destination);
    return errorManager.standard.num_warnings != 0 ? -1 : 0;
}

int jpegReadRowsOrBlack(unsigned char* destination) {
    if (!pictureOpen || !destination) return -1;
    // Taken before the read, which lets the decoder go on a fatal error.
    const size_t rowSize = rowBytes;
    const size_t height = decoder.output_height;
    int result = jpegReadRows(destination);
    size_t decoded = std::min(static_cast<size_t>(std::max(details.rowsRead, 0)), height);
    std::memset(destination + decoded * rowSize, 0, (height - decoded) * rowSize);
    return result;
}

void jpegCloseDecoder() {
    if (!decoderLive) return;
    if (setjmp(errorManager.recovery)) {
        // For example "Application transferred too few scanlines" after a
        // truncated picture: the message is written, the object goes.
        destroyDecoder();
        return;
    }
    // A picture whose rows were never asked for (a thumbnail of the wrong size) is
    // let go quietly; one that was read finishes, which reports a truncated file.
    if (pictureOpen && rowsRead) jpeg_finish_decompress(&decoder);
    destroyDecoder();
}

void jpegQueryDetails(JpegDetails* out) {
    if (out) *out = details;
}
