// The run's context: options as read, the one virtual clock, the end of the run and who
// listens to it, held in one record that a test starts fresh.
#include "platform/pc/run/run.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <vector>

// The host's own wall clock: the monotonic clock, and waits that really block.
class SteadyWallClock final : public WallClock {
public:
    int64_t nowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    }
    bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) override {
        if (ns <= 0) return waitForEvent(0);
        return waitForEvent(static_cast<int>(std::min<int64_t>((ns + 999999) / 1000000, INT_MAX)));
    }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
static SteadyWallClock steadyWallClock;

// Everything a run holds outside the console program's own memory. One per process.
struct RunContext {
    HostOptions options;                               // as read by whoever started the run
    bool noDisplay = false;                            // the window found no display
    alignas(8) int64_t clockNs = 0;                    // virtual ns; read through std::atomic_ref
    int64_t lastWallCheckNs = 0;                       // virtual time of the last look at the wall clock
    int64_t wallOffsetNs = 0;                          // wall time at which virtual time 0 stood
    WallClock* wallClock = &steadyWallClock;           // what the window keeps the clock to
    std::function<void(int64_t)> idleWait;             // the window's wait on its events; null headless
    std::vector<std::function<void()>> endHooks;       // run once at the end, in order
    bool finished = false;                             // the end hooks have run
    std::function<void(HostHandOff)> handOffListener;  // the session's ear for hand-offs
    void (*clockWatch)(int64_t) = nullptr;             // called at each advance of the clock
    void (*callerTimeWork)(int64_t) = nullptr;         // a threadless service's work, at each advance
    void (*ender)(int) = nullptr;                      // ends the run without unwinding; null: throw
    int endStatus = -1;                                // the run's status once it has ended
};
static RunContext run;
// Set by the signal handler only, so outside the record: a signal may come at any time.
static volatile std::sig_atomic_t interrupted = 0;

static std::atomic_ref<int64_t> clockNs() { return std::atomic_ref<int64_t>(run.clockNs); }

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

const HostOptions& hostOptions() { return run.options; }
void hostSetOptions(const HostOptions& parsed) { run.options = parsed; }
HostOptions& hostOptionsForTests();  // tests/support/fresh_run.h
HostOptions& hostOptionsForTests() { return run.options; }

bool hostHeadless() { return run.options.headless || run.noDisplay; }
void hostNoteNoDisplay() { run.noDisplay = true; }

int64_t virtualClockNs() { return clockNs().load(std::memory_order_relaxed); }

int64_t hostWallClockNs() { return run.wallClock->nowNs(); }

bool hostWaitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) {
    return run.wallClock->waitForEvent(ns, waitForEvent);
}

// Another wall clock for the run (null: the host's own). Declared where tests see it
// (support/wall_clock_seam.h): the program itself always runs on the host's own.
void hostUseWallClock(WallClock* clock);
void hostUseWallClock(WallClock* clock) { run.wallClock = clock ? clock : &steadyWallClock; }

void hostSetIdleWait(std::function<void(int64_t ns)> wait) {
    run.idleWait = std::move(wait);
    run.wallOffsetNs = hostWallClockNs() - virtualClockNs();
}

void advanceVirtualClock(int64_t ns) {
    // Not once the hooks run: they may take time of their own, and the run is ending anyway.
    if (interrupted && !run.finished) hostEndRun(0);
    if (ns <= 0) return;
    // Only the main thread moves the clock: a plain store, where a locked add would cost
    // each of the main loop's 60,000 passes a second several times as much.
    int64_t now = clockNs().load(std::memory_order_relaxed) + ns;
    clockNs().store(now, std::memory_order_relaxed);
    const int64_t untilMs = run.options.untilMs;
    if (untilMs >= 0 && now >= untilMs * 1000000) {
        clockNs().store(untilMs * 1000000, std::memory_order_relaxed);
        hostEndRun(0);
    }
    if (run.callerTimeWork) run.callerTimeWork(now);
    if (run.clockWatch) run.clockWatch(now);
    if (!run.idleWait) return;
    if (now - run.lastWallCheckNs < kWallCheckIntervalNs && now >= run.lastWallCheckNs) return;
    run.lastWallCheckNs = now;
    int64_t ahead = now - (hostWallClockNs() - run.wallOffsetNs);
    if (ahead >= kSleepThresholdNs) {
        run.idleWait(ahead);
    } else if (ahead < -250000000) {
        // Far behind (heavy drawing): let the virtual clock lag no more than this,
        // so that a later pause still waits its full length.
        run.wallOffsetNs = hostWallClockNs() - now - 250000000;
    }
}

bool hostWaitForVirtualTime() {
    if (!run.idleWait) return false;
    int64_t ahead = virtualClockNs() - (hostWallClockNs() - run.wallOffsetNs);
    if (ahead <= 0) return false;
    run.idleWait(ahead);
    return true;
}

void hostEndRun(int status) {
    run.endStatus = status;
    if (run.ender) run.ender(status);
    throw HostRunEnded{status};
}

void hostSetRunEnder(void (*ender)(int status)) { run.ender = ender; }

int hostRunEndStatus() { return run.endStatus; }

void hostAtEndOfRun(std::function<void()> hook) { run.endHooks.push_back(std::move(hook)); }

void hostFinishRun() {
    if (run.finished) return;
    run.finished = true;
    for (auto& hook : run.endHooks) hook();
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

void hostSetHandOffListener(std::function<void(HostHandOff)> listener) { run.handOffListener = std::move(listener); }

void hostNoticeHandOff(HostHandOff what) {
    if (run.handOffListener) run.handOffListener(what);
}

void hostSetClockWatch(void (*watch)(int64_t nowNs)) { run.clockWatch = watch; }

void hostSetCallerTimeWork(void (*work)(int64_t nowNs)) { run.callerTimeWork = work; }

void hostStartClockAt(int64_t ns) {
    clockNs().store(ns, std::memory_order_relaxed);
    run.lastWallCheckNs = ns;
}

void hostResetForTests();  // tests/support/fresh_run.h
void hostResetForTests() {
    run = RunContext{};
    interrupted = 0;
}
