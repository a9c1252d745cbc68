// The PC controller's own side: port 0 is the run's controller device (keyboard and
// game controller), or the script of --input.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pad.h"

// Loads the --input script; false with a message naming the bad line on failure.
bool padLoadScript(const char* path, char* error, int errorSize);
// The controller device of a run with a window: its keyboard and first game controller,
// served by the SDL back end (sdl/sdl_pads.cpp), which sets itself here when it first
// handles an event or starts the controllers. Without one (headless) nothing is held.
class PadDevice {
public:
    virtual ~PadDevice() = default;
    virtual ButtonMask heldButtons() const = 0;  // buttons held now
    virtual bool hasRumble() const = 0;          // the controller has actuators
};
void padSetDevice(const PadDevice* device);
// Virtual time of the loaded script's last event; -1 without a script or events.
int64_t padScriptLastEventMs();

// A console button by the name scripts and settings give it ("CROSS", "L1", "SELECT"...);
// false for a name that is none. kPadButtonNames lists them all, for messages.
bool padButtonNamed(const std::string& name, ButtonMask& bit);
inline constexpr const char* kPadButtonNames =
    "CROSS, CIRCLE, SQUARE, TRIANGLE, L1, R1, L2, R2, L3, R3, SELECT, START, UP, DOWN, LEFT, RIGHT";
