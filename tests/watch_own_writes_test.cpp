// --watch on a disc whose installation list copies onto the card a program the menu starts
// from there (as the demo disc does): what the menu writes itself at every start never
// starts it again; one edit by hand, on the disc or on the card, starts it exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

constexpr char kProgram[] = "#!/bin/sh\necho started\n";
constexpr char kInstallList[] = "cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH\r\n\r\n";

std::string menuFile(const std::string& firstName) {
    const std::string items[][2] = {{firstName, "mc0:/GANTROVA/RUN.SH"}, {"From the disc", "cdrom0:\\APPS\\RUN.SH;1"}};
    std::string text = "<gantrova>\r\n";
    for (const auto& [name, path] : items)
        text += "<item>\r\n<name>\r\n" + name + "\r\n<path>\r\n" + path +
                "\r\n<image>\r\ncdrom0:\\THUMBS\\RUN.JPG;1\r\n</item>\r\n";
    return text + "</gantrova>\r\n";
}

// A disc like the demo's: the installation copies APPS/RUN.SH to the card, where the first
// item starts it; the second starts it from the disc; both show the same thumbnail.
std::string makeDisc(const ScratchDir& dir) {
    std::string disc = dir / "disc";
    writeFile(disc + "/APPS/RUN.SH", kProgram);
    writeFile(disc + "/INSTALL.CNF", kInstallList);
    writeFile(disc + "/GANTROVA.XML", menuFile("From the card"));
    writeFile(disc + "/THUMBS/RUN.JPG", makeSolidJpeg(130, 155, 0x00FF8000));
    return disc;
}

// Where the card keeps the installed copy, for an edit by hand.
std::string cardCopy(const ScratchDir& dir) { return dir / "card/GANTROVA/RUN.SH"; }

// Looks at the files every quarter of a virtual second to the run's end. The menu's writes
// are its own once a look has seen them finished: a look before the menu is up (the splash
// follows the installation) makes an edit after it a change by another.
const std::string kLooks = [] {
    std::string looks = "GANTROVA_WATCH_LOOK_MS=500";
    for (int ms = 750; ms < 15000; ms += 250) looks += "," + std::to_string(ms);
    return looks;
}();

// Headless on the virtual timeline, each look waits until the watch has seen the files as
// they are: a restart for the menu's own writes would happen at the first look after them,
// every time, so the count of restarts over 15 s is exact.
TEST(WatchOwnWrites, TheMenusOwnWritesNeverStartItAgainAndOneEditStartsItOnce) {
    struct Case {
        const char* what;
        bool cardImage;
        std::string edited;  // "" for none; else a path below the scratch folder
        std::string bytes;
        size_t restarts;
    };
    const Case cases[] = {
        {"a card folder, no edit", false, "", "", 0},
        {"a card image, no edit", true, "", "", 0},
        {"the menu file edited", false, "disc/GANTROVA.XML", menuFile("Renamed"), 1},
        {"the installation list edited", false, "disc/INSTALL.CNF", std::string(kInstallList) + "\r\n", 1},
        {"the program on the disc edited", false, "disc/APPS/RUN.SH", "#!/bin/sh\necho edited\n", 1},
        {"the copy on the card edited", false, "card/GANTROVA/RUN.SH", "#!/bin/sh\necho by hand\n", 1},
        {"the thumbnail edited", false, "disc/THUMBS/RUN.JPG", makeSolidJpeg(130, 155, 0x000000FF), 1},
        {"a card image, the menu file edited", true, "disc/GANTROVA.XML", menuFile("Renamed"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string disc = makeDisc(dir);
        std::string card = dir / "card";
        if (c.cardImage) {
            card = dir / "card.ps2";
            RunResult format = runGantrova({"card", "format", card});
            ASSERT_EQ(format.status, 0) << format.err;
        } else {
            fs::create_directories(card);
        }
        RunOptions options;
        options.testSeams = true;
        options.environment = {kLooks};
        bool edited = false;
        if (!c.edited.empty()) {
            // The run holds at 5 s until the watch has started it again for the edit.
            options.environment.push_back("GANTROVA_WATCH_PAUSE_MS=5000");
            options.onOutput = [&](int, const std::string& out) {
                if (edited || count(out, "gantrova.xml Cargado") < 1) return;
                edited = true;
                writeFile(dir / c.edited, c.bytes);
            };
        }
        RunResult run = runGantrova({"--headless", "--watch", "--disc", disc, "--card", card, "--until", "15000"},
                                    options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(edited, !c.edited.empty());
        EXPECT_EQ(count(run.err, "gantrova: watch: the menu starts again"), c.restarts) << run.err;
        EXPECT_EQ(count(run.out, "gantrova.xml Cargado"), c.restarts + 1) << run.out;
        if (c.restarts == 1) {
            EXPECT_NE(run.err.find("gantrova: watch: " + (c.edited.rfind("card/", 0) == 0 ? card : disc)),
                      std::string::npos)
                << run.err;
        }
        // Every start installed the program afresh: a copy edited by hand is put back.
        if (!c.cardImage) {
            EXPECT_EQ(readFile(cardCopy(dir)), c.edited == "disc/APPS/RUN.SH" ? c.bytes : kProgram);
        }
    }
}

// The demo disc as the README starts it, watched: its menu is up and stays up.
TEST(WatchOwnWrites, TheDemoDiscWatchedShowsItsMenu) {
    ScratchDir dir;
    fs::create_directories(dir / "card");
    RunOptions options;
    options.testSeams = true;
    options.environment = {kLooks};
    RunResult run = runGantrova({"--headless", "--watch", "--disc", std::string(GANTROVA_BINARY_DIR) + "/demo-disc",
                                 "--card", dir / "card", "--until", "15000"},
                                options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.err, "starts again"), 0u) << run.err;
    EXPECT_EQ(count(run.out, "gantrova.xml Cargado"), 1u) << run.out;
    EXPECT_TRUE(fileExists(dir / "card/GANTROVA/DEMO.ELF"));
}

// The same in a window on an X server, on the wall clock: over 15 s the menu starts again
// once, for the one edit made after it came up, and never for its own installation.
TEST(WatchOwnWrites, InAWindowOneEditStartsTheMenuOnceIn15Seconds) {
    VirtualDisplay display;
    if (!display.ready()) GTEST_SKIP() << "Xvfb could not be started";
    ScratchDir dir;
    std::string disc = makeDisc(dir);
    fs::create_directories(dir / "card");
    RunOptions options;
    options.environment = {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                           kSystemLibrariesLeaksAllowed};
    options.timeoutSeconds = 90;
    bool edited = false;
    options.onOutput = [&](int, const std::string& out) {
        if (edited || count(out, "gantrova.xml Cargado") < 1) return;
        edited = true;
        writeFile(disc + "/GANTROVA.XML", menuFile("Renamed"));
    };
    RunResult run = runGantrova({"--watch", "--disc", disc, "--card", dir / "card", "--until", "15000"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_TRUE(edited);
    EXPECT_EQ(count(run.err, "the menu starts again"), 1u) << run.err;
    EXPECT_EQ(count(run.out, "gantrova.xml Cargado"), 2u) << run.out;
}

}  // namespace
