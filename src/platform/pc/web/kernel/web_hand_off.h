// The hand-off in a browser: what would start, told to the page (or, under node, on
// standard error) when a boot method reaches the point where the PC starts the program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/kernel/kernel_host.h"

struct WebHandOff {
    int bootMethod = 0;                  // 1 resident loader, 2 LoadExecPS2, 3 user thread
    std::string devicePath;              // as the menu named it ("cdrom0:\APPS\DEMO.ELF")
    std::string hostPath;                // the file it resolves to; "" when none does
    std::string kind;                    // what the PC would make of the file, in words
    std::vector<std::string> arguments;  // the program's argument list
};

// Called once, just before the run ends with status 0 at the hand-off; null for none.
void webSetHandOffListener(void (*listener)(const WebHandOff& handOff));

// The kind of a program in words ("a program for this machine", "a script", ...).
const char* webProgramKindName(HostProgramKind kind);
