// The panel over the window's picture after a failed launch, in the built-in 8 x 8 face.
#include "host/failure_screen.h"

#include <algorithm>
#include <cctype>

#include "host/host.h"
#include "host/window.h"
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
    int x = (width - panelWidth) / 2, y = (height - panelHeight) / 2;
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
        if (!windowIsOpen()) windowOpen();
        std::vector<std::string> lines = launchFailureLines(reason, hostOptions().returnToMenu);
        windowSetOverlay([lines](uint32_t* pixels, int width, int height) {
            paintMessagePanel(pixels, width, height, lines);
        });
    }
    windowWaitUntilClosed();
}
