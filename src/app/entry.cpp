// The menu's entry routine.
#include "app/entry.h"

#include "app/main_loop.h"
#include "app/menu_assembly.h"
#include "app/startup.h"

void gantrovaEntry() {
    startConsole();
    // Needs startConsole first, because assembly reads the colours in screenSettings.
    assembleMenu();
    runMainLoop();
    // Reached once a launch has been requested.
    shutDownAndHandOff();
}
