// Host entry of the resident loader: takes the device mapping the menu passed, runs the
// loader's main routine and ends with the started program's status.
#include "loader/loader.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/run/run.h"

int main(int argc, char** argv) {
    if (!kernelTakeHandOffEnvironment()) return 1;
    // An interrupt ends the started program and then this run (status 0), as in the menu.
    hostCatchInterrupts();
    int status;
    try {
        // The console's start code ends the program with main's result; the host reports a
        // failure (-1) as its usual exit status for a stop on a failure.
        status = loaderMain(argc, argv) < 0 ? 1 : 0;
        // A program whose thread could not be started stops the loader as any failure does:
        // in a window the user is told why.
        if (status != 0) SleepThread();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    hostFinishRun();
    return status;
}
