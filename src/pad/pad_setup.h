// Controller set-up: DualShock mode locked, pressure mode, actuator alignment.
#pragma once

// Switches the controller in port/slot to DualShock and pressure mode and sets
// up its motors, logging each step on the serial log. Returns 1.
int padSetup(int port, int slot);
// Gives the controller a few polls to become ready (stable or finding its
// type); never waits longer, so a missing controller holds nothing up. Returns 1.
int padCheckReady(int port, int slot);
