// The host run: options, the virtual clock and the end of a run.
#include "host/host.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <vector>

static HostOptions options;
static bool noDisplay = false;  // the window found no display
static std::atomic<int64_t> clockNs{0};
static std::function<void(int64_t)> idleWait;
static std::vector<std::function<void()>> endHooks;
static bool finished = false;
static int64_t lastWallCheckNs = 0;  // virtual time of the last look at the wall clock

// The host's own wall clock: the monotonic clock, and waits that really block.
class SteadyWallClock final : public WallClock {
public:
    int64_t nowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                    start_)
            .count();
    }
    bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) override {
        if (ns <= 0) return waitForEvent(0);
        return waitForEvent(static_cast<int>(std::min<int64_t>((ns + 999999) / 1000000, INT_MAX)));
    }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
static SteadyWallClock steadyWallClock;
static WallClock* wallClock = &steadyWallClock;
static int64_t wallOffsetNs = 0;  // wall time at which virtual time 0 stood
static volatile std::sig_atomic_t interrupted = 0;  // set by the signal handler only
static std::function<void(HostHandOff)> handOffListener;
static void (*clockWatch)(int64_t) = nullptr;

// The window sleeps only once the virtual clock is this far ahead, so that a
// main loop polling every few microseconds wakes about 20 times a second.
// Frames are still shown at their own time (hostWaitForVirtualTime), and input
// cuts a sleep short.
static constexpr int64_t kSleepThresholdNs = 50000000;
static constexpr int64_t kWallCheckIntervalNs = 1000000;

const HostOptions& hostOptions() { return options; }
void hostSetOptions(const HostOptions& parsed) { options = parsed; }
HostOptions& hostOptionsForTests() { return options; }

bool hostHeadless() { return options.headless || noDisplay; }
void hostNoteNoDisplay() { noDisplay = true; }

int64_t virtualClockNs() { return clockNs.load(std::memory_order_relaxed); }

int64_t hostWallClockNs() { return wallClock->nowNs(); }

bool hostWaitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) {
    return wallClock->waitForEvent(ns, waitForEvent);
}

// Another wall clock for the run (null: the host's own). Declared where tests see it
// (support/wall_clock_seam.h): the program itself always runs on the host's own.
void hostUseWallClock(WallClock* clock);
void hostUseWallClock(WallClock* clock) { wallClock = clock ? clock : &steadyWallClock; }

void hostSetIdleWait(std::function<void(int64_t ns)> wait) {
    idleWait = std::move(wait);
    wallOffsetNs = hostWallClockNs() - virtualClockNs();
}

void advanceVirtualClock(int64_t ns) {
    // Not once the hooks run: they may take time of their own, and the run is ending anyway.
    if (interrupted && !finished) hostEndRun(0);
    if (ns <= 0) return;
    int64_t now = clockNs.fetch_add(ns, std::memory_order_relaxed) + ns;
    if (options.untilMs >= 0 && now >= options.untilMs * 1000000) {
        clockNs.store(options.untilMs * 1000000, std::memory_order_relaxed);
        hostEndRun(0);
    }
    if (clockWatch) clockWatch(now);
    if (!idleWait) return;
    // The main loop advances the clock every few microseconds: look at the wall
    // clock only once a millisecond of virtual time has gone by.
    if (now - lastWallCheckNs < kWallCheckIntervalNs && now >= lastWallCheckNs) return;
    lastWallCheckNs = now;
    int64_t ahead = now - (hostWallClockNs() - wallOffsetNs);
    if (ahead >= kSleepThresholdNs) {
        idleWait(ahead);
    } else if (ahead < -250000000) {
        // Far behind (heavy drawing): let the virtual clock lag no more than this,
        // so that a later pause still waits its full length.
        wallOffsetNs = hostWallClockNs() - now - 250000000;
    }
}

bool hostWaitForVirtualTime() {
    if (!idleWait) return false;
    int64_t ahead = virtualClockNs() - (hostWallClockNs() - wallOffsetNs);
    if (ahead <= 0) return false;
    idleWait(ahead);
    return true;
}

void hostEndRun(int status) { throw HostRunEnded{status}; }

void hostAtEndOfRun(std::function<void()> hook) { endHooks.push_back(std::move(hook)); }

void hostFinishRun() {
    if (finished) return;
    finished = true;
    for (auto& hook : endHooks) hook();
}

// Async-signal-safe: a flag, and on the second interrupt the default action.
static void onInterrupt(int signalNumber) {
    if (interrupted) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    interrupted = 1;
}

void hostCatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the console program's files go on across the signal.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool hostInterrupted() { return interrupted != 0; }

void hostSetHandOffListener(std::function<void(HostHandOff)> listener) {
    handOffListener = std::move(listener);
}

void hostNoticeHandOff(HostHandOff what) {
    if (handOffListener) handOffListener(what);
}

void hostSetClockWatch(void (*watch)(int64_t nowNs)) { clockWatch = watch; }

void hostStartClockAt(int64_t ns) {
    clockNs.store(ns, std::memory_order_relaxed);
    lastWallCheckNs = ns;
}

void hostResetForTests() {
    handOffListener = nullptr;
    clockWatch = nullptr;
    clockNs.store(0);
    lastWallCheckNs = 0;
    idleWait = nullptr;
    endHooks.clear();
    finished = false;
    interrupted = 0;
    options = HostOptions{};
    noDisplay = false;
    wallClock = &steadyWallClock;
}
