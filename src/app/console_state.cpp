// The console-wide values that start-up fixes, and the two ways the program
// waits or stops.
#include "app/startup.h"
#include "platform/kernel.h"

int language = 1;
ScreenSettings* screenSettings = nullptr;

void pausePasses(uint32_t passes) { busyWaitPasses(passes); }

void stopProgram() { SleepThread(); }
