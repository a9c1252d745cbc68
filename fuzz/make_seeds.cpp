// Writes the binary seeds of the fuzz targets into OUT/<target>/: card images in the
// card target's form, small pictures, and a small ISO 9660 disc from its volume
// descriptors on. The text seeds are committed under fuzz/corpus/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "card_seed.h"
#include "platform/pc/file/card_image.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Creates parent directories; returns false when opening, writing every byte or closing fails, and
// fclose is checked so a late buffered-write error counts.
static bool save(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool good = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && good;
}

// ---- Card images: a flag byte, then the data of the pages up to the last one in use.

static bool cardSeeds(const fs::path& out) {
    // Plain, with ECC, and with ECC committed (a commit writes and reloads 8 MiB: kept rare).
    for (int flags : {0, 1, 3}) {
        // Bit 0 of the flag byte selects ECC and bit 1 asks the card target to commit, so 3 is ECC
        // committed.
        bool ecc = flags & 1;
        std::string path = (out / "card.tmp").string();
        CardImage image;
        if (!cardSeedImage(path, ecc) || !cardImageLoad(path, image)) return false;
        // Only the loaded bytes are needed, so the temporary file is removed at once.
        fs::remove(path);
        // An ECC page is 512 data bytes followed by 16 spare bytes.
        size_t stride = ecc ? 528 : 512;
        Bytes seed{static_cast<uint8_t>(flags)};
        // Takes only the 512 data bytes of each of the first 110 pages and drops the spare bytes,
        // so the seed is 1 + 110 * 512 = 56321 bytes.
        for (size_t page = 0; page < 110; ++page)
            seed.insert(seed.end(), image.bytes.begin() + page * stride, image.bytes.begin() + page * stride + 512);
        if (!save(out / "card_image_fuzz" / ("card" + std::to_string(flags)), seed)) return false;
    }
    return true;
}

// ---- Pictures

static Bytes jpeg(int width, int height, int components, bool progressive, int quality = 75) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size when compression finishes; the buffer is
    // freed after it is copied below.
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = components;
    // The component count picks the colour space: 1 is grey, 4 is CMYK, and anything else is RGB.
    compress.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, quality, TRUE);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    while (compress.next_scanline < compress.image_height) {
        // The pattern shifts by 5 on each row, so neighbouring rows differ.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 3 + compress.next_scanline * 5);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    Bytes bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

// The picture with its frame header declaring another size (a few hundred bytes that
// claim gigapixels).
static Bytes declaring(Bytes picture, int width, int height) {
    for (size_t at = 0; at + 9 < picture.size(); ++at) {
        // Looks for the first baseline (FFC0) or progressive (FFC2) frame header; the test at + 9
        // < size keeps the bytes at + 5 to at + 8 in range.
        if (picture[at] != 0xFF || (picture[at + 1] != 0xC0 && picture[at + 1] != 0xC2)) continue;
        // After the marker come two length bytes and one precision byte, then height and width in
        // big-endian order: 20000 is written as 0x4E, 0x20.
        picture[at + 5] = static_cast<uint8_t>(height >> 8);
        picture[at + 6] = static_cast<uint8_t>(height);
        picture[at + 7] = static_cast<uint8_t>(width >> 8);
        picture[at + 8] = static_cast<uint8_t>(width);
        break;
    }
    return picture;
}

static bool pictureSeeds(const fs::path& out) {
    fs::path dir = out / "thumbnail_fuzz";
    Bytes truncated = jpeg(130, 155, 3, false);
    // Drops the second half of the stream, end marker included.
    truncated.resize(truncated.size() / 2);
    if (!save(dir / "progressive-declaring-huge", declaring(jpeg(8, 8, 3, true), 20000, 20000))) return false;
    return save(dir / "thumb", jpeg(130, 155, 3, false, 30)) && save(dir / "grey", jpeg(130, 155, 1, false, 30)) &&
           save(dir / "progressive", jpeg(130, 155, 3, true, 30)) && save(dir / "small", jpeg(16, 8, 3, false)) &&
           save(dir / "truncated", truncated) && save(dir / "cmyk", jpeg(130, 155, 4, false, 30));
}

// ---- ISO 9660: sectors 16 on of a disc with a menu file, a program, an installation
// list and nested directories.

static constexpr size_t kSector = 2048;

// Writes an ISO 9660 both-byte-order field, little-endian in p[0..3] and big-endian in p[4..7]:
// 0x800 becomes 00 08 00 00 00 00 08 00.
static void both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
        p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

static void record(Bytes& disc, size_t sector, size_t& at, const std::string& name, uint32_t extent, uint32_t size,
                   bool directory) {
    size_t nameLength = name.empty() ? 1 : name.size();
    // A pad byte follows an even-length name so the record length stays even: "A" gives 34 and
    // "APPS" gives 38.
    size_t length = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    uint8_t* p = &disc[sector * kSector + at];
    p[0] = static_cast<uint8_t>(length);
    // The extent is at offset 2, the data length at 10, the flags at 25 (2 marks a directory), the
    // name length at 32 and the name at 33.
    both32(p + 2, extent);
    both32(p + 10, size);
    p[25] = directory ? 2 : 0;
    p[28] = 1;  // volume sequence number
    p[32] = static_cast<uint8_t>(nameLength);
    // A name of the single byte 0 or 1 is the self or parent entry, stored as that raw byte.
    if (name.size() == 1 && name[0] <= 1)
        p[33] = static_cast<uint8_t>(name[0]);
    else
        memcpy(p + 33, name.data(), name.size());
    at += length;
}

// The image genisoimage makes of the tree `files` (path, bytes; a path ending in ".sh" may
// be run) with `options`, from its volume descriptors on, saved as the seed `name`;
// nothing where genisoimage is not installed.
static bool authoredIsoSeed(const fs::path& out, const std::string& name, const std::string& options,
                            const std::vector<std::pair<std::string, std::string>>& files) {
    // Without genisoimage the seed is skipped, and returning true keeps the run going.
    if (access("/usr/bin/genisoimage", X_OK) != 0) return true;
    fs::path tree = out / "iso-tree";
    fs::remove_all(tree);
    for (const auto& [path, bytes] : files) {
        fs::create_directories((tree / path).parent_path());
        if (!save(tree / path, Bytes(bytes.begin(), bytes.end()))) return false;
        // The execute bit is set so that Rock Ridge records it for .sh files.
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".sh") == 0) chmod((tree / path).c_str(), 0755);
    }
    fs::path image = out / "authored.iso";
    std::string command = "/usr/bin/genisoimage -quiet " + options + " -no-pad -o '" + image.string() + "' '" +
                          tree.string() + "'";
    // system runs the command through the shell; the paths are single-quoted, and any nonzero
    // status counts as failure.
    bool made = system(command.c_str()) == 0;
    fs::remove_all(tree);
    if (!made) return false;
    FILE* in = fopen(image.c_str(), "rb");
    if (!in) return false;
    Bytes disc;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) disc.insert(disc.end(), chunk, chunk + got);
    fclose(in);
    fs::remove(image);
    // The image must exceed 16 sectors; like the hand-made disc, the seed drops those sectors,
    // which the ISO target fills back with zeros.
    if (disc.size() <= 16 * kSector) return false;
    return save(out / "iso_image_fuzz" / name, Bytes(disc.begin() + 16 * kSector, disc.end()));
}

static bool isoSeeds(const fs::path& out) {
    const std::string menu =
        "<gantrova>\r\n<item>\r\n<name>\r\nDemo\r\n<path>\r\ncdrom0:\\APPS\\DEMO.ELF;1\r\n"
        "</item>\r\n</gantrova>\r\n";
    const std::string list = "cdrom0:\\APPS\\DEMO.ELF;1 mc0:/GANTROVA/DEMO.ELF\r\n";
    // Uses 26 sectors: 0 to 15 are the system area, 16 the primary volume descriptor, 17 the
    // terminator, 18 to 21 directories and 22 to 25 file contents.
    Bytes disc(26 * kSector, 0);
    uint8_t* volume = &disc[16 * kSector];
    // Type 1 is the primary volume descriptor, followed by the identifier CD001 and version 1.
    volume[0] = 1;
    memcpy(volume + 1, "CD001", 5);
    volume[6] = 1;
    // Offset 156 in the primary descriptor holds the root directory record, here pointing at
    // sector 18.
    size_t at = 156;
    record(disc, 16, at, std::string(1, '\0'), 18, kSector, true);
    uint8_t* terminator = &disc[17 * kSector];
    // Type 255 ends the descriptor set.
    terminator[0] = 255;
    memcpy(terminator + 1, "CD001", 5);
    terminator[6] = 1;
    auto directory = [&](size_t sector, uint32_t parent,
                         const std::vector<std::tuple<std::string, uint32_t, uint32_t, bool>>& entries) {
        size_t place = 0;
        // Each directory opens with its self entry (byte 0) and its parent entry (byte 1); the
        // root names itself as parent.
        record(disc, sector, place, std::string(1, '\0'), static_cast<uint32_t>(sector), kSector, true);
        record(disc, sector, place, std::string(1, '\1'), parent, kSector, true);
        for (const auto& [name, extent, size, isDirectory] : entries)
            record(disc, sector, place, name, extent, size, isDirectory);
    };
    directory(18, 18,
              {{"A", 19, kSector, true},
               {"APPS", 20, kSector, true},
               {"GANTROVA.XML;1", 22, static_cast<uint32_t>(menu.size()), false},
               {"INSTALL.CNF;1", 23, static_cast<uint32_t>(list.size()), false}});
    directory(19, 18, {{"B", 21, kSector, true}});
    // Size 7 matches the seven bytes copied into sector 25 below.
    directory(20, 18, {{"DEMO.ELF;1", 25, 7, false}});
    directory(21, 19, {{"C.TXT;1", 24, 3, false}});
    memcpy(&disc[22 * kSector], menu.data(), menu.size());
    memcpy(&disc[23 * kSector], list.data(), list.size());
    memcpy(&disc[24 * kSector], "c\r\n", 3);
    memcpy(&disc[25 * kSector],
           "\x7f"
           "ELF...",
           7);
    // Keeps sectors 16 on, the form the ISO target expects.
    Bytes seed(disc.begin() + 16 * kSector, disc.end());
    // With Rock Ridge and Joliet records: long, mixed-case names and permissions.
    bool authored = authoredIsoSeed(out, "authored", "-R -J",
                                    {{"GANTROVA.XML", menu},
                                     {"INSTALL.CNF", list},
                                     {"A/B/C.TXT", "c\r\n"},
                                     {"Apps/Demo.elf",
                                      "\x7f"
                                      "ELF..."},
                                     {"Apps/A Long Script Name.sh", "#!/bin/sh\n"}});
    // Rock Ridge alone: a folder too deep for the primary volume, moved to rr_moved with
    // child and parent links, and folders whose names differ only in case.
    bool relocated = authoredIsoSeed(out, "relocated", "-R",
                                     {{"A/B/C/D/E/F/G/H/I/J/DEEP.TXT", "deep\r\n"},
                                      {"APPS/DEMO.ELF",
                                       "\x7f"
                                       "ELF..."},
                                      {"Apps/DEMO.ELF",
                                       "\x7f"
                                       "ELF,,,"}});
    // The authored seeds were already built above, so the hand-made disc is saved whether or not
    // they succeeded; any failure makes the result false.
    return save(out / "iso_image_fuzz" / "disc", seed) && authored && relocated;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        // Exits with 2 for wrong usage and with 1 when the seeds cannot be written.
        return 2;
    }
    fs::path out = argv[1];
    fs::create_directories(out);
    // Short-circuits: after one group fails, the later groups are not written.
    if (!cardSeeds(out) || !pictureSeeds(out) || !isoSeeds(out)) {
        fprintf(stderr, "%s: cannot write the seeds\n", argv[0]);
        return 1;
    }
    return 0;
}
