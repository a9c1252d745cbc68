// gantrova thumb: pictures of every kind become 130x155 baseline RGB JPEGs that the menu
// shows as thumbnails, in the colours of the source's centre; bad input changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// A PNG of `format` (PNG_FORMAT_*) pixels, written with libpng; a colour-mapped format takes
// its RGB palette from `palette`.
std::string makePng(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels, const ScratchDir& dir,
                    const std::vector<uint8_t>& palette = {}) {
    png_image image;
    // Zeroing the whole png_image before filling it matters because libpng's simplified API reads
    // fields this code never sets, such as flags and opaque, which must start at zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // Each palette entry takes three bytes, so the six-byte palette of the "palette PNG" case
    // gives two entries; for non-colour-mapped formats the empty palette gives zero.
    image.colormap_entries = static_cast<png_uint_32>(palette.size() / 3);
    std::string path = dir / "made.png";
    // A zero row stride tells libpng the rows are packed, width times the format's channels; a
    // failed write is recorded as a test failure, and the unreadable file shows up as a failed
    // readFile.
    EXPECT_TRUE(
        png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, palette.empty() ? nullptr : palette.data()));
    return readFile(path);
}

// What a JPEG's frame header says.
struct JpegFrame {
    int marker = 0;  // 0xC0 baseline, 0xC2 progressive, ...
    int width = 0, height = 0, components = 0;
};

// Walks the marker segments from just after SOI, jumping each segment by its big-endian length,
// and stops at the first start-of-frame; a default JpegFrame (marker 0) means none was found
// before the data ran out.
JpegFrame frameOf(const std::string& jpeg) {
    JpegFrame frame;
    size_t at = 2;
    // The `at + 9` bound keeps the component-count byte inside the string; a byte that is not 0xFF
    // where a marker should begin also ends the walk.
    while (at + 9 < jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
        int marker = static_cast<uint8_t>(jpeg[at + 1]);
        int length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
        // C4, C8 and CC share the C0 to CF range but are not frame headers, so they are skipped
        // like any other segment.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            auto byte = [&](size_t i) { return static_cast<uint8_t>(jpeg[at + i]); };
            // A frame header holds the precision at +4, the height at +5..+6, the width at +7..+8
            // and the component count at +9, all big-endian, which is why width is read from bytes
            // 7 and 8.
            frame = {marker, byte(7) << 8 | byte(8), byte(5) << 8 | byte(6), byte(9)};
            return frame;
        }
        at += 2 + static_cast<size_t>(length);
    }
    return frame;
}

// The decoded JPEG's pixel (x, y) as 0x00BBGGRR.
uint32_t jpegPixel(const std::string& path, int x, int y) {
    FILE* file = std::fopen(path.c_str(), "rb");
    // 0xFFFFFFFF has its top byte set, so near() (which looks at the low 24 bits only) still
    // compares it, and no decoded 0x00BBGGRR pixel can equal it.
    if (!file) return 0xFFFFFFFF;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Asking for JCS_RGB makes libjpeg expand greyscale sources to three channels, so the `x * 3`
    // indexing holds for every case.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> row(info.output_width * 3);
    uint32_t pixel = 0;
    // Every scanline is read, not only row y, so that jpeg_finish_decompress is reached with the
    // whole image consumed.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        int line = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        if (line == y) pixel = row[x * 3] | row[x * 3 + 1] << 8 | static_cast<uint32_t>(row[x * 3 + 2]) << 16;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return pixel;
}

// Compares red, green and blue separately: 0x509030 and 0x519832 are near at tolerance 8 (green
// differs by exactly 8) but not at 7.
bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// A disc of one item whose thumbnail is `thumbnail` (none when empty); the menu's screenshot.
PngImage menuWithThumbnail(const std::string& thumbnail, const ScratchDir& dir, const std::string& name) {
    // The XML's <image> entry names cdrom0:\T.JPG;1, which is the T.JPG written into this disc
    // folder; when no thumbnail is written that file is missing.
    std::string disc = dir / (name + "-disc");
    writeFile(disc + "/GANTROVA.XML",
              "<gantrova>\r\n<item>\r\n<name>\r\nPicture\r\n<path>\r\ncdrom0:\\P.ELF;1\r\n<description>\r\n"
              "Text\r\n</description>\r\n<image>\r\ncdrom0:\\T.JPG;1\r\n</item>\r\n</gantrova>\r\n");
    if (!thumbnail.empty()) writeFile(disc + "/T.JPG", readFile(thumbnail));
    std::string png = dir / (name + ".png");
    // Each call runs a headless menu for 3000 ms and takes a screenshot; `name` keeps the disc,
    // card and picture of separate calls apart in one scratch folder.
    RunResult run = runGantrova(
        {"--headless", "--disc", disc, "--card", dir / (name + "-card"), "--until", "3000", "--screenshot", png});
    EXPECT_EQ(run.status, 0) << run.err;
    PngImage screen;
    EXPECT_TRUE(readPng(png, screen));
    return screen;
}

constexpr int kThumbX = 30, kThumbY = 75;

TEST(ThumbTest, PicturesBecomeThumbnailsTheMenuShowsInTheColoursOfTheirCentre) {
    ScratchDir dir;
    // 640x480: covering 130x155 keeps the middle 403 columns (119 to 521); magenta outside them.
    std::vector<uint8_t> wide(640 * 480 * 3);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // The green band, 117 to 522, includes the 119 to 521 the cover keeps, so every
            // thumbnail pixel should come from green only.
            bool kept = x >= 117 && x < 523;
            uint8_t* pixel = &wide[(y * 640 + x) * 3];
            // Bytes are R, G, B, so the kept colour 0x30, 0x90, 0x50 reads as 0x509030 in the
            // 0x00BBGGRR form of the case table.
            pixel[0] = kept ? 0x30 : 0xFF, pixel[1] = kept ? 0x90 : 0x00, pixel[2] = kept ? 0x50 : 0xFF;
        }
    std::vector<uint8_t> rgba(40 * 40 * 4, 0);  // white, wholly transparent: laid on black
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0xFF;
    struct Case {
        const char* name;
        std::string picture;
        uint32_t centre;  // 0x00BBGGRR
    } cases[] = {
        {"640x480 PNG", makePng(640, 480, PNG_FORMAT_RGB, wide, dir), 0x509030},
        {"100x100 greyscale JPEG", makeSolidJpeg(100, 100, 0x707070, true), 0x707070},
        {"greyscale PNG", makePng(20, 300, PNG_FORMAT_GRAY, std::vector<uint8_t>(20 * 300, 0xC8), dir), 0xC8C8C8},
        {"palette PNG",
         makePng(30, 30, PNG_FORMAT_RGB_COLORMAP, std::vector<uint8_t>(30 * 30, 1), dir,
                 {0xFF, 0xFF, 0xFF, 0x20, 0x60, 0xA0}),
         0xA06020},
        {"transparent PNG", makePng(40, 40, PNG_FORMAT_RGBA, rgba, dir), 0x000000},
        {"8x8 progressive JPEG", encodeJpeg(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 0xA0), 95, true), 0xA0A0A0},
    };
    // The screenshot with no thumbnail file is taken once; every case must differ from it
    // somewhere in the thumbnail's area.
    PngImage missing = menuWithThumbnail("", dir, "missing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in.picture", c.picture);
        std::string out = dir / "thumb.jpg";
        RunResult run = runGantrova({"thumb", dir / "in.picture", out});
        ASSERT_EQ(run.status, 0) << run.err;
        JpegFrame frame = frameOf(readFile(out));
        EXPECT_EQ(frame.marker, 0xC0) << "baseline";
        EXPECT_EQ(frame.width, 130);
        EXPECT_EQ(frame.height, 155);
        EXPECT_EQ(frame.components, 3);
        // The four corners and the middle must all match the centre colour, so the picture is
        // cropped to fill the whole 130x155 with no bars; for the 640x480 case the corners fall
        // inside the green band.
        for (auto [x, y] : {std::pair{0, 0}, {129, 154}, {65, 77}, {0, 154}, {129, 0}})
            EXPECT_TRUE(near(jpegPixel(out, x, y), c.centre, 8))
                << std::hex << jpegPixel(out, x, y) << " at " << std::dec << x << "," << y;

        PngImage shown = menuWithThumbnail(out, dir, "shown");
        EXPECT_TRUE(regionIs(shown, kThumbX + 2, kThumbY + 2, 126, 151, c.centre, 10));
        bool differs = false;
        for (int y = kThumbY; y < kThumbY + 155 && !differs; ++y)
            for (int x = kThumbX; x < kThumbX + 130 && !differs; ++x) differs = shown.at(x, y) != missing.at(x, y);
        EXPECT_TRUE(differs) << "the default picture is shown";
    }
}

TEST(ThumbTest, ShrinkingAveragesInsteadOfPickingPixels) {
    ScratchDir dir;
    // One-pixel stripes of black and white, twice the thumbnail's size: every thumbnail pixel
    // covers one of each, whose light averages to the grey 188 (not 128, and not black or white).
    std::vector<uint8_t> stripes(260 * 310);
    // (x + y) % 2 alternates both across and down, so each 2x2 block has two whites and two
    // blacks, and a 2:1 shrink averages exactly half of each.
    for (int y = 0; y < 310; ++y)
        for (int x = 0; x < 260; ++x) stripes[static_cast<size_t>(y) * 260 + x] = (x + y) % 2 ? 0xFF : 0x00;
    writeFile(dir / "stripes.png", makePng(260, 310, PNG_FORMAT_GRAY, stripes, dir));
    RunResult run = runGantrova({"thumb", dir / "stripes.png", dir / "grey.jpg"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 0xBC is 188 in each channel; tolerance 4 leaves room for JPEG rounding but not for 128 or
    // for a picked black or white pixel.
    for (auto [x, y] : {std::pair{0, 0}, {64, 77}, {65, 78}, {129, 154}, {10, 100}})
        EXPECT_TRUE(near(jpegPixel(dir / "grey.jpg", x, y), 0xBCBCBC, 4))
            << std::hex << jpegPixel(dir / "grey.jpg", x, y);
}

// A picture's bytes with its header declaring another size: a JPEG's frame header (SOF0
// or SOF2), or a PNG's IHDR with its checksum made good again.
std::string declaringSize(std::string picture, uint32_t width, uint32_t height) {
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) picture[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    // Bytes 1 to 3 of a PNG signature spell "PNG"; anything else is treated as a JPEG.
    if (picture.compare(1, 3, "PNG") == 0) {
        // After the 8-byte signature come the IHDR length (8..11) and type (12..15), so the width
        // sits at 16 and the height at 20, both big-endian.
        put32(16, width);
        put32(20, height);
        uint32_t crc = 0xFFFFFFFF;  // over the chunk's type and data
        // CRC-32 over bytes 12 to 28, the four type bytes and the 13 data bytes of IHDR, bit by
        // bit with the reflected polynomial PNG uses; the complemented result replaces the stored
        // checksum at 29 so the forged size is not rejected as a corrupt chunk.
        for (size_t i = 12; i < 29; ++i) {
            crc ^= static_cast<uint8_t>(picture[i]);
            for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
        }
        put32(29, ~crc);
        return picture;
    }
    // A progressive frame header is looked for first, then a baseline one; in both, height comes
    // before width.
    size_t sof = picture.find("\xFF\xC2");
    if (sof == std::string::npos) sof = picture.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    picture[sof + 5] = static_cast<char>(height >> 8);
    picture[sof + 6] = static_cast<char>(height & 0xFF);
    picture[sof + 7] = static_cast<char>(width >> 8);
    picture[sof + 8] = static_cast<char>(width & 0xFF);
    return picture;
}

TEST(ThumbTest, BadPicturesAndUsageErrorsLeaveTheOutputAsItWas) {
    ScratchDir dir;
    // Busy enough that most of the file is picture data, which the cut leaves half of.
    std::vector<uint8_t> busy(100 * 100 * 3);
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = static_cast<uint8_t>(i * 7919 % 251);
    std::string good = encodeJpeg(100, 100, 3, busy);
    writeFile(dir / "good.jpg", good);
    writeFile(dir / "text.jpg", "<gantrova>\r\n");
    writeFile(dir / "cut.jpg", good.substr(0, good.size() / 2));
    std::string png = makePng(20, 20, PNG_FORMAT_RGB, std::vector<uint8_t>(20 * 20 * 3, 0x40), dir);
    // Dropping the last 30 bytes removes the 12-byte IEND chunk and cuts into the chunk before it.
    writeFile(dir / "cut.png", png.substr(0, png.size() - 30));
    writeFile(dir / "empty.png", "");
    // A whole file whose picture data ends long before the picture its header declares.
    writeFile(dir / "short.jpg", declaringSize(encodeJpeg(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 0x40)), 400, 400));
    ASSERT_EQ(mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    // Larger than any picture file, in no room: its first bytes are a good picture's.
    writeFile(dir / "big.jpg", good);
    // 300 << 20 is 314572800 bytes, above the 256 MiB (268435456) limit the expected message
    // names; truncate extends the file without writing those bytes.
    ASSERT_EQ(truncate((dir / "big.jpg").c_str(), 300L << 20), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"thumb", dir / "no-such.jpg", dir / "out.jpg"}, 1, "no-such.jpg: No such file"},
        {{"thumb", dir / "text.jpg", dir / "out.jpg"}, 1, "neither a JPEG nor a PNG"},
        {{"thumb", dir / "empty.png", dir / "out.jpg"}, 1, "neither a JPEG nor a PNG"},
        {{"thumb", dir / "cut.jpg", dir / "out.jpg"}, 1, "cut off"},
        {{"thumb", dir / "cut.png", dir / "out.jpg"}, 1, "cut.png"},
        {{"thumb", dir / "short.jpg", dir / "out.jpg"}, 1, "cut off"},
        {{"thumb", dir / "fifo.jpg", dir / "out.jpg"}, 1, "fifo.jpg: not a regular file"},
        {{"thumb", dir.path, dir / "out.jpg"}, 1, "not a regular file"},
        {{"thumb", dir / "big.jpg", dir / "out.jpg"}, 1, "big.jpg: the file is larger than 256 MiB"},
        {{"thumb", dir / "good.jpg", dir / "no-such-folder/out.jpg"}, 1, "cannot write"},
        {{"thumb"}, 2, "takes two files"},
        {{"thumb", dir / "good.jpg"}, 2, "takes two files"},
        {{"thumb", dir / "good.jpg", dir / "out.jpg", dir / "more.jpg"}, 2, "takes two files"},
        {{"thumb", "--quality", dir / "good.jpg", dir / "out.jpg"}, 2, "unknown option '--quality'"},
        {{"thumb", dir / "good.jpg", dir / "out.png"}, 2, "out.png: the thumbnail is a JPEG: OUT must end in .jpg"},
        {{"thumb", dir / "good.jpg", dir / "out"}, 2, "OUT must end in .jpg or .jpeg"},
        {{"thumb", dir / "good.jpg", dir / "out.jpg.d/out"}, 2, "OUT must end in .jpg or .jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "no arguments");
        writeFile(dir / "out.jpg", "earlier thumbnail");
        RunResult run = runGantrova(c.arguments, 60);
        EXPECT_EQ(run.status, c.status);
        // rfind with position 0 is a prefix test: every message must begin with "gantrova: thumb:
        // ". Status 1 is for bad input and 2 for usage errors.
        EXPECT_EQ(run.err.rfind("gantrova: thumb: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir / "out.jpg"), "earlier thumbnail");
        // A failed run must leave neither OUT changed nor OUT.partial behind.
        EXPECT_FALSE(fileExists(dir / "out.jpg.partial"));
    }
    // Outputs refused for their name must never be created, not even as a partial file.
    for (const char* refused : {"out.png", "out.png.partial", "out", "out.partial"})
        EXPECT_FALSE(fileExists(dir / refused)) << refused;
    RunResult help = runGantrova({"help", "thumb"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: gantrova thumb IN OUT.jpg\n", 0), 0u);
}

// Runs gantrova thumb; in a build without sanitizers (which reserve far more address
// space than they use) within 2 GiB of address space, so that a picture decoded whole
// fails instead of taking the machine's memory.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THUMB_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define THUMB_TEST_ADDRESS_SANITIZER 1
#endif

// --as=2147483648 is 2^31 bytes, the 2 GiB named above; under AddressSanitizer the run goes
// without that limit.
RunResult runThumb(const std::string& in, const std::string& out) {
#if defined(THUMB_TEST_ADDRESS_SANITIZER)
    return runGantrova({"thumb", in, out}, 60);
#else
    return runProgram("/usr/bin/prlimit",
                      {"--as=2147483648", std::string(GANTROVA_BINARY_DIR) + "/gantrova", "thumb", in, out}, 60);
#endif
}

TEST(ThumbTest, PicturesDeclaringHugeSizesAreRefusedFromTheirHeaderInLittleMemory) {
    ScratchDir dir;
    std::vector<uint8_t> grey(8 * 8 * 3, 0xA0);
    std::string progressive = encodeJpeg(8, 8, 3, grey, 95, true);
    std::string baseline = encodeJpeg(8, 8, 3, grey, 95, false);
    std::string png = makePng(8, 8, PNG_FORMAT_RGB, grey, dir);
    struct Case {
        const char* name;
        std::string picture;
        const char* says;
    } cases[] = {
        {"progressive JPEG", declaringSize(progressive, 20000, 20000), "too large (20000x20000"},
        {"progressive JPEG at the largest", declaringSize(progressive, 65405, 65380), "too large (65405x65380"},
        {"baseline JPEG", declaringSize(baseline, 10000, 10000), "too large (10000x10000"},
        {"PNG", declaringSize(png, 10000, 10000), "too large (10000x10000"},
        {"PNG at the largest", declaringSize(png, 65405, 65380), "too large (65405x65380"},
    };
    // The memory a run takes for a picture it reads.
    writeFile(dir / "small.jpg", progressive);
    // An 8x8 progressive JPEG gives the baseline memory a run takes when it really decodes a
    // picture.
    RunResult reference = runThumb(dir / "small.jpg", dir / "reference.jpg");
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each forged file stays under 1000 bytes while declaring, for example, 20000x20000, which
        // decoded as RGB would need 1.2e9 bytes.
        ASSERT_LT(c.picture.size(), 1000u);
        writeFile(dir / "bomb", c.picture);
        writeFile(dir / "out.jpg", "earlier thumbnail");
        RunResult run = runThumb(dir / "bomb", dir / "out.jpg");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("gantrova: thumb: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The peak may exceed the reference by at most 32 MiB (32 * 1024 KiB), far below what
        // decoding the declared size would take, so the size must be refused from the header
        // alone.
        EXPECT_LT(run.peakMemoryKb, reference.peakMemoryKb + 32 * 1024)
            << "peak " << run.peakMemoryKb << " KiB against " << reference.peakMemoryKb << " KiB";
        EXPECT_EQ(readFile(dir / "out.jpg"), "earlier thumbnail");
    }
}

}  // namespace
