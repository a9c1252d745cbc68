// The menu's one entry routine: start-up, menu assembly, main loop, hand-off.
#pragma once

// Runs the whole life of the menu; never returns (the run ends through the
// hand-off, a stop, or the host ending it).
[[noreturn]] void gantrovaEntry();
