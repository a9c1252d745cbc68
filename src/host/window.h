// The display on the host: an SDL window showing the kit's displayed frame
// buffer as a 4:3 picture. Host side only; headless runs open no window and
// every call here then does nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Opens the window (the entry calls it when the run is not headless) and
// installs the idle wait that lets the virtual clock sleep on input events.
// When no window can be opened it says so on standard error, switches the run
// to headless and returns false.
bool windowOpen();
bool windowIsOpen();
// Shows the displayed frame and handles pending events; gfxSwapBuffers calls it.
void windowPresent();
// Keeps the window up (redrawn on expose and resize) until the user closes it (with
// --return, until any key or controller button too), blocking on events; returns at once
// when there is no window. The kernel's SleepThread calls it after a failure. When
// GANTROVA_WINDOW_PICTURE names a file (tests), the picture the window shows, as the frame
// buffer's pixels with the overlay painted over them, is written there as PNG and the wait
// ends as if the window had been closed.
void windowWaitUntilClosed();
// Whether the last windowWaitUntilClosed ended by a button (with --return) rather than by
// closing the window or an interrupt.
bool windowLeftByButton();
// Paints over the picture the window shows (the frame buffer and screenshots stay as they
// are), in the frame's own pixels (0x00BBGGRR, width x height); null paints nothing.
void windowSetOverlay(std::function<void(uint32_t* pixels, int width, int height)> paint);
// Shows this picture (0x00BBGGRR, width x height) instead of the frame buffer: a failure
// shown by a process that has no console program of its own.
void windowHoldPicture(std::vector<uint32_t> pixels, int width, int height);
// Serves the window for at most ms milliseconds while a started program runs: redraws,
// hands events to the controller library; true when the user closed the window. Without a
// window it only waits.
bool windowServeWhileWaiting(int ms);
// Closes the window (end of the run; also registered with hostAtEndOfRun).
void windowClose();
