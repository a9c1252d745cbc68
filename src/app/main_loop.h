// The main loop, and the shutdown and hand-off that end the menu's life.
#pragma once

// Runs passes of input handling, the ticker and the selection frames until a
// launch is requested.
void runMainLoop();

// Closes the controller, shows the loading screen, stops the music, releases
// the menu's memory, takes the IOP link down and hands off by bootMode. Never returns.
[[noreturn]] void shutDownAndHandOff();
