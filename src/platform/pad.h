// The controller library. Reports are 32 bytes with the digital buttons in
// bytes 2 and 3, a pressed button a 0 bit. padGetState and padRead may end the
// run (docs/ARCHITECTURE.md).
#pragma once
#include <cstdint>

// Size of the buffer padRead fills.
constexpr int kPadReportSize = 32;

// ButtonMask: the controller's 16 digital buttons as the menu reads them,
// 1 = pressed. Byte 2 of a report lands in the high half, so SELECT is 0x0100
// (the controller library's own constants have the two bytes swapped).
using ButtonMask = uint16_t;

constexpr ButtonMask kButtonL2 = 0x0001;
constexpr ButtonMask kButtonR2 = 0x0002;
constexpr ButtonMask kButtonL1 = 0x0004;
constexpr ButtonMask kButtonR1 = 0x0008;
constexpr ButtonMask kButtonTriangle = 0x0010;
constexpr ButtonMask kButtonCircle = 0x0020;
constexpr ButtonMask kButtonCross = 0x0040;
constexpr ButtonMask kButtonSquare = 0x0080;
constexpr ButtonMask kButtonSelect = 0x0100;
constexpr ButtonMask kButtonL3 = 0x0200;
constexpr ButtonMask kButtonR3 = 0x0400;
constexpr ButtonMask kButtonStart = 0x0800;
constexpr ButtonMask kButtonUp = 0x1000;
constexpr ButtonMask kButtonRight = 0x2000;
constexpr ButtonMask kButtonDown = 0x4000;
constexpr ButtonMask kButtonLeft = 0x8000;

// The buttons of a controller report: bytes 2 and 3 hold them active low.
inline ButtonMask buttonMaskFromReport(const uint8_t* report) {
    return static_cast<ButtonMask>(~((report[2] << 8) | report[3]));
}

// States of padGetState.
constexpr int kPadStateDisconnected = 0;
constexpr int kPadStateFindPad = 1;
constexpr int kPadStateFindCtp1 = 2;
constexpr int kPadStateExecCmd = 5;
constexpr int kPadStateStable = 6;
constexpr int kPadStateError = 7;

int padInit(int mode);                                          // binds the library; non-zero on success
int padPortOpen(int port, int slot, void* dmaArea);             // non-zero on success
int padPortClose(int port, int slot);                           // non-zero on success
int padEnd();                                                   // unbinds the library
int padGetState(int port, int slot);                            // one poll, one main-loop pass of time; may end the run
int padRead(int port, int slot, uint8_t* report);               // bytes copied (32), 0 when there is no data;
                                                                // may end the run
int padSetMainMode(int port, int slot, int mode, int lock);     // 1 = DualShock, 3 = locked
int padInfoPressMode(int port, int slot);                       // 1 when the pad has pressure-sensitive buttons
int padEnterPressMode(int port, int slot);                      // non-zero when the request was sent
int padInfoAct(int port, int slot, int actuator, int command);  // (-1, 0): number of actuators
int padSetActAlign(int port, int slot, const uint8_t* alignment);  // 6 bytes; non-zero when sent
