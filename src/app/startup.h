// Start-up: the IOP link and modules, the console's language and video
// standard, and the screen.
#pragma once
#include <cstdint>

#include "state/gantrova_state.h"

// The console language in a configuration word (GetOsdConfigParam).
int languageFromConfigWord(uint32_t word);

// Steps 1 to 13 of start-up: IOP link, modules, language, video standard, screen.
void startConsole();
