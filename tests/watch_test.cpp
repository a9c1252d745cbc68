// --watch, run as a user runs it: the menu's files changed while it runs (headless at a
// moment the run holds for the test, and in a window under Xvfb) show without a restart by
// hand, where the menu was; a burst of writes starts it once; a broken menu file shows the
// menu's own failure until it is mended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/gfx/gfx_host.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

// Pixel words hold red in the lowest byte and blue in the third, the layout near() compares byte
// by byte against screenshot pixels.
constexpr uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000;

// Returns the path it was given so the call can sit inside an argument list; a failed write only
// records a test failure, and the path is still returned.
std::string solidPng(const std::string& path, uint32_t color) {
    std::vector<uint32_t> pixels(64 * 64, color);
    EXPECT_TRUE(gfxWritePixelsPng(pixels.data(), 64, 64, path.c_str()));
    return path;
}

// Prefixes the menu subcommand to the arguments and runs the tool with default options.
RunResult menu(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"menu"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runGantrova(all);
}

// The search resumes one character past each match, so matches may overlap: "aaa" holds "aa"
// twice.
size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

// A disc of two items, red and green, the second one to be selected.
std::string makeDisc(const ScratchDir& dir) {
    // Items keep the order they were added in, so Red takes place 0 and Green takes place 1 on the
    // main screen.
    std::string disc = dir / "disc";
    writeFile(dir / "run.sh", "#!/bin/sh\n");
    EXPECT_EQ(menu({"--disc", disc, "add", dir / "run.sh", "--name", "Red", "--picture",
                    solidPng(dir / "red.png", kRed)})
                  .status,
              0);
    EXPECT_EQ(menu({"--disc", disc, "add", dir / "run.sh", "--name", "Green", "--picture",
                    solidPng(dir / "green.png", kGreen)})
                  .status,
              0);
    // Blue is written but not added; the tests use it as the replacement picture for an edit.
    solidPng(dir / "blue.png", kBlue);
    return disc;
}

// The middle of item `place`'s thumbnail on the main screen.
uint32_t thumbnailMiddle(const PngImage& screen, int place) { return screen.at(160 * place + 30 + 65, 75 + 77); }

// The frame around a selected item is white; the others' are not.
bool selected(const PngImage& screen, int place) { return screen.at(160 * place + 27, 150) == 0x00FFFFFF; }

// Only the three low bytes are compared, each allowed to differ by up to 8, so scaling or
// filtering of the thumbnail does not fail the check: 0x0000F8 against kRed differs by 7 and
// passes.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 8) return false;
    return true;
}

TEST(WatchTest, HeadlessAChangedNameAndThumbnailShowWhereTheMenuWasAndABurstStartsItOnce) {
    ScratchDir dir;
    std::string disc = makeDisc(dir);
    fs::create_directories(dir / "card");
    // RIGHT at 3000 ms and "-" at 3100 ms, before the edit, so that item 1 is the selection the
    // restarted menu must keep.
    writeFile(dir / "input.txt", "3000 RIGHT\n3100 -\n");
    RunOptions options;
    // With test seams on, this value goes to the run being watched so the edit made from the
    // output callback lands at a point the run holds for.
    options.environment = {"GANTROVA_WATCH_PAUSE_MS=5000"};
    options.testSeams = true;
    bool changed = false;
    options.onOutput = [&](int, const std::string& out) {
        // `out` is all output so far, as the second test's count of two shows, so the flag keeps
        // the edit to a single one after the first load.
        if (changed || count(out, "gantrova.xml Cargado") < 1) return;
        changed = true;
        // An editor's save and the tool's own: several writes in a row.
        RunResult edit = menu({"--disc", disc, "edit", "1", "--name", "Renamed", "--picture", dir / "blue.png"});
        EXPECT_EQ(edit.status, 0) << edit.err;
        std::string text = readFile(disc + "/GANTROVA.XML");
        // Three more saves of identical text right after the tool's own write; the single restart
        // checked below shows the burst was merged.
        for (int i = 0; i < 3; ++i) writeFile(disc + "/GANTROVA.XML", text);
    };
    std::string shot = dir / "shot.png";
    RunResult run = runGantrova({"--headless", "--watch", "--disc", disc, "--card", dir / "card", "--input",
                                 dir / "input.txt", "--until", "9000", "--screenshot", shot},
                                options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(changed);
    EXPECT_EQ(count(run.err, "the menu starts again"), 1u) << run.err;
    EXPECT_NE(run.err.find("GANTROVA.XML changed\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("gantrova: watch: check: 0 errors"), std::string::npos) << run.err;
    // One load at start and one after the single restart.
    EXPECT_EQ(count(run.out, "gantrova.xml Cargado"), 2u);
    PngImage screen;
    ASSERT_TRUE(readPng(shot, screen));
    EXPECT_TRUE(near(thumbnailMiddle(screen, 0), kBlue)) << std::hex << thumbnailMiddle(screen, 0);
    EXPECT_TRUE(near(thumbnailMiddle(screen, 1), kGreen));
    // The selection moved by RIGHT survives the restart.
    EXPECT_TRUE(selected(screen, 1)) << "the item selected before the change";
    EXPECT_FALSE(selected(screen, 0));

    // Watching asked for in the settings file, and a run without a change: nothing starts again.
    writeFile(dir / "gantrova.conf", "watch = yes\n");
    // Watching comes only from the settings file here, and nothing touches the disc, so the menu
    // loads once and never starts again.
    RunResult quiet = runGantrova(
        {"--config", dir / "gantrova.conf", "--headless", "--disc", disc, "--card", dir / "card", "--until", "4000"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(count(quiet.err, "starts again"), 0u) << quiet.err;
    EXPECT_EQ(count(quiet.out, "gantrova.xml Cargado"), 1u);
}

TEST(WatchTest, HeadlessABrokenMenuFileShowsTheMenusFailureUntilItIsMended) {
    ScratchDir dir;
    std::string disc = makeDisc(dir);
    fs::create_directories(dir / "card");
    std::string good = readFile(disc + "/GANTROVA.XML");
    RunOptions options;
    // Two pause points, one for the broken write and one for the mended one.
    options.environment = {"GANTROVA_WATCH_PAUSE_MS=4000,8000"};
    options.testSeams = true;
    int step = 0;
    options.onOutput = [&](int, const std::string& out) {
        if (step == 0 && count(out, "gantrova.xml Cargado") == 1) {
            // The length is passed because the text holds a NUL byte; the pointer-only constructor
            // would stop at the first byte and write an empty file.
            writeFile(disc + "/GANTROVA.XML", std::string("\x00\x01garbage<item>\xFF\xFE", 14));
            step = 1;
        } else if (step == 1 && count(out, "gantrova.xml Cargado") == 2) {
            writeFile(disc + "/GANTROVA.XML", good);
            step = 2;
        }
    };
    std::string shot = dir / "shot.png";
    RunResult run = runGantrova({"--headless", "--watch", "--disc", disc, "--card", dir / "card", "--until", "12000",
                                 "--screenshot", shot},
                                options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(step, 2) << run.out;
    // One restart for the broken file and one for the mended file.
    EXPECT_EQ(count(run.err, "the menu starts again"), 2u) << run.err;
    // The broken file's findings, then the mended one's.
    EXPECT_NE(run.err.find("GANTROVA.XML:1: error"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("gantrova: watch: check: 0 errors"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), good);
    PngImage screen;
    ASSERT_TRUE(readPng(shot, screen));
    // The restored file brings back Red at place 0.
    EXPECT_TRUE(near(thumbnailMiddle(screen, 0), kRed));
    EXPECT_TRUE(near(thumbnailMiddle(screen, 1), kGreen));
}

TEST(WatchTest, AProgramStartedFromAWatchedMenuIsNeverEndedForAChange) {
    ScratchDir dir;
    std::string disc = dir / "disc";
    fs::create_directories(dir / "card");
    // The program changes the menu's files while it runs, for longer than a menu is given to end.
    writeFile(dir / "edit.sh",
              "#!/bin/sh\necho changed >> \"$GANTROVA_DISC/GANTROVA.XML\"\nsleep 3\n"
              "echo program-finished\nexit 7\n");
    // Added without a picture.
    ASSERT_EQ(menu({"--disc", disc, "add", dir / "edit.sh", "--name", "Editor"}).status, 0);
    // Boot method 3: the program runs as the menu's child, while the menu waits.
    writeFile(dir / "input.txt", "2500 CIRCLE\n2600 -\n3500 CIRCLE\n3600 -\n5000 CROSS\n5100 -\n");
    RunResult run = runGantrova({"--headless", "--watch", "--disc", disc, "--card", dir / "card", "--input",
                                 dir / "input.txt", "--until", "30000"});
    EXPECT_NE(run.out.find("Arranque v1.41"), std::string::npos) << run.out;
    // The run's exit status is the program's 7, so the program was left to finish instead of being
    // ended when the change was seen.
    EXPECT_EQ(run.status, 7) << run.err;
    EXPECT_NE(run.out.find("program-finished"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("GANTROVA.XML changed\n"), std::string::npos) << run.err;
    // The change is reported, yet nothing restarts while the program runs.
    EXPECT_EQ(run.err.find("the menu starts again"), std::string::npos) << run.err;
}

TEST(WatchTest, InAWindowAChangedNameAndThumbnailShowAndABurstStartsTheMenuOnce) {
    VirtualDisplay display;
    // Without a virtual display there is no window to test, so the test is skipped instead of
    // failed.
    if (!display.ready()) GTEST_SKIP() << "Xvfb could not be started";
    ScratchDir dir;
    std::string disc = makeDisc(dir);
    fs::create_directories(dir / "card");
    RunOptions options;
    options.environment = {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                           kSystemLibrariesLeaksAllowed};
    bool changed = false;
    options.onOutput = [&](int, const std::string& out) {
        if (changed || count(out, "gantrova.xml Cargado") < 1) return;
        changed = true;
        // "2" is the item at place 1 here, so place 1 turns blue and place 0 stays red, the
        // reverse of the headless test.
        RunResult edit = menu({"--disc", disc, "edit", "2", "--name", "Renamed", "--picture", dir / "blue.png"});
        EXPECT_EQ(edit.status, 0) << edit.err;
        std::string text = readFile(disc + "/GANTROVA.XML");
        for (int i = 0; i < 3; ++i) writeFile(disc + "/GANTROVA.XML", text);
    };
    std::string shot = dir / "shot.png";
    RunResult run = runGantrova({"--watch", "--disc", disc, "--card", dir / "card", "--until", "9000", "--screenshot",
                                 shot},
                                options);
    ASSERT_EQ(run.status, 0) << run.err;
    // A run that fell back for lack of a display would not test the window path.
    ASSERT_EQ(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_TRUE(changed);
    EXPECT_EQ(count(run.err, "the menu starts again"), 1u) << run.err;
    PngImage screen;
    ASSERT_TRUE(readPng(shot, screen));
    EXPECT_TRUE(near(thumbnailMiddle(screen, 0), kRed));
    EXPECT_TRUE(near(thumbnailMiddle(screen, 1), kBlue)) << std::hex << thumbnailMiddle(screen, 1);
    // The rename reached the file, not just the thumbnail.
    EXPECT_NE(readFile(disc + "/GANTROVA.XML").find("Renamed"), std::string::npos);
}

}  // namespace
