// The one reset of the in-process tests.
#include "support/fresh_run.h"

#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/media_services.h"
#include "state/gantrova_state.h"

void freshRun(HostOptions options) {
    // Media first: their threads (the IOP's, the music's) read the core's clock and log, and
    // ending them hands back what they set in the run (the window's idle wait, the music's
    // work on the caller's time).
    beginFreshMedia();
    beginFreshCore();
    hostSetOptions(options);
    // The media services of the new run, made now with these options: the kit's screen is
    // set up as at power-on, and the IOP keeps its records for the tests to read.
    gfxEnsureScreen();
    mediaServices().iop().keepRecords();
    resetProgramState();
}
