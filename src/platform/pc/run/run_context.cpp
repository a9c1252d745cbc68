// The run's context: the virtual clock kept to the window's wall clock, and the run's end.
#include "platform/pc/run/run_context.h"

#include <algorithm>
#include <climits>

int64_t SteadyWallClock::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool SteadyWallClock::waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) {
    if (ns <= 0) return waitForEvent(0);
    return waitForEvent(static_cast<int>(std::min<int64_t>((ns + 999999) / 1000000, INT_MAX)));
}

// The window sleeps in the clock's own steps only once the virtual clock is this far
// ahead: more than the menu's ticker step (125 ms), so that an idle menu runs its passes
// up to the next frame at once and waits once a frame, when the frame is shown at its
// own time (hostWaitForVirtualTime). Stretches without frames (a pause, the credits)
// wake five times a second. Input cuts any wait short. The sound is rendered up to the
// virtual clock, so a volume change may be heard this much later.
static constexpr int64_t kSleepThresholdNs = 200000000;
// The main loop advances the clock every few microseconds: the wall clock is looked at
// only once this much virtual time has gone by.
static constexpr int64_t kWallCheckIntervalNs = 10000000;

void RunContext::setIdleWait(std::function<void(int64_t ns)> wait) {
    idleWait_ = std::move(wait);
    wallOffsetNs_ = wallClockNs() - clockNs();
}

void RunContext::advanceClock(int64_t ns) {
    // Not once the hooks run: they may take time of their own, and the run is ending anyway.
    if (hostInterrupted() && !finished_) endRun(0);
    if (ns <= 0) return;
    // Only the main thread moves the clock: a plain store, where a locked add would cost
    // each of the main loop's 60,000 passes a second several times as much.
    int64_t now = clockNs_.load(std::memory_order_relaxed) + ns;
    clockNs_.store(now, std::memory_order_relaxed);
    const int64_t untilMs = options_.untilMs;
    if (untilMs >= 0 && now >= untilMs * 1000000) {
        clockNs_.store(untilMs * 1000000, std::memory_order_relaxed);
        endRun(0);
    }
    if (callerTimeWork_) callerTimeWork_(now);
    if (clockWatch_) clockWatch_(now);
    if (!idleWait_) return;
    if (now - lastWallCheckNs_ < kWallCheckIntervalNs && now >= lastWallCheckNs_) return;
    lastWallCheckNs_ = now;
    int64_t ahead = now - (wallClockNs() - wallOffsetNs_);
    if (ahead >= kSleepThresholdNs) {
        idleWait_(ahead);
    } else if (ahead < -250000000) {
        // Far behind (heavy drawing): let the virtual clock lag no more than this,
        // so that a later pause still waits its full length.
        wallOffsetNs_ = wallClockNs() - now - 250000000;
    }
}

void RunContext::startClockAt(int64_t ns) {
    clockNs_.store(ns, std::memory_order_relaxed);
    lastWallCheckNs_ = ns;
}

bool RunContext::waitForVirtualTime() {
    if (!idleWait_) return false;
    int64_t ahead = clockNs() - (wallClockNs() - wallOffsetNs_);
    if (ahead <= 0) return false;
    idleWait_(ahead);
    return true;
}

void RunContext::endRun(int status) {
    endStatus_ = status;
    if (ender_) ender_(status);
    throw HostRunEnded{status};
}

void RunContext::finish() {
    if (finished_) return;
    finished_ = true;
    for (auto& hook : endHooks_) hook();
}
