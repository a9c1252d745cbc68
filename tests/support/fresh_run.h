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

// Draws glyphs from these fonts instead of the built-in ones (1,024 and 8,192 bytes, the
// built-in layout); null puts the built-in font back.
void drawSetFontsForTests(const unsigned char* font8, const unsigned char* font16);

// ---- Each back end's own reset ---------------------------------------------------------
// freshRun calls them all after beginFreshCore; a benchmark or fuzz target that uses only a
// few back ends and runs its case many times resets just those.
void padResetForTests();        // forgets the script, keys and controller state
void iopResetForTests();        // stops the music server and IOP threads, empties IOP memory, keeps records;
                                // calls served as the build serves them (threads unless built without)
void gfxResetForTests();        // the kit: cleared video memory, empty queue, screen from hostOptions().pal
void gfxOutputResetForTests();  // the run's frame files (--frames) and the host's hooks
