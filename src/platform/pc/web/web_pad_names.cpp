// Key and controller names of a settings file's layout lines. The PC asks SDL which names it
// knows; the browser flavour has no SDL and lays out no keys of a settings file (the page
// has the window's default keys), so any name is taken, and a settings file written for
// the PC reads the same here.
#include <string>

#include "platform/pc/sdl/sdl_pads.h"

bool padHostKnowsKeyName(const std::string& name, std::string& why) {
    if (!name.empty()) return true;
    why = "an empty name";
    return false;
}

bool padHostKnowsControllerName(const std::string& name, std::string& why) { return padHostKnowsKeyName(name, why); }
