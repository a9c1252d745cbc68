// Host entry: reads the command line, opens the window unless headless, runs
// the menu's entry routine and finishes the run with its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "app/entry.h"
#include "platform/command_line.h"
#include "platform/fileio.h"
#include "platform/gfx.h"
#include "platform/host.h"
#include "platform/iop.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/pad.h"
#include "platform/window.h"
#include "tools/check/check_command.h"

// GANTROVA_FAIL_MODULES="rom0:MCMAN=-5,amigamod.irx=-1" makes module loads fail,
// so that the start-up failure paths can be tried on the real program.
static void applyModuleFailures() {
    const char* failures = std::getenv("GANTROVA_FAIL_MODULES");
    if (!failures) return;
    std::string list = failures;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        size_t equals = entry.rfind('=');
        if (equals != std::string::npos) {
            std::string module = entry.substr(0, equals);
            int result = std::atoi(entry.c_str() + equals + 1);
            if (module == "amigamod.irx")
                iopFailModuleBuffer(result);
            else
                kernelFailModule(module.c_str(), result);
        }
        start = end + 1;
    }
}

// Whether text is what the printf-style format would print, for some values.
static bool fitsFormat(const char* format, const char* text) {
    while (*format) {
        if (*format != '%' || format[1] == '%') {
            if (*format == '%') ++format;
            if (*format++ != *text++) return false;
            continue;
        }
        ++format;
        while (*format && std::strchr("0123456789.-+ #lhz", *format)) ++format;
        char conversion = *format ? *format++ : 's';
        if (conversion == 's') {
            for (const char* rest = text;; ++rest) {
                if (fitsFormat(format, rest)) return true;
                if (!*rest) return false;
            }
        }
        while (*text == ' ') ++text;
        if (*text == '-') ++text;
        const char* digits = conversion == 'x' || conversion == 'X' ? "0123456789abcdefABCDEF"
                                                                    : "0123456789.";
        size_t count = std::strspn(text, digits);
        if (count == 0) return false;
        text += count;
    }
    return *text == '\0';
}

// The picture decoder's messages name no file: after one, name the picture
// read last (a thumbnail is read whole just before it is decoded).
static void namePictureAfterDecoderMessage(const std::string& text) {
    const char* path = fioLastReadPath();
    if (!*path) return;
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    jpeg_error_mgr messages{};
    jpeg_std_error(&messages);
    for (int code = 1; code <= messages.last_jpeg_message; ++code) {
        const char* format = messages.jpeg_message_table[code];
        if (format && fitsFormat(format, line.c_str())) {
            std::fprintf(stderr, "gantrova: picture %s: the JPEG decoder says: %s\n", path,
                         line.c_str());
            return;
        }
    }
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return checkCommand(argc - 1, argv + 1);
    if (argc == 3 && std::strcmp(argv[1], "help") == 0 && std::strcmp(argv[2], "check") == 0) return checkHelp();
    int status = hostParseCommandLine(argc, argv);
    if (status >= 0) return status;
    applyModuleFailures();
    hostWatchStandardLog(namePictureAfterDecoderMessage);
    // So that a run stopped before the screen is set up still leaves its screenshot.
    gfxAttachHost();
    if (!hostOptions().headless && windowOpen()) padHostStartControllers();

    try {
        gantrovaEntry();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    hostFinishRun();
    windowClose();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
