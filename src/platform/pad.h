// The controller library: port 0 is the first game controller SDL sees, with
// the keyboard, or the script of --input. Reports are 32 bytes with the
// digital buttons in bytes 2 and 3, a pressed button a 0 bit.
#pragma once
#include <cstdint>

// States of padGetState.
constexpr int kPadStateDisconnected = 0;
constexpr int kPadStateFindPad = 1;
constexpr int kPadStateFindCtp1 = 2;
constexpr int kPadStateExecCmd = 5;
constexpr int kPadStateStable = 6;
constexpr int kPadStateError = 7;

int padInit(int mode);                                      // binds the library
int padPortOpen(int port, int slot, void* dmaArea);         // non-zero on success
int padPortClose(int port, int slot);
int padEnd();
int padGetState(int port, int slot);                        // one poll; costs one main-loop pass of virtual time
int padRead(int port, int slot, uint8_t* report);           // bytes copied (32), 0 when there is no data
int padSetMainMode(int port, int slot, int mode, int lock); // 1 = DualShock, 3 = locked
int padInfoPressMode(int port, int slot);
int padEnterPressMode(int port, int slot);
int padInfoAct(int port, int slot, int actuator, int command);  // (-1, 0): number of actuators
int padSetActAlign(int port, int slot, const uint8_t* alignment);

// ---- Host side -----------------------------------------------------------------
// Host button bits as they stand in the report's bytes 2 and 3, byte 2 high
// (1 = pressed here; the report inverts them).
constexpr uint16_t kPadL2 = 0x0001, kPadR2 = 0x0002, kPadL1 = 0x0004, kPadR1 = 0x0008;
constexpr uint16_t kPadTriangle = 0x0010, kPadCircle = 0x0020, kPadCross = 0x0040, kPadSquare = 0x0080;
constexpr uint16_t kPadSelect = 0x0100, kPadL3 = 0x0200, kPadR3 = 0x0400, kPadStart = 0x0800;
constexpr uint16_t kPadUp = 0x1000, kPadRight = 0x2000, kPadDown = 0x4000, kPadLeft = 0x8000;

// Loads the --input script; false with a message naming the bad line on failure.
bool padLoadScript(const char* path, char* error, int errorSize);
// Virtual time of the loaded script's last event; -1 without a script or events.
int64_t padScriptLastEventMs();
// Feeds one SDL event (an SDL_Event*) from the window's event loop.
void padHandleSdlEvent(const void* sdlEvent);
// Opens SDL's game-controller subsystem for hot-plugging (windowed runs).
void padHostStartControllers();
// Forgets script, keys and state (tests).
void padResetForTests();
