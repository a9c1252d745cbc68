// The two debug log channels: the standard log (the console's printf) and the
// serial log (sio_printf). Callers rely on each line reaching its channel whole,
// in the order written.
#pragma once

// Standard log: the platform's formatted print. Returns the characters written.
int logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Serial port of the main processor; sio_init sets up the port (115,200 baud).
void sio_init(unsigned baud, unsigned char lcr1, unsigned char lcr2, unsigned char lcr3, unsigned char lcr4);
int sio_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // characters written
