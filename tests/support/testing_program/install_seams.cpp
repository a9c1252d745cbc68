// gantrova-testing: gantrova with the tests' seams, installed before main runs and each
// driven by a variable of the environment a test sets:
//   GANTROVA_FAIL_MODULES="rom0:MCMAN=-5,amigamod.irx=-1"  the named module loads fail with
//       those results (amigamod.irx names the carried music module image);
//   GANTROVA_WINDOW_PICTURE=PATH  a window that would wait for its user writes what it shows
//       to this PNG file and goes on instead;
//   GANTROVA_WATCH_PAUSE_MS="MS,MS,..."  the first watched run holds its clock at the
//       first moment until the watch starts it again, the next run at the second, ...;
//   GANTROVA_WATCH_LOOK_MS="MS,MS,..."  a watched run waits at each of these moments
//       until the watch has looked at the files: it goes on when they did not change;
//   GANTROVA_STEPPED_WALL_CLOCK=1  a window keeps time on a clock that moves only while it
//       waits for events, as fast as the run goes (no real waiting).
//   GANTROVA_MENU_STOP_AT_WRITE="N" or "N:stop"  `gantrova menu` is killed (SIGKILL) just before
//       its Nth change to a disc or card folder, or stops there (SIGSTOP) until it is continued.
//   GANTROVA_CARD_WRITE_FAULT="fail:N", "stop:N" or "count"  the Nth step of the card writers
//       fails with EIO or kills the program; "count" says at exit how many steps there were;
//   GANTROVA_CARD_LOCK_CLOCK="stepped" or "frozen"  a wait for a held card runs out at once,
//       or never.
//   GANTROVA_IOP_INLINE=1  the IOP serves its calls inline and mixes the song on the
//       caller's time, as a platform without threads does.
//   GANTROVA_END_GRACE_MS=MS  a started program told to end is killed after MS milliseconds
//       instead of two seconds;
//   GANTROVA_GUARD_BUTTONS="SELECT+START"  the guard of a started program reads these buttons
//       as held on the controller (names as in --input scripts), and GANTROVA_END_CHORD_MS=MS
//       how long its chord must be held.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../wall_clock_seam.h"
#include "host/seams.h"
#include "platform/pad.h"
#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "support/card_write_faults.h"
#include "tests/support/menu_write_seam.h"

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

void atRunStart() {
    failModules();
    const char* inlineCalls = std::getenv("GANTROVA_IOP_INLINE");
    if (inlineCalls && std::strcmp(inlineCalls, "1") == 0) iopServeInline(true);
}

uint16_t guardButtons() {
    std::string names = std::getenv("GANTROVA_GUARD_BUTTONS");
    uint16_t buttons = 0;
    if (names.find("SELECT") != std::string::npos) buttons |= kButtonSelect;
    if (names.find("START") != std::string::npos) buttons |= kButtonStart;
    if (names.find("CROSS") != std::string::npos) buttons |= kButtonCross;
    return buttons;
}

// The first of the moments in the variable (milliseconds, by commas) after startNs; -1 for none.
int64_t momentAfter(const char* variable, int64_t startNs) {
    const char* moments = std::getenv(variable);
    for (const char* at = moments; at && *at; at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : "") {
        int64_t ns = std::atoll(at) * 1000000LL;
        if (ns > startNs) return ns;
    }
    return -1;
}

// The run-th moment of GANTROVA_WATCH_PAUSE_MS; -1 for none.
int64_t watchPauseAt(int run) {
    const char* at = std::getenv("GANTROVA_WATCH_PAUSE_MS");
    for (int i = 0; at && *at && i < run; ++i) at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : "";
    return at && *at ? std::atoll(at) * 1000000LL : -1;
}
int64_t watchLookAfter(int64_t afterNs) { return momentAfter("GANTROVA_WATCH_LOOK_MS", afterNs); }

void writeWindowPicture(const uint32_t* pixels, int width, int height) {
    const char* path = std::getenv("GANTROVA_WINDOW_PICTURE");
    if (width <= 0 || height <= 0 || !gfxWritePixelsPng(pixels, width, height, path))
        std::fprintf(stderr, "gantrova: cannot write the window picture %s\n", path);
}

long menuWritesLeft = 0;
bool menuStopOnly = false;

void stopAtMenuWrite(const char*, const char*) {
    if (--menuWritesLeft != 0) return;
    std::raise(menuStopOnly ? SIGSTOP : SIGKILL);
}

void sayCardWriteSteps() { std::fprintf(stderr, "gantrova-testing: %d card write steps\n", cardWriteSteps()); }

void injectCardFaults() {
    const char* fault = std::getenv("GANTROVA_CARD_WRITE_FAULT");
    if (fault && std::strcmp(fault, "count") == 0) {
        injectCardWriteFault(CardWriteFault::None);
        std::atexit(sayCardWriteSteps);
    } else if (fault && std::strncmp(fault, "fail:", 5) == 0) {
        injectCardWriteFault(CardWriteFault::Fail, std::atoi(fault + 5));
    } else if (fault && std::strncmp(fault, "stop:", 5) == 0) {
        injectCardWriteFault(CardWriteFault::Stop, std::atoi(fault + 5));
    }
    const char* clock = std::getenv("GANTROVA_CARD_LOCK_CLOCK");
    if (clock && std::strcmp(clock, "stepped") == 0) cardLockUseClock(&kSteppedLockClock);
    if (clock && std::strcmp(clock, "frozen") == 0) cardLockUseClock(&kFrozenLockClock);
}

SteppedWallClock steppedWallClock;

[[maybe_unused]] const bool installed = [] {
    if (std::getenv("GANTROVA_STEPPED_WALL_CLOCK")) hostUseWallClock(&steppedWallClock);
    injectCardFaults();
    hostSeams.atRunStart = atRunStart;
    hostSeams.watchPauseAt = watchPauseAt;
    if (std::getenv("GANTROVA_WATCH_LOOK_MS")) hostSeams.watchLookAfter = watchLookAfter;
    if (std::getenv("GANTROVA_WINDOW_PICTURE")) displaySetUserStandIn(writeWindowPicture);
    if (const char* stop = std::getenv("GANTROVA_MENU_STOP_AT_WRITE")) {
        menuWritesLeft = std::atol(stop);
        menuStopOnly = std::strstr(stop, ":stop") != nullptr;
        if (menuWritesLeft > 0) menuWatchFolderWrites(stopAtMenuWrite);
    }
    if (const char* grace = std::getenv("GANTROVA_END_GRACE_MS")) kernelSetEndGraceMs(std::atoi(grace));
    if (std::getenv("GANTROVA_GUARD_BUTTONS")) hostSeams.guardButtons = guardButtons;
    if (const char* hold = std::getenv("GANTROVA_END_CHORD_MS")) hostSeams.endChordHoldMs = std::atoi(hold);
    return true;
}();

}  // namespace
