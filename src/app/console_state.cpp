// The console-wide values that start-up fixes, and the two ways the program
// waits or stops.
#include "app/startup.h"
#include "platform/host.h"
#include "platform/kernel.h"

int language = 1;
ScreenSettings* screenSettings = nullptr;

void pausePasses(uint32_t passes) {
    advanceVirtualClock(static_cast<int64_t>(passes * kPausePassNs));
}

void stopProgram() { SleepThread(); }
