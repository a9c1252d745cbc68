// The page's program: the menu in the page's canvas, with the options the page gives as
// arguments (the disc and card folders of its file system, ?language=, ?video=). A hand-off
// ends the run and tells the page what would start; the page then starts a fresh run that
// resumes the menu where it was (the item, its boot method and the clock), as --return does.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/entry.h"
#include "host/command_line.h"
#include "platform/pc/display/display.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/web/display/web_window.h"
#include "platform/pc/web/kernel/web_hand_off.h"
#include "platform/pc/web/page/web_canvas.h"
#include "state/gantrova_state.h"

// clang-format off
EM_JS(void, pageHandOff, (int method, const char* devicePath, const char* hostPath, const char* kind,
                          const char* arguments, int item, double clockNs, int bootMode), {
    Module.gantrovaPage.handOff({method: method, devicePath: UTF8ToString(devicePath),
        hostPath: UTF8ToString(hostPath), kind: UTF8ToString(kind), arguments: UTF8ToString(arguments),
        resume: {item: item, clockNs: clockNs, bootMode: bootMode}});
});
EM_JS(void, pageStopped, (const char* why, int item, double clockNs, int bootMode), {
    Module.gantrovaPage.stopped({why: UTF8ToString(why), resume: {item: item, clockNs: clockNs, bootMode: bootMode}});
});
EM_JS(int, pageResumeItem, (), { var r = Module.gantrovaResume; return r ? r.item : -1; });
EM_JS(int, pageResumeBootMode, (), { var r = Module.gantrovaResume; return r ? r.bootMode : -1; });
EM_JS(double, pageResumeClockNs, (), { var r = Module.gantrovaResume; return r ? r.clockNs : -1; });
EM_JS(void, pageRunEnded, (int status), { Module.gantrovaPage.runEnded(status); });
// clang-format on

namespace {

void tellHandOff(const WebHandOff& handOff) {
    std::string arguments;
    for (const std::string& word : handOff.arguments) arguments += (arguments.empty() ? "" : "\n") + word;
    pageHandOff(handOff.bootMethod, handOff.devicePath.c_str(), handOff.hostPath.c_str(), handOff.kind.c_str(),
                arguments.c_str(), menuState.selected, static_cast<double>(virtualClockNs()), menuState.bootMode);
}

void onHandOff(HostHandOff what) {
    // Only a launch comes back to the menu; a menu that fails at start-up would fail again.
    if (what != HostHandOff::kStopped || menuState.launchRequested != 1) return;
    pageStopped(kernelLaunchFailure().c_str(), menuState.selected, static_cast<double>(virtualClockNs()),
                menuState.bootMode);
}

}  // namespace

int main(int argc, char** argv) {
    int status = hostParseCommandLine(argc, argv);
    if (status >= 0) {
        pageRunEnded(status);
        return status;
    }
    if (pageResumeItem() >= 0) {
        hostStartClockAt(static_cast<int64_t>(pageResumeClockNs()));
        menuStartSelection = pageResumeItem();
        menuStartBootMode = pageResumeBootMode();
    }
    gfxAttachHost();
    webSetHandOffListener(tellHandOff);
    hostSetHandOffListener(onHandOff);
    webSetWindow(webCanvas());
    displayOpenWindow();
    padSetDevice(webPagePads());
    soundUseDevice(webPageSound());
    try {
        gantrovaEntry();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    hostFinishRun();
    displayClose();
    std::fflush(stdout);
    std::fflush(stderr);
    pageRunEnded(status);
    return status;
}
