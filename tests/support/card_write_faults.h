// Faults at a chosen step of the card writers (an image's commit or rollback, its journal,
// the files of a card folder), and the lock wait's clock, for the kill, failure and lock
// tests. Every step of a writer that changes bytes on the host is counted; the Nth can be
// made to fail (EIO) or to stop the process there (SIGKILL), as a full disk or a kill would.
#pragma once
#include "platform/pc/file/card_image.h"

enum class CardWriteFault {
    None,  // count the steps only
    Fail,  // the step fails with EIO, and the writer goes on as it would
    Stop,  // the process is killed before the step
};
// From now on: steps are counted from 0 and step `at` (from 1) meets the fault.
void injectCardWriteFault(CardWriteFault fault, int at = 0);
// Steps counted since the last injectCardWriteFault.
int cardWriteSteps();

// The run's file client's gate and lock clock (a fresh run has neither).
void cardWriteUseGate(CardWriteGate gate);          // null: every step goes
void cardLockUseClock(const CardLockClock* clock);  // null: the host's monotonic clock

// A lock clock whose pauses take no time and move it on by their length: a wait for a held
// card runs out at once, having tried as often as the real one would.
extern const CardLockClock kSteppedLockClock;
// A lock clock that stands still and really pauses: a wait never runs out, it ends when the
// lock is let go.
extern const CardLockClock kFrozenLockClock;

// Where the journal of the image file at `path` goes: in its folder, named by its inode.
std::string cardJournalPath(const std::string& path);
