// The panel over the window's picture after a failed launch, in the built-in 8 x 8 face.
#include "host/failure_screen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/supervisor.h"
#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "resources/resources.h"

static constexpr int kGlyph = 8;       // the face's cell, in frame pixels
static constexpr int kFirstCode = 32;  // the face holds codes 32..159
static constexpr int kLastCode = 159;
static constexpr int kLineHeight = 10;
static constexpr int kPadding = 8;
static constexpr int kMaxColumns = 58;               // a line of text at most, on a 512-pixel screen
static constexpr uint32_t kPanelColor = 0x00401808;  // dark blue (0x00BBGGRR)
static constexpr uint32_t kBorderColor = 0x00FFFFFF;
static constexpr uint32_t kTitleColor = 0x0040E0FF;  // yellow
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
    lines.push_back(returnToMenu ? "Press any button to go back to the menu." : "Close the window to quit.");
    return lines;
}

static void fill(uint32_t* pixels, int width, int x, int y, int w, int h, uint32_t color) {
    for (int row = y; row < y + h; ++row) std::fill(pixels + row * width + x, pixels + row * width + x + w, color);
}

static void drawText(uint32_t* pixels, int width, int height, int x, int y, const std::string& text, uint32_t color) {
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
        drawText(pixels, width, height, x + kPadding, y + kPadding + static_cast<int>(i) * kLineHeight, lines[i],
                 i == 0 ? kTitleColor : kTextColor);
}

void showFailureAndWait() {
    const std::string& reason = kernelLaunchFailure();
    if (!reason.empty()) {
        // Method 2 closes the window before it replaces the menu: a program that then could
        // not be started shows its failure in a window again.
        if (!display().isWindow()) displayOpenWindow();
        std::vector<std::string> lines = launchFailureLines(reason, hostOptions().returnToMenu);
        display().setOverlay(
            [lines](uint32_t* pixels, int width, int height) { paintMessagePanel(pixels, width, height, lines); });
    }
    display().waitUntilClosed();
}

// ---- A failure handed over by the resident loader ----------------------------------------

// The hand-off never names a standard stream: a descriptor opened while one of them was
// closed is moved above them. The original is closed when it was ours (own).
static int aboveStandardStreams(int fd, bool own) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own) close(fd);
    return moved;
}

bool failureScreenHandOff(LoaderHandOff& handOff) {
    ScreenPicture picture;
    picture.pixels = gfxDisplayedFrame();
    picture.width = static_cast<uint32_t>(gfxScreenWidth());
    picture.height = static_cast<uint32_t>(gfxScreenHeight());
    if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) return false;
    int pictureFd = aboveStandardStreams(memfd_create("gantrova-picture", MFD_CLOEXEC), true);
    int exe = aboveStandardStreams(open("/proc/self/exe", O_RDONLY | O_CLOEXEC), true);
    int notices = aboveStandardStreams(sessionNoticeDescriptor(), false);
    if (pictureFd < 0 || exe < 0 || writeHandOff(pictureFd, std::move(picture)) != HandOffError::kNone) {
        if (exe >= 0) close(exe);
        if (pictureFd >= 0) close(pictureFd);
        return false;
    }
    handOff.menuExecutable = exe;
    handOff.window.picture = pictureFd;
    handOff.window.noticePipe = notices;
    handOff.window.fullscreen = hostOptions().fullscreen;
    handOff.window.returnToMenu = hostOptions().returnToMenu;
    return true;
}

// The failure hand-off in kHandOffVariable and the picture it names.
static HandOffError takeHandedOverFailure(const std::string& value, FailureHandOff& failure, ScreenPicture& picture) {
    HandOffMessage message;
    HandOffError error = expectHandOff(handOffFromHex(value, message), message, failure);
    if (error != HandOffError::kNone) return error;
    for (int fd : {failure.window.picture, failure.window.noticePipe})
        if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The menu wrote the picture from the file's start; the offset is where it stopped.
    if (lseek(failure.window.picture, 0, SEEK_SET) != 0) return HandOffError::kReadFailed;
    error = expectHandOff(readHandOff(failure.window.picture, message), message, picture);
    close(failure.window.picture);
    return error;
}

int runHandedOverFailure() {
    const char* value = std::getenv(kHandOffVariable);
    if (!value) return -1;
    std::string encoded = value;
    unsetenv(kHandOffVariable);
    FailureHandOff failure;
    ScreenPicture picture;
    HandOffError error = takeHandedOverFailure(encoded, failure, picture);
    if (error != HandOffError::kNone) {
        std::fprintf(stderr, "gantrova: cannot show the resident loader's failure (%s): %s\n", kHandOffVariable,
                     handOffErrorText(error));
        return 1;
    }
    HostOptions options = hostOptions();
    options.fullscreen = failure.window.fullscreen;
    options.returnToMenu = failure.window.returnToMenu;
    hostSetOptions(options);
    hostCatchInterrupts();
    if (!displayOpenWindow()) return 1;
    padHostStartControllers();
    display().holdPicture(std::move(picture.pixels), static_cast<int>(picture.width), static_cast<int>(picture.height));
    std::vector<std::string> lines = launchFailureLines(failure.reason, options.returnToMenu);
    display().setOverlay([lines](uint32_t* target, int w, int h) { paintMessagePanel(target, w, h, lines); });
    display().waitUntilClosed();
    // In a session this process is still the supervisor's child and holds its notice pipe:
    // closing the window ends the session, as it does on the failure screens of methods 2
    // and 3.
    if (failure.window.noticePipe >= 0 && !display().leftByButton()) {
        RunNotice closed;
        closed.kind = NoticeKind::kWindowClosed;
        writeHandOff(failure.window.noticePipe, closed);
    }
    displayClose();
    return 1;
}
