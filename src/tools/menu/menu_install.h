// gantrova menu install: the disc's installation list (INSTALL.CNF), edited as the menu file
// is: each line checked with the installation's own reader before it is written, the whole
// list and menu checked after.
#pragma once
#include <string>

#include "tools/menu/menu_change.h"

namespace menu_tool {

// Prints the copies: number, source, destination; or all of them as JSON.
int listInstallLines(Context& context, bool json);
// Adds the copy of a disc file (its path in the disc folder, or a device path) to a card
// path, after the copies the installation reads.
int addInstallLine(Context& context, const std::string& source, const std::string& destination);
// Removes copy N (from 1).
int removeInstallLine(Context& context, long number);

}  // namespace menu_tool
