// A fresh run for the in-process tests, the benchmarks and the fuzz targets, and what else
// only they may reach of the program: none of it is declared in the program's own headers.
// Each reset is defined beside the state it puts back (the back ends' state stays static in
// their files).
#pragma once
#include "platform/pc/run/run.h"

// The whole PC side and every program-wide record at power-on, as a run starts: the clock at
// 0, these options (the kit's screen is NTSC or PAL after options.pal), no log lines, no open
// descriptor, no controller script, no loaded module, program or thread, an idle IOP with empty
// memory and no song, cleared video memory, the built-in fonts, and resetProgramState().
void freshRun(HostOptions options = HostOptions{});

// The run's options, to change in place (a run set up without a command line).
HostOptions& hostOptionsForTests();

// The media back ends (drawing kit, controller, IOP, display, SDL) have no reset:
// beginFreshMedia() (platform/pc/media_services.h) ends their object, and the next use
// makes a fresh one.

// ---- Each back end's own reset ---------------------------------------------------------
// freshRun calls them all; a benchmark or fuzz target that uses only a few back ends and
// runs its case many times resets just those.
void hostResetForTests();        // clock 0, default options, no hooks, the host's wall clock
void fioResetForTests();         // closes every descriptor and forgets the file client
void kernelResetForTests();      // modules and the RPC link
void kernelExecResetForTests();  // loaded programs, threads, the placed image; waits for any started program
