// Back to the menu (--return): a session of menu runs. The first process stays a small
// supervisor; each menu run is a child of it. When a run hands off and the started program
// ends, the supervisor starts the menu again, the whole start-up included, on the item that
// was started, and on the same virtual timeline (clock, --input, --frames, --audio-out).
#pragma once
#include <csignal>

// Runs the session when hostOptions().returnToMenu is set and returns its exit status: the
// status of the run that ended it (0 after SQUARE, a closed window, --until, an interrupt).
// Returns -1 in each menu run, which then goes on as a run of its own; and -1 at once
// without --return.
int superviseSession();

// What a failure screen shown after a method 1 hand-off sends its parent, the supervisor,
// when the user closes its window: the session ends with that run's status.
constexpr int sessionEndSignal = SIGUSR1;
