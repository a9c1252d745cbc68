/*
 * Writes a test menu disc: one GANTROVA.XML listing N items and, on request, a 130 x 155 JPEG
 * thumbnail per item under THUMBS. The thumbnail pictures are made with libjpeg straight into
 * memory and then written out. Every write goes through writeBytes, so the first failing write
 * makes writeMenuDisc return false. decodedPictureBytes works out, from the thumbnail count, the
 * memory that the decoded pictures take, as a figure for the benchmarks to check against.
 */
#include "menu_generator.h"

#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr int kThumbWidth = 130, kThumbHeight = 155;

// A baseline JPEG of the thumbnail size, a gradient tinted by `seed`.
std::string thumbnailJpeg(int seed) {
    std::vector<unsigned char> rows(size_t{kThumbWidth} * kThumbHeight * 3);
    for (int y = 0; y < kThumbHeight; ++y)
        for (int x = 0; x < kThumbWidth; ++x) {
            // The offset of pixel (x, y) in bytes. For example, (2, 1) is at (1 * 130 + 2) * 3 =
            // 396.
            unsigned char* p = &rows[(size_t{static_cast<size_t>(y)} * kThumbWidth + x) * 3];
            p[0] = static_cast<unsigned char>(x * 2 + seed * 37);
            p[1] = static_cast<unsigned char>(y + seed * 11);
            p[2] = static_cast<unsigned char>((x ^ y) + seed);
        }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size once compression finishes. The bytes are
    // copied into a string before the buffer is freed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kThumbWidth;
    info.image_height = kThumbHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to baseline values, which keeps the file baseline.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rows[size_t{info.next_scanline} * kThumbWidth * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False if the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

}  // namespace

bool writeMenuDisc(const std::string& disc, int items, bool thumbnails) {
    std::error_code error;
    std::filesystem::create_directories(disc + "/THUMBS", error);
    if (error) return false;
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<gantrova>\r\n";
    for (int i = 0; i < items; ++i) {
        std::string n = std::to_string(i);
        // Each tag is followed by its value on a line of its own, with CRLF line ends. Only
        // description and item get closing tags.
        xml += "<item>\r\n<name>\r\nItem " + n + "\r\n<path>\r\ncdrom0:\\APPS\\P" + n +
               ".ELF;1\r\n<description>\r\nThe description of item " + n + ",\r\non two lines.\r\n</description>\r\n";
        // Without thumbnails an item names no picture (each would be looked for, and missed).
        if (thumbnails) xml += "<image>\r\ncdrom0:\\THUMBS\\T" + n + ".JPG;1\r\n";
        xml += "</item>\r\n";
        // A thumbnail that fails to write ends the loop at once, and no GANTROVA.XML is written at
        // all.
        if (thumbnails && !writeBytes(disc + "/THUMBS/T" + n + ".JPG", thumbnailJpeg(i))) return false;
    }
    xml += "</gantrova>\r\n";
    return writeBytes(disc + "/GANTROVA.XML", xml);
}

long decodedPictureBytes(int thumbnails) {
    constexpr long kFullScreen = 530L * 530 * 3;  // splash, main, about, loading backgrounds
    // The constant parts add up to 3370800 + 17820 + 164010 + 108000 + 60450 = 3721080 bytes.
    constexpr long kBuiltIn = 4 * kFullScreen + 4 * 99L * 15 * 3 + 2 * 497L * 55 * 3 + 2 * 400L * 45 * 3 +
                              long{kThumbWidth} * kThumbHeight * 3;
    // For 60 thumbnails: 3721080 + 60 * 60450 = 7348080 bytes.
    return kBuiltIn + long{thumbnails} * kThumbWidth * kThumbHeight * 3;
}
