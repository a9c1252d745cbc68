// The gantrova command line: fills hostOptions() from argv.
#pragma once

// Parses the command line into hostOptions(). Returns -1 when the run should go
// on; otherwise the exit status to end with at once (0 after --help/--version,
// 2 after a usage error, which has been written to standard error).
int hostParseCommandLine(int argc, char** argv);

// The language number the locale asks for: 3 when LC_ALL, LC_MESSAGES or LANG
// (the first one set) starts with "es", else 1.
int hostLocaleLanguage();
