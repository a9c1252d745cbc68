// The subcommands for the people who make menu discs: `gantrova card ...`,
// `gantrova check ...`, `gantrova iso ...`, `gantrova menu ...`, `gantrova pages ...`, `gantrova thumb ...` and
// `gantrova help SUBCOMMAND`.
#pragma once

// Runs the subcommand argv[1] names and returns its exit status; -1 when argv[1]
// names none, so the menu runs.
int runSubcommand(int argc, char** argv);
