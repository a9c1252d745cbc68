// The drawing kit's output on the host: frames recorded with --frames, the screenshot
// at the end of the run, and frame buffers written as PNG.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/gfx/gfx_service.h"
#include "platform/pc/media_services.h"
#include "platform/pc/run/run.h"

static void writeScreenshot() {
    const std::string& path = hostOptions().screenshotPath;
    if (path.empty()) return;
    gfxEnsureScreen();
    if (!gfxWritePng(gfxDisplayedBuffer(), path.c_str()))
        fprintf(stderr, "gantrova: cannot write the screenshot %s\n", path.c_str());
}

// --frames: the frame just presented as DIR/NNNNNN.png, NNNNNN the virtual ms
// at which a screen shows it. A television shows each presented frame for at
// least one field, so a frame presented while the previous one is still in its
// first field is shown (and named) at the end of that field: no presented
// frame is lost to a later one of the same millisecond.
void gfxRecordPresentedFrame() {
    const std::string& dir = hostOptions().framesDir;
    GfxService::FrameFiles& files = mediaServices().gfx().frameFiles();
    if (dir.empty() || files.failed) return;
    if (!files.dirReady) {
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        files.dirReady = true;
    }
    int64_t shownNs = std::max(virtualClockNs(), files.nextFreeNs);
    files.nextFreeNs = shownNs + gfxFieldNs();
    char name[32];
    snprintf(name, sizeof name, "/%06lld.png", static_cast<long long>(shownNs / 1000000));
    std::string path = dir + name;
    if (!gfxWritePng(gfxDisplayedBuffer(), path.c_str())) {
        fprintf(stderr, "gantrova: cannot write frames to %s\n", dir.c_str());
        files.failed = true;
    }
}

void gfxAttachHost() {
    GfxService::FrameFiles& files = mediaServices().gfx().frameFiles();
    if (files.hostHooksInstalled) return;
    files.hostHooksInstalled = true;
    hostAtEndOfRun(writeScreenshot);
}

static std::vector<uint32_t> frameOf(int buffer) {
    int width = gfxScreenWidth(), height = gfxScreenHeight();
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame[static_cast<size_t>(y) * width + x] = gfxFrameBufferPixel(buffer, x, y);
    return frame;
}

std::vector<uint32_t> gfxDisplayedFrame() { return frameOf(gfxDisplayedBuffer()); }

bool gfxWritePng(int buffer, const char* path) {
    int width = gfxScreenWidth(), height = gfxScreenHeight();
    if (width <= 0 || height <= 0) return false;
    std::vector<uint32_t> frame = frameOf(buffer);
    return gfxWritePixelsPng(frame.data(), width, height, path);
}

bool gfxWritePixelsPng(const uint32_t* pixels, int width, int height, const char* path) {
    size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3] = pixels[i] & 0xFF;
        rgb[i * 3 + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = (pixels[i] >> 16) & 0xFF;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    bool written = png_image_write_to_file(&image, path, 0, rgb.data(), width * 3, nullptr) != 0;
    png_image_free(&image);
    return written;
}
