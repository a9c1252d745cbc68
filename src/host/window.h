// The display on the host: an SDL window showing the kit's displayed frame
// buffer as a 4:3 picture. Host side only; headless runs open no window and
// every call here then does nothing.
#pragma once

// Opens the window (the entry calls it when the run is not headless) and
// installs the idle wait that lets the virtual clock sleep on input events.
// When no window can be opened it says so on standard error, switches the run
// to headless and returns false.
bool windowOpen();
bool windowIsOpen();
// Shows the displayed frame and handles pending events; gfxSwapBuffers calls it.
void windowPresent();
// Keeps the window up (redrawn on expose and resize) until the user closes it,
// blocking on events; returns at once when there is no window. The kernel's
// SleepThread calls it after a failure.
void windowWaitUntilClosed();
// Closes the window (end of the run; also registered with hostAtEndOfRun).
void windowClose();
