// One file of system code, compiled with the system layer's include path: only the
// allowed includes compile; SDL, a back end or the PC program do not.
#if defined(PROBE_ALLOWED)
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
#endif

int boundaryProbe() { return 0; }
