// ButtonMask: the controller's 16 digital buttons as the menu reads them,
// 1 = pressed. Byte 2 of a report lands in the high half, so SELECT is 0x0100
// (the controller library's own constants have the two bytes swapped).
#pragma once
#include <cstdint>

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

// Size of the buffer padRead fills.
constexpr int kPadReportSize = 32;

// The buttons of a controller report: bytes 2 and 3 hold them active low.
inline ButtonMask buttonMaskFromReport(const uint8_t* report) {
    return static_cast<ButtonMask>(~((report[2] << 8) | report[3]));
}
