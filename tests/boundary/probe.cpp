// One file of system code, compiled with the system layer's include path: only the
// allowed includes compile; SDL, a back end, the PC program, POSIX or the music library
// do not.
#if defined(PROBE_ALLOWED)
#include <cstdio>
#include <memory>

#include "platform/gfx.h"
#include "resources/resources.h"
#include "state/gantrova_state.h"
#include "ui/draw.h"
#elif defined(PROBE_SDL)
#include <SDL.h>
#elif defined(PROBE_BACKEND)
#include "platform/pc/gfx/gfx_host.h"
#elif defined(PROBE_HOST)
#include "host/supervisor.h"
#elif defined(PROBE_TREE_TOP)
#include "src/platform/pc/run/run.h"
#elif defined(PROBE_UNISTD)
#include <unistd.h>
#include <memory>  // reads <unistd.h> itself, which stays refused to the file after it
#elif defined(PROBE_MMAN)
#include <sys/mman.h>
#elif defined(PROBE_SDL2)
#include <SDL2/SDL.h>
#elif defined(PROBE_OPENMPT)
#include <libopenmpt/libopenmpt.h>
#endif

int boundaryProbe() { return 0; }
