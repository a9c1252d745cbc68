// A wall clock the tests drive: the window's pacing in their own time instead of real
// milliseconds.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run_context.h"

// Runs the window on this wall clock from now on (null: the host's own again; a fresh run
// starts on the host's own too).
inline void hostUseWallClock(WallClock* clock) { coreServices().run().useWallClock(clock); }

// Time moves only while the window waits, and only when no event is waiting: a wait
// that finds an event takes no time, one that finds none takes all it was allowed.
class SteppedWallClock final : public WallClock {
public:
    int64_t nowNs() override { return now; }
    bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) override {
        if (waitForEvent(0)) return true;
        if (ns > 0) now += ns;
        return false;
    }
    int64_t now = 0;
};
