// Back to the menu (--return): a session of menu runs. The first process stays a small
// supervisor; each menu run is a child of it. When a run hands off and the started program
// ends, the supervisor starts the menu again, the whole start-up included, on the item that
// was started, and on the same virtual timeline (clock, --input, --frames, --audio-out).
#pragma once

// Runs the session when hostOptions().returnToMenu is set and returns its exit status: the
// status of the run that ended it (0 after SQUARE, a closed window, --until, an interrupt).
// Returns -1 in each menu run, which then goes on as a run of its own; and -1 at once
// without --return.
int superviseSession();

// In a menu run of a session: the pipe its notices go to, which a method 1 hand-off in a
// window passes on to the failure screen; -1 outside a session.
int sessionNoticeDescriptor();
