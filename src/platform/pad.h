// The controller library. Reports are 32 bytes with the digital buttons in
// bytes 2 and 3, a pressed button a 0 bit. padGetState and padRead may end the
// run (docs/ARCHITECTURE.md).
#pragma once
#include <cstdint>

// States of padGetState.
constexpr int kPadStateDisconnected = 0;
constexpr int kPadStateFindPad = 1;
constexpr int kPadStateFindCtp1 = 2;
constexpr int kPadStateExecCmd = 5;
constexpr int kPadStateStable = 6;
constexpr int kPadStateError = 7;

int padInit(int mode);                                      // binds the library; non-zero on success
int padPortOpen(int port, int slot, void* dmaArea);         // non-zero on success
int padPortClose(int port, int slot);                       // non-zero on success
int padEnd();                                               // unbinds the library
int padGetState(int port, int slot);                        // one poll, one main-loop pass of time; may end the run
int padRead(int port, int slot, uint8_t* report);           // bytes copied (32), 0 when there is no data;
                                                            // may end the run
int padSetMainMode(int port, int slot, int mode, int lock); // 1 = DualShock, 3 = locked
int padInfoPressMode(int port, int slot);                   // 1 when the pad has pressure-sensitive buttons
int padEnterPressMode(int port, int slot);                  // non-zero when the request was sent
int padInfoAct(int port, int slot, int actuator, int command);  // (-1, 0): number of actuators
int padSetActAlign(int port, int slot, const uint8_t* alignment);  // 6 bytes; non-zero when sent
