// gantrova-testing: gantrova with the tests' seams, installed before main runs and each
// driven by a variable of the environment a test sets:
//   GANTROVA_FAIL_MODULES="rom0:MCMAN=-5,amigamod.irx=-1"  the named module loads fail with
//       those results (amigamod.irx names the carried music module image);
//   GANTROVA_WINDOW_PICTURE=PATH  a window that would wait for its user writes what it shows
//       to this PNG file and goes on instead;
//   GANTROVA_WATCH_PAUSE_MS="MS,MS,..."  a headless watched run holds its clock at the first
//       of these moments after its start until the watch starts it again;
//   GANTROVA_END_GRACE_MS=MS  a started program told to end is killed after MS milliseconds
//       instead of two seconds;
//   GANTROVA_GUARD_BUTTONS="SELECT+START"  the guard of a started program reads these buttons
//       as held on the controller (names as in --input scripts), and GANTROVA_END_CHORD_MS=MS
//       how long its chord must be held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/seams.h"
#include "platform/pad.h"
#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"

namespace {

constexpr char kMusicModuleImage[] = "amigamod.irx";

void failModules() {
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
            if (module == kMusicModuleImage)
                iopFailModuleBuffer(result);
            else
                kernelFailModule(module.c_str(), result);
        }
        start = end + 1;
    }
}

uint16_t guardButtons() {
    std::string names = std::getenv("GANTROVA_GUARD_BUTTONS");
    uint16_t buttons = 0;
    if (names.find("SELECT") != std::string::npos) buttons |= kButtonSelect;
    if (names.find("START") != std::string::npos) buttons |= kButtonStart;
    if (names.find("CROSS") != std::string::npos) buttons |= kButtonCross;
    return buttons;
}

int64_t watchPauseAfter(int64_t startNs) {
    const char* pause = std::getenv("GANTROVA_WATCH_PAUSE_MS");
    for (const char* at = pause; at && *at; at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : "") {
        int64_t ns = std::atoll(at) * 1000000LL;
        if (ns > startNs) return ns;
    }
    return -1;
}

void writeWindowPicture(const uint32_t* pixels, int width, int height) {
    const char* path = std::getenv("GANTROVA_WINDOW_PICTURE");
    if (width <= 0 || height <= 0 || !gfxWritePixelsPng(pixels, width, height, path))
        std::fprintf(stderr, "gantrova: cannot write the window picture %s\n", path);
}

[[maybe_unused]] const bool installed = [] {
    hostSeams.atRunStart = failModules;
    hostSeams.watchPauseAfter = watchPauseAfter;
    if (std::getenv("GANTROVA_WINDOW_PICTURE")) displaySetUserStandIn(writeWindowPicture);
    if (const char* grace = std::getenv("GANTROVA_END_GRACE_MS")) kernelSetEndGraceMs(std::atoi(grace));
    if (std::getenv("GANTROVA_GUARD_BUTTONS")) hostSeams.guardButtons = guardButtons;
    if (const char* hold = std::getenv("GANTROVA_END_CHORD_MS")) hostSeams.endChordHoldMs = std::atoi(hold);
    return true;
}();

}  // namespace
