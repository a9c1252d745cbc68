// The page's window, controller and sound device (web_canvas.cpp).
#pragma once
#include "platform/pc/display/display.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/pad/pad_host.h"

// The canvas as the run's window; the run's waits yield to the browser from then on.
DisplayBackEnd* webCanvas();
// The keyboard and game pads the page reads, as the controller device of port 0.
const PadDevice* webPagePads();
// Web Audio as the sound device.
const SoundDevice* webPageSound();
