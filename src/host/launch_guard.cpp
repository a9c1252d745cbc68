// The guard a windowed run starts beside each program it launches, in this executable so that
// it opens the game controller and the X display afresh (a forked copy of a process with SDL
// running would inherit its state without its threads).
#include "host/launch_guard.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/seams.h"
#include "host/x_shortcut.h"
#include "platform/pc/handoff/handoff_protocol.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/sdl/sdl_pads.h"

namespace {

// How often the controller is read: a held chord is seen within a tenth of a second.
constexpr int kPadPollMs = 50;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool ChordWatch::held(ButtonMask buttons, int64_t now, int holdMs) {
    if ((buttons & kEndChord) != kEndChord) {
        since = -1;
        return false;
    }
    if (since < 0) since = now;
    return now - since >= holdMs;
}

int runHandedOverGuard() {
    const char* value = std::getenv(kHandOffVariable);
    if (!value) return -1;
    HandOffMessage message;
    GuardHandOff guard;
    // Any other hand-off is the failure screen's to read.
    if (expectHandOff(handOffFromHex(value, message), message, guard) != HandOffError::kNone) return -1;
    unsetenv(kHandOffVariable);
    kernelSetEndGraceMs(guard.endGraceMs);
    guardCatchInterrupts();
    XShortcut shortcut;
    const char* why = "";
    bool keys = shortcut.open(why);
    int holdMs = hostSeams.endChordHoldMs >= 0 ? hostSeams.endChordHoldMs : kEndChordHoldMs;
    ChordWatch chord;
    int release = guard.release;
    for (;;) {
        GuardEvent event = waitForGuardEvent(guard.owner, release, keys ? shortcut.descriptor() : -1, kPadPollMs);
        if (event == GuardEvent::kReleased) return 0;
        if (event == GuardEvent::kOwnerEnded || event == GuardEvent::kInterrupted) break;
        if (keys && shortcut.pressed()) break;
        ButtonMask buttons = hostSeams.guardButtons ? hostSeams.guardButtons() : padHostControllerButtonsInBackground();
        if (chord.held(buttons, nowMs(), holdMs)) break;
    }
    endProcessGroup(guard.group, -1, nullptr);
    return 0;
}
