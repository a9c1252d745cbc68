// The controller library's state for one run: the loaded --input script and where it
// stands, and the controller device of a window. The window's event loop and the main
// loop run on the same (main) thread, so nothing here is shared across threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/pad/pad_host.h"

struct PadScriptEvent {
    int64_t ms;  // virtual milliseconds since start
    enum Kind { kButtons, kUnplug, kPlug } kind;
    ButtonMask buttons;  // held from ms on (kButtons)
};

struct PadService {
    bool scriptLoaded = false;
    std::vector<PadScriptEvent> script;  // sorted by time
    size_t scriptNext = 0;               // first event not yet in force
    ButtonMask scriptButtons = 0;        // held by the script now
    bool scriptPlugged = true;           // the script's controller is plugged in now
    // Keyboard and game controller of a window (owned by the SDL back end); null headless.
    const PadDevice* device = nullptr;
};
