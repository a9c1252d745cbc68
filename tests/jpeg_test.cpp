// Picture decoding: sizes and rows of colour and greyscale pictures, warnings,
// truncated pictures and data that is no JPEG at all. Pictures are made here
// with libjpeg's compressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/pc/log/log_host.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "ui/jpeg.h"

namespace {

constexpr unsigned char kUntouched = 0xAB;

// A colour picture whose pixels vary everywhere (so that every row costs data),
// never reaching the untouched marker value.
std::string makePatternJpeg(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>((x * 7 + y * 13) % 128);
            pixel[1] = static_cast<uint8_t>((x * x + y) % 128);
            pixel[2] = static_cast<uint8_t>((x ^ y) % 128);
        }
    }
    return encodeJpeg(width, height, 3, pixels, 90);
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Inserts bytes just before the first occurrence of a marker (0xFF, code).
std::string insertBeforeMarker(std::string jpeg, unsigned char code, const std::string& bytes) {
    std::string marker = {'\xFF', static_cast<char>(code)};
    size_t at = jpeg.find(marker, 2);
    jpeg.insert(at, bytes);
    return jpeg;
}

struct Decoded {
    int openResult = 0;
    JpegInfo info{};
    int readResult = 0;
    std::vector<unsigned char> pixels;  // the destination, with 64 guard bytes after it
};

Decoded decode(const std::string& jpeg, size_t destinationSize = 0) {
    Decoded d;
    d.openResult = jpegOpenBuffer(bytesOf(jpeg), static_cast<uint32_t>(jpeg.size()));
    jpegQueryInfo(&d.info);
    size_t size = destinationSize ? destinationSize
                                  : static_cast<size_t>(d.info.width) * d.info.height * d.info.bytesPerPixel;
    d.pixels.assign(size + 64, kUntouched);
    d.readResult = jpegReadRows(d.pixels.data());
    jpegCloseDecoder();
    return d;
}

bool guardIntact(const Decoded& d) {
    for (size_t i = d.pixels.size() - 64; i < d.pixels.size(); ++i)
        if (d.pixels[i] != kUntouched) return false;
    return true;
}

}  // namespace

TEST(Jpeg, ColourAndGreyscalePicturesReportTheirSizeAndFillExactlyTheirRows) {
    struct Case {
        int width, height;
        bool greyscale;
        uint32_t color;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {20, 10, false, 0x3060C0, 3},
        {40, 24, true, 0x70, 1},
        {530, 530, false, 0x2080E0, 3},  // 842,700 bytes, rows of 1,590
        {130, 155, false, 0x10F010, 3},
    };
    for (const Case& c : cases) {
        freshRun();
        Decoded d = decode(makeSolidJpeg(c.width, c.height, c.color, c.greyscale));
        EXPECT_EQ(d.openResult, 0);
        EXPECT_EQ(d.readResult, 0);
        EXPECT_EQ(d.info.width, c.width);
        EXPECT_EQ(d.info.height, c.height);
        EXPECT_EQ(d.info.bytesPerPixel, c.bytesPerPixel);
        size_t size = static_cast<size_t>(c.width) * c.height * c.bytesPerPixel;
        if (c.width == 530) {
            EXPECT_EQ(size, 842700u);
        }
        EXPECT_TRUE(guardIntact(d)) << c.width << "x" << c.height;
        int wrong = 0;
        for (size_t i = 0; i < size; ++i) {
            int expected = (c.color >> (8 * (i % c.bytesPerPixel))) & 0xFF;
            if (std::abs(d.pixels[i] - expected) > 3) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
        EXPECT_EQ(hostStandardLog(), "");
    }
}

TEST(Jpeg, DataThatIsNoPictureIsLoggedAndAbandoned) {
    struct Case {
        std::string data;
        std::string logLine;  // empty: any one line
    };
    std::string good = makeSolidJpeg(16, 16, 0x808080);
    const Case cases[] = {
        {"hello, world", "Not a JPEG file: starts with 0x68 0x65\n"},
        {std::string("\x00\x01", 2), "Not a JPEG file: starts with 0x00 0x01\n"},
        {"", ""},                  // nothing at all
        {good.substr(0, 20), ""},  // the header cut short
    };
    for (const Case& c : cases) {
        freshRun();
        Decoded d = decode(c.data, 100);
        EXPECT_EQ(d.openResult, -1);
        EXPECT_EQ(d.info.width, 0);
        EXPECT_EQ(d.info.height, 0);
        EXPECT_EQ(d.info.bytesPerPixel, 0);
        EXPECT_EQ(d.readResult, -1);
        EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), kUntouched), static_cast<long>(d.pixels.size()));
        std::string log = hostStandardLog();
        if (!c.logLine.empty())
            EXPECT_EQ(log, c.logLine);
        else
            EXPECT_EQ(countOf(log, "\n"), 1) << log;
        // Closing again is harmless, and the next picture decodes.
        jpegCloseDecoder();
        Decoded next = decode(good);
        EXPECT_EQ(next.openResult, 0);
        EXPECT_EQ(next.info.width, 16);
        EXPECT_EQ(next.readResult, 0);
    }
}

// Pictures that cannot be shown are given up before any row is asked for: one whose
// header declares far more pixels than a screen (a few hundred bytes may declare
// gigabytes), and a progressive one that ends before its last scan.
TEST(Jpeg, HugeAndCutProgressivePicturesAreRefusedAtTheOpen) {
    std::vector<uint8_t> pixels(32 * 32 * 3, 0x60);
    const std::string progressive = encodeJpeg(32, 32, 3, pixels, 90, true);
    auto declaring = [&](int width, int height) {
        std::string jpeg = progressive;
        size_t sof = jpeg.find("\xFF\xC2");
        jpeg[sof + 5] = static_cast<char>(height >> 8);
        jpeg[sof + 6] = static_cast<char>(height);
        jpeg[sof + 7] = static_cast<char>(width >> 8);
        jpeg[sof + 8] = static_cast<char>(width);
        return jpeg;
    };
    struct Case {
        const char* title;
        std::string data;
        const char* log;
    };
    const Case cases[] = {
        {"20000 x 20000", declaring(20000, 20000), ""},
        {"65405 x 65380", declaring(65405, 65380), ""},
        {"1025 x 1024", declaring(1025, 1024), ""},
        {"cut in half", progressive.substr(0, progressive.size() / 2), "Premature end of JPEG file\n"},
        {"without its end marker", progressive.substr(0, progressive.size() - 2), "Premature end of JPEG file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        freshRun();
        Decoded d = decode(c.data, 100);
        EXPECT_EQ(d.openResult, -1);
        EXPECT_EQ(d.info.width, 0);
        EXPECT_EQ(d.info.height, 0);
        EXPECT_EQ(d.readResult, -1);
        EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), kUntouched), static_cast<long>(d.pixels.size()));
        EXPECT_EQ(hostStandardLog(), c.log);
    }
    // The whole progressive picture decodes, and so does one of 1024 x 1024.
    for (const std::string& whole : {progressive, declaring(1024, 1024)}) {
        freshRun();
        Decoded d = decode(whole);
        EXPECT_GT(d.info.width, 0);
        EXPECT_NE(d.pixels[0], kUntouched);
    }
    freshRun();
    Decoded d = decode(progressive);
    EXPECT_EQ(d.openResult, 0);
    EXPECT_EQ(d.readResult, 0);
    EXPECT_EQ(d.info.width, 32);
    EXPECT_EQ(d.pixels[0], 0x60);
    EXPECT_EQ(hostStandardLog(), "");
}

TEST(Jpeg, TruncatedPictureStopsWhereTheDataStops) {
    freshRun();
    std::string whole = makePatternJpeg(64, 256);
    std::string cut = whole.substr(0, whole.size() / 2);
    Decoded d = decode(cut);
    EXPECT_EQ(d.openResult, 0);
    EXPECT_EQ(d.readResult, 0);
    ASSERT_EQ(d.info.width, 64);
    ASSERT_EQ(d.info.height, 256);
    const int rowBytes = 64 * 3;
    auto rowUntouched = [&](int row) {
        for (int i = 0; i < rowBytes; ++i)
            if (d.pixels[row * rowBytes + i] != kUntouched) return false;
        return true;
    };
    int firstUntouched = 0;
    while (firstUntouched < 256 && !rowUntouched(firstUntouched)) ++firstUntouched;
    EXPECT_GT(firstUntouched, 0);
    EXPECT_LT(firstUntouched, 256);
    for (int row = firstUntouched; row < 256; ++row) EXPECT_TRUE(rowUntouched(row)) << row;
    EXPECT_TRUE(guardIntact(d));
    EXPECT_EQ(hostStandardLog(), "Application transferred too few scanlines\n");
}

TEST(Jpeg, OnlyTheFirstWarningIsLoggedAndBothCallsReportIt) {
    freshRun();
    std::string jpeg = makeSolidJpeg(32, 32, 0x4080C0);
    // Stray bytes before the scan and before the end marker: two warnings.
    jpeg = insertBeforeMarker(jpeg, 0xDA, std::string(3, '\0'));
    jpeg = insertBeforeMarker(jpeg, 0xD9, std::string(5, '\0'));
    Decoded d = decode(jpeg);
    EXPECT_EQ(d.openResult, -1);
    EXPECT_EQ(d.readResult, -1);
    EXPECT_EQ(d.info.width, 32);
    EXPECT_TRUE(guardIntact(d));
    EXPECT_EQ(hostStandardLog(), "Corrupt JPEG data: 3 extraneous bytes before marker 0xda\n");
    // The count starts again with the next picture.
    hostClearLogs();
    Decoded next = decode(makeSolidJpeg(8, 8, 0));
    EXPECT_EQ(next.openResult, 0);
    EXPECT_EQ(next.readResult, 0);
    EXPECT_EQ(hostStandardLog(), "");
}

TEST(Jpeg, CallsWithoutAnOpenPictureAreHarmless) {
    freshRun();
    jpegCloseDecoder();
    JpegInfo info{1, 2, 3};
    jpegQueryInfo(&info);
    EXPECT_EQ(info.width, 0);
    unsigned char byte = kUntouched;
    EXPECT_EQ(jpegReadRows(&byte), -1);
    EXPECT_EQ(byte, kUntouched);
    // A picture left open is abandoned by the next open.
    std::string jpeg = makeSolidJpeg(8, 8, 0xFFFFFF);
    EXPECT_EQ(jpegOpenBuffer(bytesOf(jpeg), static_cast<uint32_t>(jpeg.size())), 0);
    Decoded d = decode(makeSolidJpeg(24, 16, 0));
    EXPECT_EQ(d.info.width, 24);
    EXPECT_EQ(d.readResult, 0);
}

TEST(Jpeg, DamagedPicturesNeverEndTheProgram) {
    // Bytes of a real picture overwritten, dropped or cut at random (fixed seed):
    // every call returns, whatever the library thinks of the data.
    freshRun();
    hostSetLogEcho(false);
    const std::string original = makePatternJpeg(48, 40);
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % limit;
    };
    int decoded = 0;
    for (int round = 0; round < 300; ++round) {
        std::string damaged = original;
        int changes = 1 + random(8);
        for (int k = 0; k < changes; ++k) {
            size_t at = random(static_cast<uint32_t>(damaged.size()));
            switch (random(3)) {
                case 0: damaged[at] = static_cast<char>(random(256)); break;
                case 1: damaged.erase(at, 1 + random(16)); break;
                default: damaged.resize(at); break;
            }
            if (damaged.empty()) break;
        }
        int open = jpegOpenBuffer(bytesOf(damaged), static_cast<uint32_t>(damaged.size()));
        JpegInfo info{};
        jpegQueryInfo(&info);
        size_t size = static_cast<size_t>(info.width) * info.height * info.bytesPerPixel;
        std::vector<unsigned char> destination(size + 1);
        jpegReadRows(destination.data());
        jpegCloseDecoder();
        if (open == 0 && size > 0) ++decoded;
    }
    hostSetLogEcho(true);
    // The damage did not stop every picture from opening, and the decoder still works.
    EXPECT_GT(decoded, 0);
    Decoded d = decode(original);
    EXPECT_EQ(d.openResult, 0);
    EXPECT_EQ(d.info.width, 48);
}
