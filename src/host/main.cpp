// Host entry: reads the command line, opens the window unless headless, runs
// the menu's entry routine and finishes the run with its exit status.
#include <fcntl.h>
#include <strings.h>

#include <cstdio>

#include "app/entry.h"
#include "host/command_line.h"
#include "host/failure_screen.h"
#include "host/first_start.h"
#include "host/launch_guard.h"
#include "host/picture_diagnostics.h"
#include "host/seams.h"
#include "host/session_panel.h"
#include "host/subcommands.h"
#include "host/supervisor.h"
#include "host/x_shortcut.h"
#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/large_pages.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_audio.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
    hostPutHeapOnLargePages();
    int status = runHandedOverGuard();
    if (status >= 0) return status;
    status = runHandedOverFailure();
    if (status >= 0) return status;
    status = runSubcommand(argc, argv);
    if (status >= 0) return status;
    status = hostParseCommandLine(argc, argv);
    if (status >= 0) return status;
    // With --return this process stays the session's supervisor; each menu run goes on below.
    status = superviseSession();
    if (status >= 0) return status;
    if (hostSeams.atRunStart) hostSeams.atRunStart();
    hostNamePicturesInDecoderMessages();
    // So that a run stopped before the screen is set up still leaves its screenshot.
    gfxAttachHost();
    // After a failure the kernel keeps the window up, saying what failed, until the user
    // closes it; while a started program runs, the window stays served.
    kernelSetFailureWait(showFailureAndWait);
    kernelSetChildWait([](int ms) { return display().serveWhileWaiting(ms); });
    kernelSetFailureScreen(failureScreenHandOff);
    // Before the window: SDL then leaves the interrupts to us.
    hostCatchInterrupts();
    // The SDL back end serves the window, the keyboard and controllers, and the sound
    // device; headless (asked for, or no display) there is none of them.
    if (!hostOptions().headless && displayOpenWindow()) {
        padHostStartControllers();
        soundUseDevice(sdlSoundDevice());
        // The guard of each program this window starts becomes this executable, to read the
        // controller and the keyboard while the program has the screen.
        kernelSetGuardExecutable(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
        const char* driver = sdlWindowDriver();
        // A run the session started again (audioOutContinue) has said it already.
        if (strcasecmp(driver, "x11") != 0 && !hostOptions().audioOutContinue)
            std::fprintf(stderr,
                         "gantrova: %s ends a started program only on an X display (this one is %s); SELECT+START "
                         "held on the controller for two seconds ends it anywhere\n",
                         kEndProgramShortcut, *driver ? driver : "unknown");
    }
    hostSetHeadlessEnd();
    noticeFirstStart();
    sessionPanelShow();
    // The menu loads its song a second or two from now; the second core reads it meanwhile.
    playerPrepareSong(modSong.bytes, modSong.size());

    try {
        gantrovaEntry();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    hostFinishRun();
    displayClose();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
