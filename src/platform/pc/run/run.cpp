// The run's contract (run.h) on the run's context of the current CoreServices, and the
// interrupts, whose flag the signal handler alone sets.
#include "platform/pc/run/run.h"

#include <signal.h>

#include <csignal>

#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run_context.h"

// Set by the signal handler only, so outside the run's object: a signal may come at any time.
static volatile std::sig_atomic_t interrupted = 0;

static RunContext& run() { return coreServices().run(); }

const HostOptions& hostOptions() { return run().options(); }
void hostSetOptions(const HostOptions& parsed) { run().setOptions(parsed); }

bool hostHeadless() { return run().headless(); }
void hostNoteNoDisplay() { run().noteNoDisplay(); }

int64_t virtualClockNs() { return run().clockNs(); }
void advanceVirtualClock(int64_t ns) { run().advanceClock(ns); }
void hostStartClockAt(int64_t ns) { run().startClockAt(ns); }

int64_t hostWallClockNs() { return run().wallClockNs(); }
bool hostWaitForEvent(int64_t ns, const std::function<bool(int ms)>& waitForEvent) {
    return run().waitForEvent(ns, waitForEvent);
}
void hostSetIdleWait(std::function<void(int64_t ns)> wait) { run().setIdleWait(std::move(wait)); }
bool hostWaitForVirtualTime() { return run().waitForVirtualTime(); }

void hostEndRun(int status) { run().endRun(status); }
void hostSetRunEnder(void (*ender)(int status)) { run().setRunEnder(ender); }
int hostRunEndStatus() { return run().endStatus(); }
void hostAtEndOfRun(std::function<void()> hook) { run().atEndOfRun(std::move(hook)); }
void hostFinishRun() { run().finish(); }

void hostSetHandOffListener(std::function<void(HostHandOff)> listener) {
    run().setHandOffListener(std::move(listener));
}
void hostNoticeHandOff(HostHandOff what) { run().noticeHandOff(what); }
void hostSetClockWatch(void (*watch)(int64_t nowNs)) { run().setClockWatch(watch); }
void hostSetCallerTimeWork(void (*work)(int64_t nowNs)) { run().setCallerTimeWork(work); }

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

void runForgetInterrupt() { interrupted = 0; }
