// The run's context: the options as read, the one virtual clock, the end of the run and who
// listens to it. One per run, owned by the run's CoreServices; the free functions of run.h
// forward to it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/run/run.h"

// The host's own wall clock: the monotonic clock, and waits that really block.
class SteadyWallClock final : public WallClock {
public:
    int64_t nowNs() override;
    bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) override;

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The interrupt flag is the signal handler's (run.cpp), outside any run's object: a fresh run
// starts with no interrupt seen (beginFreshCore).
void runForgetInterrupt();

class RunContext {
public:
    RunContext() = default;
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const HostOptions& options() const { return options_; }
    void setOptions(const HostOptions& parsed) { options_ = parsed; }
    // The options changed in place: a run set up without a command line (the tests).
    HostOptions& optionsInPlace() { return options_; }

    bool headless() const { return options_.headless || noDisplay_; }
    void noteNoDisplay() { noDisplay_ = true; }

    int64_t clockNs() const { return clockNs_.load(std::memory_order_relaxed); }
    void advanceClock(int64_t ns);
    void startClockAt(int64_t ns);

    int64_t wallClockNs() { return wallClock_->nowNs(); }
    bool waitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) {
        return wallClock_->waitForEvent(ns, waitForEvent);
    }
    // Another wall clock for the run (null: the host's own).
    void useWallClock(WallClock* clock) { wallClock_ = clock ? clock : &steadyWallClock_; }
    void setIdleWait(std::function<void(int64_t ns)> wait);
    bool waitForVirtualTime();

    [[noreturn]] void endRun(int status);
    void setRunEnder(void (*ender)(int status)) { ender_ = ender; }
    int endStatus() const { return endStatus_; }
    void atEndOfRun(std::function<void()> hook) { endHooks_.push_back(std::move(hook)); }
    void finish();

    void setHandOffListener(std::function<void(HostHandOff)> listener) { handOffListener_ = std::move(listener); }
    void noticeHandOff(HostHandOff what) {
        if (handOffListener_) handOffListener_(what);
    }
    void setClockWatch(void (*watch)(int64_t nowNs)) { clockWatch_ = watch; }
    void setCallerTimeWork(void (*work)(int64_t nowNs)) { callerTimeWork_ = work; }

private:
    HostOptions options_;                               // as read by whoever started the run
    bool noDisplay_ = false;                            // the window found no display
    std::atomic<int64_t> clockNs_{0};                   // virtual ns; only the main thread moves it
    int64_t lastWallCheckNs_ = 0;                       // virtual time of the last look at the wall clock
    int64_t wallOffsetNs_ = 0;                          // wall time at which virtual time 0 stood
    SteadyWallClock steadyWallClock_;                   // the host's own wall clock
    WallClock* wallClock_ = &steadyWallClock_;          // what the window keeps the clock to
    std::function<void(int64_t)> idleWait_;             // the window's wait on its events; null headless
    std::vector<std::function<void()>> endHooks_;       // run once at the end, in order
    bool finished_ = false;                             // the end hooks have run
    std::function<void(HostHandOff)> handOffListener_;  // the session's ear for hand-offs
    void (*clockWatch_)(int64_t) = nullptr;             // called at each advance of the clock
    void (*callerTimeWork_)(int64_t) = nullptr;         // a threadless service's work, at each advance
    void (*ender_)(int) = nullptr;                      // ends the run without unwinding; null: throw
    int endStatus_ = -1;                                // the run's status once it has ended
};
