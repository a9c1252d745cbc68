// Your own layout: the settings file binds keys and pad buttons to the console's buttons by the
// names SDL gives them, and names a file of controller mappings; a bad name is a usage error at
// its file and line, and a bound key moves the selection in a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

TEST(Layout, SettingsLinesBindNamesAsSdlGivesThemOrSayWhatIsWrongAtTheirLine) {
    struct Case {
        const char* line;
        const char* error;  // the message after "FILE:2: ", nullptr when the line is good
    } cases[] = {
        {"key.CROSS = Return", nullptr},
        {"key.RIGHT = d, Keypad 6", nullptr},
        {"key.select = Tab", "unknown console button 'select' in key.select"},
        {"pad.CROSS = a", nullptr},
        {"pad.L2 = lefttrigger", nullptr},
        {"pad.SELECT = back, guide", nullptr},
        {"pad_mappings = maps.txt", nullptr},
        {"pad_mappings = ~/maps.txt", nullptr},  // the home folder is the case's own
        {"key.CROSS = Nokey", "key.CROSS 'Nokey': no key of that name"},
        {"key.FIRE = Return", "unknown console button 'FIRE' in key.FIRE (CROSS, CIRCLE,"},
        {"key.UP = Up,,Down", "key.UP '': no name given"},
        {"pad.START =", "pad.START '': no name given"},
        // An axis that is no trigger cannot stand for a button.
        {"pad.CROSS = leftx", "pad.CROSS 'leftx': no game-controller button of that name"},
        {"pad.CROSS = Return", "pad.CROSS 'Return': no game-controller button of that name"},
        {"pad_mappings = missing.txt", "pad_mappings 'missing.txt': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchDir dir;
        writeFile(dir / "maps.txt", "# no pads\n");
        std::string conf = dir / "gantrova.conf";
        writeFile(conf, std::string("video = pal\n") + c.line + "\n");
        RunOptions options;
        options.environment = {"HOME=" + dir.path};
        RunResult run = runGantrova({"--config", conf, "--card", dir / "card", "--headless", "--until", "0"}, options);
        if (!c.error) {
            EXPECT_EQ(run.status, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("gantrova: " + conf + ":2: " + c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Place p of the grid (0-5) carries the white selection frame.
bool framedWhite(const PngImage& screen, int place) {
    int x = 160 * (place % 3), y = 200 * (place / 3);
    return regionIs(screen, x + 26, y + 71, 4, 163, 0xFFFFFF) && regionIs(screen, x + 160, y + 71, 4, 163, 0xFFFFFF);
}

// The newest frame written so far.
bool newestFrame(const std::string& frames, PngImage& image) {
    std::string best;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(frames, ignored)) best = std::max(best, entry.path().string());
    return !best.empty() && readPng(best, image);
}

// Waits (bounded) for the newest frame to have only `place` framed.
bool waitForSelection(const std::string& frames, int place) {
    for (int i = 0; i < 200; ++i) {
        PngImage frame;
        if (newestFrame(frames, frame) && framedWhite(frame, place) && !framedWhite(frame, 1 - place)) return true;
        usleep(50000);
    }
    return false;
}

// `key.RIGHT = d` in the settings: a real press of D on the X server moves the selection from
// the first item to the second, in the window's frames.
TEST(Layout, ABoundKeyMovesTheSelectionInAWindow) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "no Xvfb";
    ScratchDir dir;
    std::string menu = "<gantrova>\r\n";
    for (int i = 0; i < 2; ++i)
        menu += "<item>\r\n<name>\r\nItem " + std::to_string(i) + "\r\n<path>\r\nmc0:/GANTROVA/A.ELF\r\n</item>\r\n";
    writeFile(dir / "card/GANTROVA/GANTROVA.XML", menu + "</gantrova>\r\n");
    writeFile(dir / "gantrova.conf", "key.RIGHT = d\n");
    RunOptions options;
    options.timeoutSeconds = 60;
    options.environment = {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER", kSystemLibrariesLeaksAllowed};
    RunOptions xdotool;
    xdotool.environment = {"DISPLAY=" + display.name()};
    bool before = false, after = false, sent = false;
    options.onOutput = [&](int pid, const std::string& out) {
        if (sent || out.find("gantrova.xml Cargado\n") == std::string::npos) return;
        sent = true;
        before = waitForSelection(dir / "frames", 0);
        // Held until the frame shows the move: the menu looks at the keys held once a pass.
        runProgram("/usr/bin/xdotool",
                   {"search", "--sync", "--pid", std::to_string(pid), "windowfocus", "keydown", "d"}, xdotool);
        after = waitForSelection(dir / "frames", 1);
        runProgram("/usr/bin/xdotool", {"keyup", "d"}, xdotool);
        kill(pid, SIGTERM);
    };
    RunResult run = runGantrova({"--config", dir / "gantrova.conf", "--card", dir / "card", "--frames", dir / "frames"},
                                options);
    EXPECT_TRUE(sent) << run.out << run.err;
    EXPECT_TRUE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
