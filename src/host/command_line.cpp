// The gantrova command line (a contract: scripts and tests outside the project
// rely on these names and exit statuses).
#include "host/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "platform/pc/pad/pad_host.h"

static const char kUsage[] =
    "Usage: gantrova [OPTION]...\n"
    "Gantrova boot menu: shows the menu of a disc or memory card and starts the chosen program.\n"
    "\n"
    "  --disc PATH          the disc: a directory (or ISO 9660 image) served as cdrom0:\n"
    "  --card PATH          the memory card: a directory served as mc0:\n"
    "                       (default $XDG_DATA_HOME/gantrova/mc0)\n"
    "  --language N|en|es   console language number (3 = Spanish); en = 1, es = 3\n"
    "                       (default: from the locale)\n"
    "  --video ntsc|pal     video standard (default ntsc: 512x448; pal: 512x512)\n"
    "  --headless           no window and no sound device; virtual time runs as fast as it can\n"
    "  --input FILE         scripted controller: lines 'MS BUTTONS', 'MS unplug', 'MS plug'\n"
    "  --until MS           end the run when the virtual clock reaches MS milliseconds\n"
    "  --screenshot FILE    at the end of the run, write the frame on screen as PNG\n"
    "  --frames DIR         write every presented frame as DIR/NNNNNN.png (virtual ms)\n"
    "  --audio-out FILE     write the music as heard to a WAV file\n"
    "  --emulator CMD       command that runs console (MIPS) ELF programs; {} = the file\n"
    "  --fullscreen         start the window in fullscreen (F11 toggles)\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Keys: arrows move, Enter/X launch, Backspace/C boot method, Tab credits,\n"
    "T mute, 1/3 volume down/up, Q/E previous/next page, S exit, F11 fullscreen.\n";

static int usageError(const char* format, const char* what) {
    std::fprintf(stderr, "gantrova: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\nTry 'gantrova --help' for more information.\n");
    return 2;
}

int hostLocaleLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "es", 2) == 0 ? 3 : 1;
    }
    return 1;
}

static bool parseNumber(const char* text, long long minimum, long long maximum, long long* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum) return false;
    *out = value;
    return true;
}

int hostParseCommandLine(int argc, char** argv) {
    HostOptions& options = hostOptions();
    options.language = hostLocaleLanguage();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool hasInlineValue = false;
        if (auto equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            hasInlineValue = true;
        }
        auto takesValue = [&](const char* name) { return option == name; };
        bool needsValue = takesValue("--disc") || takesValue("--card") || takesValue("--language") ||
                          takesValue("--video") || takesValue("--input") || takesValue("--until") ||
                          takesValue("--screenshot") || takesValue("--frames") ||
                          takesValue("--audio-out") || takesValue("--emulator");
        if (needsValue && !hasInlineValue) {
            if (i + 1 >= argc) return usageError("option '%s' needs a value", option.c_str());
            value = argv[++i];
        } else if (!needsValue && hasInlineValue) {
            return usageError("option '%s' takes no value", option.c_str());
        }

        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--version") {
            std::puts("gantrova 1.41");
            return 0;
        } else if (option == "--disc") {
            options.discPath = value;
        } else if (option == "--card") {
            options.cardPath = value;
        } else if (option == "--language") {
            long long number;
            if (value == "en") {
                options.language = 1;
            } else if (value == "es") {
                options.language = 3;
            } else if (parseNumber(value.c_str(), 0, 31, &number)) {
                options.language = static_cast<int>(number);
            } else {
                return usageError("invalid --language '%s' (a number 0-31, en or es)", value.c_str());
            }
        } else if (option == "--video") {
            if (value == "ntsc") {
                options.pal = false;
            } else if (value == "pal") {
                options.pal = true;
            } else {
                return usageError("invalid --video '%s' (ntsc or pal)", value.c_str());
            }
        } else if (option == "--headless") {
            options.headless = true;
        } else if (option == "--input") {
            options.inputScript = value;
        } else if (option == "--until") {
            long long number;
            if (!parseNumber(value.c_str(), 0, 1000000000000LL, &number))
                return usageError("invalid --until '%s' (virtual milliseconds)", value.c_str());
            options.untilMs = number;
        } else if (option == "--screenshot") {
            options.screenshotPath = value;
        } else if (option == "--frames") {
            options.framesDir = value;
        } else if (option == "--audio-out") {
            options.audioOutPath = value;
        } else if (option == "--emulator") {
            options.emulator = value;
        } else if (option == "--fullscreen") {
            options.fullscreen = true;
        } else if (option.rfind("-", 0) == 0) {
            return usageError("unknown option '%s'", option.c_str());
        } else {
            return usageError("unexpected argument '%s'", option.c_str());
        }
    }

    if (!options.inputScript.empty()) {
        char error[512];
        if (!padLoadScript(options.inputScript.c_str(), error, sizeof error))
            return usageError("--input: %s", error);
    }
    if (!options.framesDir.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(options.framesDir, failed);
        if (failed || !std::filesystem::is_directory(options.framesDir))
            return usageError("--frames: cannot create directory '%s'", options.framesDir.c_str());
    }
    return -1;
}
