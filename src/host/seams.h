// Where a test build of the program (gantrova-testing) reaches into a run. Each is a
// function that build installs before main runs; the program people run leaves every one
// null, so that nothing here can be set from outside it.
#pragma once
#include <cstdint>

struct HostSeams {
    // At the start of each menu run, before any console module loads (to make loads fail).
    void (*atRunStart)() = nullptr;
    // The moment (virtual clock) the run-th watched run of a session (0 for the first) holds
    // its clock at until the watch starts it again, so that a test changes the menu's files
    // at a known moment; -1 for none.
    int64_t (*watchPauseAt)(int run) = nullptr;
    // A watched run at afterNs (virtual clock): the next moment it waits at until
    // the watch has looked at the files, and goes on when it found no change (else the watch
    // starts it again); -1 for none.
    int64_t (*watchLookAfter)(int64_t afterNs) = nullptr;
    // The buttons the guard of a started program reads instead of the game controller's.
    uint16_t (*guardButtons)() = nullptr;
    // How long the guard's chord must be held, in milliseconds; -1 for the usual two seconds.
    int endChordHoldMs = -1;
};
extern HostSeams hostSeams;
