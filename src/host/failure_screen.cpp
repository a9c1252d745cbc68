// The panel over the window's picture after a failed launch, in the built-in 8 x 8 face.
#include "host/failure_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/run/run.h"
#include "host/supervisor.h"
#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "platform/pc/kernel/kernel_host.h"
#include "resources/resources.h"

static constexpr int kGlyph = 8;           // the face's cell, in frame pixels
static constexpr int kFirstCode = 32;      // the face holds codes 32..159
static constexpr int kLastCode = 159;
static constexpr int kLineHeight = 10;
static constexpr int kPadding = 8;
static constexpr int kMaxColumns = 58;     // a line of text at most, on a 512-pixel screen
static constexpr uint32_t kPanelColor = 0x00401808;   // dark blue (0x00BBGGRR)
static constexpr uint32_t kBorderColor = 0x00FFFFFF;
static constexpr uint32_t kTitleColor = 0x0040E0FF;   // yellow
static constexpr uint32_t kTextColor = 0x00FFFFFF;

// Words of text laid in lines of at most columns characters; a longer word (a path) is cut.
static void wrapInto(const std::string& text, size_t columns, std::vector<std::string>& lines) {
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        while (word.size() > columns) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, columns));
            word.erase(0, columns);
        }
        if (!line.empty() && line.size() + 1 + word.size() > columns) lines.push_back(line), line.clear();
        line += line.empty() ? word : " " + word;
    }
    if (!line.empty()) lines.push_back(line);
}

void wrapPanelText(const std::string& text, std::vector<std::string>& lines) { wrapInto(text, kMaxColumns, lines); }

std::vector<std::string> launchFailureLines(const std::string& reason, bool returnToMenu) {
    std::vector<std::string> lines = {"The program could not be started.", ""};
    std::string text = reason;
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    wrapInto(text + ".", kMaxColumns, lines);
    lines.push_back("");
    lines.push_back(returnToMenu ? "Press any button to go back to the menu."
                                 : "Close the window to quit.");
    return lines;
}

static void fill(uint32_t* pixels, int width, int x, int y, int w, int h, uint32_t color) {
    for (int row = y; row < y + h; ++row) std::fill(pixels + row * width + x, pixels + row * width + x + w, color);
}

static void drawText(uint32_t* pixels, int width, int height, int x, int y, const std::string& text,
                     uint32_t color) {
    for (size_t i = 0; i < text.size(); ++i) {
        int code = static_cast<unsigned char>(text[i]);
        if (code < kFirstCode || code > kLastCode) code = '?';
        const unsigned char* glyph = font8x8.bytes + (code - kFirstCode) * kGlyph;
        int left = x + static_cast<int>(i) * kGlyph;
        for (int row = 0; row < kGlyph; ++row)
            for (int column = 0; column < kGlyph; ++column) {
                int px = left + column, py = y + row;
                if ((glyph[row] & (0x80 >> column)) && px >= 0 && px < width && py >= 0 && py < height)
                    pixels[py * width + px] = color;
            }
    }
}

void paintMessagePanel(uint32_t* pixels, int width, int height, const std::vector<std::string>& lines) {
    size_t columns = 0;
    for (const std::string& line : lines) columns = std::max(columns, line.size());
    int panelWidth = std::min(width, static_cast<int>(columns) * kGlyph + 2 * kPadding);
    int panelHeight = std::min(height, static_cast<int>(lines.size()) * kLineHeight + 2 * kPadding);
    // Below the middle, where the console's own screens keep their captions clear.
    int x = (width - panelWidth) / 2, y = std::max(0, height * 5 / 8 - panelHeight / 2);
    fill(pixels, width, x, y, panelWidth, panelHeight, kBorderColor);
    fill(pixels, width, x + 1, y + 1, panelWidth - 2, panelHeight - 2, kPanelColor);
    for (size_t i = 0; i < lines.size(); ++i)
        drawText(pixels, width, height, x + kPadding, y + kPadding + static_cast<int>(i) * kLineHeight,
                 lines[i], i == 0 ? kTitleColor : kTextColor);
}

void showFailureAndWait() {
    const std::string& reason = kernelLaunchFailure();
    if (!reason.empty()) {
        // Method 2 closes the window before it replaces the menu: a program that then could
        // not be started shows its failure in a window again.
        if (!display().isWindow()) displayOpenWindow();
        std::vector<std::string> lines = launchFailureLines(reason, hostOptions().returnToMenu);
        display().setOverlay([lines](uint32_t* pixels, int width, int height) {
            paintMessagePanel(pixels, width, height, lines);
        });
    }
    display().waitUntilClosed();
}

// ---- A failure handed over by the resident loader ----------------------------------------
// The picture: "GPIC", width and height (32 bits each, this machine's order), then the pixels.
static constexpr char kPictureMagic[4] = {'G', 'P', 'I', 'C'};
static constexpr int kMaxPictureSide = 1024;

static bool writeAll(int fd, const void* bytes, size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = write(fd, next, size);
        if (written <= 0) return false;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::string failureScreenHandOff() {
    std::vector<uint32_t> frame = gfxDisplayedFrame();
    int32_t size[2] = {gfxScreenWidth(), gfxScreenHeight()};
    if (frame.size() != static_cast<size_t>(size[0]) * static_cast<size_t>(size[1])) return "";
    int picture = memfd_create("gantrova-picture", 0);
    if (picture < 0) return "";
    int exe = open("/proc/self/exe", O_RDONLY);
    if (exe < 0 || !writeAll(picture, kPictureMagic, sizeof kPictureMagic) ||
        !writeAll(picture, size, sizeof size) || !writeAll(picture, frame.data(), frame.size() * 4)) {
        if (exe >= 0) close(exe);
        close(picture);
        return "";
    }
    std::string flags = std::string(hostOptions().fullscreen ? "f" : "") + (hostOptions().returnToMenu ? "r" : "");
    return std::to_string(exe) + "," + std::to_string(picture) + "," + flags;
}

static bool readPicture(int fd, std::vector<uint32_t>& pixels, int& width, int& height) {
    char magic[4];
    int32_t size[2];
    if (pread(fd, magic, sizeof magic, 0) != sizeof magic || std::memcmp(magic, kPictureMagic, 4) != 0 ||
        pread(fd, size, sizeof size, 4) != sizeof size || size[0] <= 0 || size[1] <= 0 ||
        size[0] > kMaxPictureSide || size[1] > kMaxPictureSide)
        return false;
    width = size[0];
    height = size[1];
    pixels.assign(static_cast<size_t>(width) * height, 0);
    ssize_t bytes = static_cast<ssize_t>(pixels.size() * 4);
    return pread(fd, pixels.data(), static_cast<size_t>(bytes), 12) == bytes;
}

int runHandedOverFailure() {
    const char* show = std::getenv(kFailureShowVariable);
    const char* reasonText = std::getenv(kFailureReasonVariable);
    if (!show || !reasonText) return -1;
    std::string reason = reasonText;
    int picture = -1, used = 0;
    bool understood = std::sscanf(show, "%d,%n", &picture, &used) == 1 && picture >= 0;
    std::string flags = understood ? show + used : "";
    unsetenv(kFailureShowVariable);
    unsetenv(kFailureReasonVariable);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!understood || !readPicture(picture, pixels, width, height)) return -1;
    close(picture);
    HostOptions options = hostOptions();
    options.fullscreen = flags.find('f') != std::string::npos;
    options.returnToMenu = flags.find('r') != std::string::npos;
    hostSetOptions(options);
    hostCatchInterrupts();
    if (!displayOpenWindow()) return 1;
    padHostStartControllers();
    display().holdPicture(std::move(pixels), width, height);
    std::vector<std::string> lines = launchFailureLines(reason, options.returnToMenu);
    display().setOverlay([lines](uint32_t* target, int w, int h) { paintMessagePanel(target, w, h, lines); });
    display().waitUntilClosed();
    // In a --return session this process is still the supervisor's child: closing the
    // window ends the session, as it does on the failure screens of methods 2 and 3.
    if (options.returnToMenu && !display().leftByButton()) kill(getppid(), sessionEndSignal);
    displayClose();
    return 1;
}
