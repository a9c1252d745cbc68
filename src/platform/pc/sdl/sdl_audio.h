// The SDL back end's sound device, for the program to choose at start (soundUseDevice).
#pragma once

struct SoundDevice;
const SoundDevice* sdlSoundDevice();
