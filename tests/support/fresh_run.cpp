// The one reset of the in-process tests.
#include "support/fresh_run.h"

#include "state/gantrova_state.h"

void freshRun(HostOptions options) {
    beginFreshCore();
    hostSetOptions(options);
    padResetForTests();
    iopResetForTests();
    gfxResetForTests();
    gfxOutputResetForTests();
    drawSetFontsForTests(nullptr, nullptr);
    resetProgramState();
}
