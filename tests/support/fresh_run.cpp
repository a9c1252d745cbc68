// The one reset of the in-process tests.
#include "support/fresh_run.h"

#include "platform/pc/log/log_host.h"
#include "state/gantrova_state.h"

void freshRun(HostOptions options) {
    hostResetForTests();
    hostOptionsForTests() = options;
    hostClearLogs();
    fioResetForTests();
    padResetForTests();
    kernelExecResetForTests();
    kernelResetForTests();
    iopResetForTests();
    gfxResetForTests();
    gfxOutputResetForTests();
    drawSetFontsForTests(nullptr, nullptr);
    resetProgramState();
}
