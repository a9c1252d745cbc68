// The browser flavour under node: the PC's command line over the host's files, always
// headless (node has no window). Its headless tour writes the PC program's frames, log,
// card and sound byte for byte; a hand-off says on standard error what would start.
#include <cstdio>
#include <string>

#include "app/entry.h"
#include "host/command_line.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/web/kernel/web_hand_off.h"

namespace {

void sayWhatWouldStart(const WebHandOff& handOff) {
    std::string arguments;
    for (const std::string& word : handOff.arguments) arguments += (arguments.empty() ? "'" : " '") + word + "'";
    std::fprintf(stderr, "gantrova: boot method %d would start %s (%s, %s) with the arguments %s\n", handOff.bootMethod,
                 handOff.devicePath.c_str(), handOff.hostPath.c_str(), handOff.kind.c_str(), arguments.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int status = hostParseCommandLine(argc, argv);
    if (status >= 0) return status;
    gfxAttachHost();
    webSetHandOffListener(sayWhatWouldStart);
    hostNoteNoDisplay();
    hostSetHeadlessEnd();
    try {
        gantrovaEntry();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    hostFinishRun();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
