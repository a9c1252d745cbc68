// The PC log channels' own side: standard output and standard error, each line
// flushed as it ends, and a copy in memory for the tests.
#pragma once
#include <string>

#include "platform/log.h"

// Everything written so far on each channel (tests).
std::string hostStandardLog();
std::string hostSerialLog();
void hostClearLogs();
// Stops echoing to stdout/stderr (tests that only read the captured text).
void hostSetLogEcho(bool on);
// Called with the text of every standard-log write, after it is written (the
// entry adds host diagnostics after some console lines); null for none.
void hostWatchStandardLog(void (*watch)(const std::string& text));
