// Start-up: IOP link and modules, console settings, screen.
#include "app/startup.h"

#include "platform/host.h"
#include "platform/kernel.h"

int language = 1;
ScreenSettings* screenSettings = nullptr;

void pausePasses(uint32_t passes) {
    advanceVirtualClock(static_cast<int64_t>(passes * kPausePassNs));
}

void stopProgram() { SleepThread(); }

void startConsole() {}
