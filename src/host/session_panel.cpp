// The words a session's menu shows when it comes back, in the failure panel's face and
// colours, for someone reading from across a room.
#include "host/session_panel.h"

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <utility>

#include "host/failure_screen.h"
#include "platform/pc/display/display.h"
#include "platform/pc/run/run.h"
#include "state/gantrova_state.h"

namespace {

// How long the panel stays once the menu is up: the installation and the splash before it
// take their own time, so the count starts when the menu has been read.
constexpr int64_t kShownAfterMenuNs = 5000000000LL;

std::vector<std::string> pendingLines;
bool shown = false;
int64_t goesAtNs = -1;  // -1 until the menu is up

// The shell's words for the statuses it gives a command it could not run.
std::string statusMeaning(int status) {
    if (status == 127) return " (the program, or the interpreter its first line names, was not found)";
    if (status == 126) return " (the program, or the interpreter its first line names, could not be run)";
    return "";
}

}  // namespace

std::vector<std::string> programEndLines(const std::string& path, int raw) {
    std::vector<std::string> lines;
    // The resident loader and a method 3 run pass on a program's end by a signal as a shell
    // does, as status 128 plus the signal's number.
    bool bySignal = WIFSIGNALED(raw) || (WIFEXITED(raw) && WEXITSTATUS(raw) > 128 && WEXITSTATUS(raw) < 128 + NSIG);
    if (bySignal) {
        int signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw) - 128;
        lines = {"The program was stopped.", ""};
        wrapPanelText(path + " was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ").", lines);
    } else if (WIFEXITED(raw) && WEXITSTATUS(raw) != 0) {
        int status = WEXITSTATUS(raw);
        lines = {status == 126 || status == 127 ? "The program could not be run." : "The program ended with an error.",
                 ""};
        wrapPanelText(path + " ended with status " + std::to_string(status) + statusMeaning(status) + ".", lines);
    } else {
        return lines;
    }
    lines.push_back("");
    lines.push_back("You are back in the menu.");
    return lines;
}

std::vector<std::string> changedFilesLines(const std::string& firstError) {
    std::vector<std::string> lines = {"The menu's files changed; gantrova check says:", ""};
    wrapPanelText(firstError, lines);
    return lines;
}

void sessionPanelSet(std::vector<std::string> lines) {
    pendingLines = std::move(lines);
    shown = false;
    goesAtNs = -1;
}

void sessionPanelShow() {
    if (!display().isWindow()) return;
    // A test build's stand-in for the user sees what the window shows at the run's end, with
    // a panel or without.
    if (displayUserStandIn())
        hostAtEndOfRun([] {
            if (display().isWindow()) display().waitUntilClosed();
        });
    if (pendingLines.empty()) return;
    std::vector<std::string> lines = pendingLines;
    display().setOverlay(
        [lines](uint32_t* pixels, int width, int height) { paintMessagePanel(pixels, width, height, lines); });
    shown = true;
}

void sessionPanelClock(int64_t nowNs) {
    if (!shown) return;
    bool menuUp = thumbnailFlags != nullptr || menuState.menuLoadFailed != 0;
    if (goesAtNs < 0) {
        if (menuUp) goesAtNs = nowNs + kShownAfterMenuNs;
        return;
    }
    if (nowNs < goesAtNs) return;
    display().setOverlay(nullptr);
    shown = false;
}
