// Where a test build of the program (gantrova-testing) reaches into a run. Each is a
// function that build installs before main runs; the program people run leaves every one
// null, so that nothing here can be set from outside it.
#pragma once
#include <cstdint>

struct HostSeams {
    // At the start of each menu run, before any console module loads (to make loads fail).
    void (*atRunStart)() = nullptr;
    // A headless watched run that starts at startNs (virtual clock): the moment it holds its
    // clock at until the watch starts it again, so that a test changes the menu's files at a
    // known moment; -1 for none.
    int64_t (*watchPauseAfter)(int64_t startNs) = nullptr;
    // The buttons the guard of a started program reads instead of the game controller's.
    uint16_t (*guardButtons)() = nullptr;
    // How long the guard's chord must be held, in milliseconds; -1 for the usual two seconds.
    int endChordHoldMs = -1;
};
extern HostSeams hostSeams;
