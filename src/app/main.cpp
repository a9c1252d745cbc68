// Host entry: reads the command line, opens the window unless headless, runs
// the menu's entry routine and finishes the run with its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/entry.h"
#include "platform/command_line.h"
#include "platform/gfx.h"
#include "platform/host.h"
#include "platform/iop.h"
#include "platform/kernel.h"
#include "platform/pad.h"
#include "platform/window.h"
#include "tools/card/card_command.h"

// GANTROVA_FAIL_MODULES="rom0:MCMAN=-5,amigamod.irx=-1" makes module loads fail,
// so that the start-up failure paths can be tried on the real program.
static void applyModuleFailures() {
    const char* failures = std::getenv("GANTROVA_FAIL_MODULES");
    if (!failures) return;
    std::string list = failures;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        size_t equals = entry.rfind('=');
        if (equals != std::string::npos) {
            std::string module = entry.substr(0, equals);
            int result = std::atoi(entry.c_str() + equals + 1);
            if (module == "amigamod.irx")
                iopFailModuleBuffer(result);
            else
                kernelFailModule(module.c_str(), result);
        }
        start = end + 1;
    }
}

int main(int argc, char** argv) {
    // Subcommands for the people who make menu discs.
    if (argc >= 2 && std::strcmp(argv[1], "card") == 0) return cardCommand(argc - 1, argv + 1);
    if (argc == 3 && std::strcmp(argv[1], "help") == 0 && std::strcmp(argv[2], "card") == 0) {
        char card[] = "card", help[] = "--help";
        char* helpArguments[] = {card, help};
        return cardCommand(2, helpArguments);
    }
    int status = hostParseCommandLine(argc, argv);
    if (status >= 0) return status;
    applyModuleFailures();
    // So that a run stopped before the screen is set up still leaves its screenshot.
    gfxAttachHost();
    if (!hostOptions().headless && windowOpen()) padHostStartControllers();

    try {
        gantrovaEntry();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    hostFinishRun();
    windowClose();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
