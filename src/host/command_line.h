// The gantrova command line: fills hostOptions() from argv and the settings file.
#pragma once
#include <string>

// Parses the settings file and the command line (which wins) into hostOptions(),
// loads the --input script and checks that the output paths can be written.
// Returns -1 when the run should go on; otherwise the exit status to end with at
// once (0 after --help/--version, 2 after a usage error, which has been written
// to standard error).
int hostParseCommandLine(int argc, char** argv);

// A run without a window has nobody to end it: without --until it ends 10
// virtual seconds after the script's last event (10 s without one). Called once
// it is known whether a window opened.
void hostSetHeadlessEnd();

// The language number the locale asks for: 3 when LC_ALL, LC_MESSAGES or LANG
// (the first one set) starts with "es", else 1.
int hostLocaleLanguage();
