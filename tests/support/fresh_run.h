// A fresh run for the in-process tests, the benchmarks and the fuzz targets, and what else
// only they may reach of the program: none of it is declared in the program's own headers.
// The core (run context, log, kernel, file client) begins afresh with beginFreshCore
// (platform/pc/run/core_services.h); the other back ends' resets are defined beside their state.
#pragma once
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run.h"
#include "platform/pc/run/run_context.h"

// The whole PC side and every program-wide record at power-on, as a run starts: the clock at
// 0, these options (the kit's screen is NTSC or PAL after options.pal), no log lines, no open
// descriptor, no controller script, no loaded module, program or thread, an idle IOP with empty
// memory and no song, cleared video memory, the built-in fonts, and resetProgramState().
void freshRun(HostOptions options = HostOptions{});

// The run's options, to change in place (a run set up without a command line).
inline HostOptions& runOptions() { return coreServices().run().optionsInPlace(); }

// The media back ends (drawing kit, controller, IOP, display, SDL) have no reset:
// beginFreshMedia() (platform/pc/media_services.h) ends their object, and the next use
// makes a fresh one.

