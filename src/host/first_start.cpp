// Words for the first start, on standard error and in the window's panel.
#include "host/first_start.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/failure_screen.h"
#include "menu/menu_file.h"
#include "platform/fileio.h"
#include "platform/pc/display/display.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"

// The console's "Couldn't load GANTROVA.XML" box ends above this row: the panel goes below it.
static constexpr int kBelowCaption = 280;

void noticeFirstStart() {
    const HostOptions& options = hostOptions();
    if (!options.discPath.empty()) return;
    int fd = fioOpen(kMenuFileCardPath, kFioReadOnly);
    if (fd > 0) {
        fioClose(fd);
        return;
    }
    std::string card = fioCardRoot();
    std::string settings = options.settingsPath.empty() ? "the settings file" : options.settingsPath;
    std::fprintf(stderr,
                 "gantrova: no disc is given, and the card %s has no menu (GANTROVA/GANTROVA.XML)\n"
                 "gantrova: give a disc (a folder or an ISO 9660 image with GANTROVA.XML at its root) "
                 "with --disc PATH, or with a line 'disc = PATH' in %s\n",
                 card.c_str(), settings.c_str());
    if (!display().isWindow()) return;

    std::vector<std::string> lines = {"No disc, and no menu on the card.", ""};
    wrapPanelText("No disc is given, and the card " + card + " has no GANTROVA/GANTROVA.XML.", lines);
    lines.push_back("");
    wrapPanelText(
        "Give a disc (a folder or an ISO 9660 image with GANTROVA.XML at its root) with --disc PATH, "
        "or with a line 'disc = PATH' in " +
            settings + ".",
        lines);
    display().setOverlay([lines](uint32_t* pixels, int width, int height) {
        if (height > kBelowCaption)
            paintMessagePanel(pixels + static_cast<size_t>(kBelowCaption) * width, width, height - kBelowCaption,
                              lines);
    });
    // A test build's stand-in for the user sees what the window shows at the run's end.
    if (displayUserStandIn())
        hostAtEndOfRun([] {
            if (display().isWindow()) display().waitUntilClosed();
        });
}
