// The demo disc's program: a window that shows the arguments it received and the boot
// method that started it (GANTROVA_BOOT_METHOD), until any key or button is pressed or the
// window is closed. Without a display it prints the same on standard output and exits.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Gantrova's own 8 x 8 face (resources/fonts/font8x8.bin): codes 32 to 159, 8 bytes a
// glyph, one byte a row from the top, bit 7 the leftmost pixel.
asm(".section .rodata\n"
    ".balign 8\n"
    "demoFont8x8:\n"
    ".incbin \"" GANTROVA_FONT8X8
    "\"\n"
    "demoFont8x8End:\n"
    ".previous\n");
extern "C" const unsigned char demoFont8x8[] asm("demoFont8x8");
extern "C" const unsigned char demoFont8x8End[] asm("demoFont8x8End");

static constexpr int kFirstCode = 32;
static constexpr int kLastCode = 126;
static constexpr int kScale = 2;          // every font pixel is 2 x 2 screen pixels
static constexpr int kCell = 8 * kScale;  // one character cell
static constexpr int kWindowWidth = 640;
static constexpr int kWindowHeight = 480;
static constexpr int kMargin = 24;
static constexpr int kColumns = (kWindowWidth - 2 * kMargin) / kCell;

static std::string methodText(const char* method) {
    if (!method) return "Boot method: unknown (not started by Gantrova)";
    std::string text = std::string("Boot method: ") + method;
    if (std::strcmp(method, "1") == 0) return text + " (resident loader)";
    if (std::strcmp(method, "2") == 0) return text + " (LoadExecPS2)";
    if (std::strcmp(method, "3") == 0) return text + " (user thread)";
    return text;
}

// The screen's lines: long arguments wrap over several lines.
static std::vector<std::string> screenLines(int argc, char** argv, const char* method) {
    std::vector<std::string> lines = {"Gantrova demo program", "", methodText(method), "",
                                      "Arguments: " + std::to_string(argc)};
    for (int i = 0; i < argc; ++i) {
        std::string line = "argv[" + std::to_string(i) + "] = " + argv[i];
        while (static_cast<int>(line.size()) > kColumns) {
            lines.push_back(line.substr(0, kColumns));
            line = "  " + line.substr(kColumns);
        }
        lines.push_back(line);
    }
    lines.push_back("");
    lines.push_back("Press any key or button to quit.");
    return lines;
}

static void drawText(SDL_Renderer* renderer, const std::string& text, int x, int y) {
    size_t fontSize = static_cast<size_t>(demoFont8x8End - demoFont8x8);
    std::vector<SDL_Rect> ink;
    for (unsigned char c : text) {
        int code = c >= kFirstCode && c <= kLastCode ? c : '?';
        size_t glyph = static_cast<size_t>(code - kFirstCode) * 8;
        for (int row = 0; row < 8 && glyph + row < fontSize; ++row)
            for (int column = 0; column < 8; ++column)
                if (demoFont8x8[glyph + row] & (0x80 >> column))
                    ink.push_back({x + column * kScale, y + row * kScale, kScale, kScale});
        x += kCell;
    }
    if (!ink.empty()) SDL_RenderFillRects(renderer, ink.data(), static_cast<int>(ink.size()));
}

static void drawScreen(SDL_Renderer* renderer, const std::vector<std::string>& lines) {
    SDL_SetRenderDrawColor(renderer, 16, 32, 96, 255);
    SDL_RenderClear(renderer);
    int y = kMargin;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool heading = i == 0;
        SDL_SetRenderDrawColor(renderer, heading ? 255 : 230, heading ? 210 : 230, heading ? 64 : 230, 255);
        drawText(renderer, lines[i], kMargin, y);
        y += kCell + 6;
    }
    SDL_RenderPresent(renderer);
}

static bool displayAvailable() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

int main(int argc, char** argv) {
    const char* method = std::getenv("GANTROVA_BOOT_METHOD");
    std::vector<std::string> lines = screenLines(argc, argv, method);
    std::printf("gantrova_demo: %s, %d argument(s)\n", methodText(method).c_str(), argc);
    for (int i = 0; i < argc; ++i) std::printf("gantrova_demo: argv[%d] = %s\n", i, argv[i]);
    std::fflush(stdout);
    if (!displayAvailable()) return 0;

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return 0;
    SDL_Window* window = SDL_CreateWindow("Gantrova demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                                          kWindowHeight, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }
    SDL_RenderSetLogicalSize(renderer, kWindowWidth, kWindowHeight);
    drawScreen(renderer, lines);

    // Blocks on events: an idle demo costs no CPU.
    bool running = true;
    SDL_Event event;
    while (running && SDL_WaitEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_MOUSEBUTTONDOWN: running = false; break;
            case SDL_KEYDOWN:
                // A key still held from the menu's launch only repeats: it does not quit.
                if (!event.key.repeat) running = false;
                break;
            case SDL_CONTROLLERDEVICEADDED: SDL_GameControllerOpen(event.cdevice.which); break;
            case SDL_WINDOWEVENT: drawScreen(renderer, lines); break;
            default: break;
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
