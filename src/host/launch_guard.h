// The guard of a program started from a window: besides ending the program's process group
// when the process that started it ends, it ends the program when the user asks from the couch,
// by the game controller or the keyboard, whichever window has the focus.
#pragma once
#include <cstdint>

#include "platform/pad.h"

// SELECT and START held together this long end the program: a pair the menu never uses
// together, which games leave alone for that long, and which every controller has.
inline constexpr int kEndChordHoldMs = 2000;
inline constexpr ButtonMask kEndChord = kButtonSelect | kButtonStart;

// Follows the buttons held, looked at from time to time: true once the chord has been held,
// without a break, for holdMs (other buttons held as well do not matter).
class ChordWatch {
public:
    bool held(ButtonMask buttons, int64_t nowMs, int holdMs);

private:
    int64_t since = -1;  // when the chord was first seen held, -1 while it is not
};

// The entry's first look: when this process was started as a guard (a GuardHandOff in the
// environment), guards until the launch ends and returns 0; -1 when it was not.
int runHandedOverGuard();
