// The two debug log channels. The standard log (the console's printf) goes to
// standard output, the serial log (sio_printf) to standard error; each line is
// flushed as it ends. Both are also kept in memory so tests can read them.
#pragma once
#include <string>

// Standard log: the platform's formatted print. Returns the characters written.
int logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Serial port of the main processor; sio_init sets up the port (115,200 baud).
void sio_init(unsigned baud, unsigned char lcr1, unsigned char lcr2, unsigned char lcr3,
              unsigned char lcr4);
int sio_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Everything written so far on each channel (tests).
std::string hostStandardLog();
std::string hostSerialLog();
void hostClearLogs();
// Stops echoing to stdout/stderr (tests that only read the captured text).
void hostSetLogEcho(bool echo);
// Called with the text of every standard-log write, after it is written (the
// entry adds host diagnostics after some console lines); null for none.
void hostWatchStandardLog(void (*watch)(const std::string& text));
