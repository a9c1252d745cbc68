// gantrova check: reads a disc and a memory card the way the menu reads them and
// reports every problem, one a line, as a compiler does.
#pragma once
#include <string>

#include "tools/check/check.h"

// Checks a disc (a folder or an ISO image; "" for none) and a card (a folder or a card image;
// "" for the default card) as the menu would read them, and returns the findings ordered by
// file and line. Sets hostOptions() to the disc, the card and the emulator. For any subcommand
// that wants check's word on what it made.
CheckReport checkDevices(const std::string& disc, const std::string& card, const CheckSetup& setup);

// The emulator as the menu would take it from the settings file (FILE, or the default file
// when explicitConfig is false) into setup; a message when the file cannot be read, else "".
std::string readEmulatorSetting(const std::string& configPath, bool explicitConfig, CheckSetup& setup);

// argv[0] is "check". 0 without errors, 1 with one or more, 2 on a usage error.
int checkCommand(int argc, char** argv);
