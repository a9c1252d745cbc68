// The first start as a new user meets it: no disc and no menu on the card. Standard error
// and the window say in English what is missing and how to give it; the console program's
// own screen and log lines stay as they are. The desktop entry's way starts the demo disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/resources.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

const char kMenu[] =
    "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n<path>\r\nmc0:/GANTROVA/BOOT.ELF\r\n"
    "</item>\r\n</gantrova>\r\n";
const char kConsoleSaysNoMenu[] = "Fallo en la lectura de GANTROVA.XML\n";
const char kNoDisc[] = "gantrova: no disc is given";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The run's words on standard error name what is missing and both ways to give a disc.
void expectFirstStartWords(const std::string& err, const std::string& card, const std::string& settings) {
    EXPECT_TRUE(contains(err, kNoDisc + std::string(", and the card ") + card + " has no menu")) << err;
    EXPECT_TRUE(contains(err, "--disc PATH")) << err;
    EXPECT_TRUE(contains(err, "'disc = PATH' in " + settings + "\n")) << err;
}

TEST(FirstStart, WithoutDiscOrCardMenuStandardErrorSaysWhatIsMissingAndHow) {
    ScratchDir dir;
    writeFile(dir / "menu-card/GANTROVA/GANTROVA.XML", kMenu);
    writeFile(dir / "disc/GANTROVA.XML", kMenu);
    writeFile(dir / "own.conf", "language = en\n");
    writeFile(dir / "disc.conf", "disc = disc\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string settingsNamed;  // "" when the run has a disc or a menu and says nothing
    };
    const Case cases[] = {
        {"a plain start", {}, dir / "xdg/gantrova/gantrova.conf"},
        {"a card folder of its own", {"--card", dir / "empty-card"}, dir / "xdg/gantrova/gantrova.conf"},
        {"a settings file without a disc", {"--config", dir / "own.conf"}, dir / "own.conf"},
        {"a disc given", {"--disc", dir / "disc"}, ""},
        {"a disc in the settings file", {"--config", dir / "disc.conf"}, ""},
        {"a menu on the card", {"--card", dir / "menu-card"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--headless", "--until", "3000"});
        RunOptions options;
        options.environment = {"XDG_CONFIG_HOME=" + dir / "xdg", "XDG_DATA_HOME=" + dir / "data"};
        RunResult run = runGantrova(arguments, options);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.settingsNamed.empty()) {
            EXPECT_FALSE(contains(run.err, kNoDisc)) << run.err;
            EXPECT_FALSE(contains(run.out, kConsoleSaysNoMenu)) << run.out;
            continue;
        }
        std::string card = c.arguments.size() == 2 && c.arguments[0] == "--card" ? c.arguments[1]
                                                                                 : dir / "data/gantrova/mc0";
        expectFirstStartWords(run.err, card, c.settingsNamed);
        // The console program's own log goes on as before.
        EXPECT_TRUE(contains(run.out, kConsoleSaysNoMenu)) << run.out;
    }
}

// ---- The window, on an X server of the test's own ----------------------------------------

// In a window on a real X server: the console's screen ("Couldn't load GANTROVA.XML") with the
// host's panel below its caption. The screenshot stays the console program's frame, as a
// headless run has it; only the window shows the panel.
TEST(FirstStart, TheWindowShowsTheSameWordsOverTheConsolesScreen) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    ScratchDir dir;
    RunOptions options;
    options.environment = {"XDG_CONFIG_HOME=" + dir / "xdg",
                           "XDG_DATA_HOME=" + dir / "data",
                           "DISPLAY=" + display.name(),
                           "SDL_VIDEODRIVER=x11",
                           "GANTROVA_WINDOW_PICTURE=" + dir / "window.png",
                           "LC_ALL=C",
                           kSystemLibrariesLeaksAllowed};
    options.testSeams = true;
    options.timeoutSeconds = 60;
    RunResult run = runGantrova({"--until", "4000", "--screenshot", dir / "shot.png"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    expectFirstStartWords(run.err, dir / "data/gantrova/mc0", dir / "xdg/gantrova/gantrova.conf");
    RunResult headless = runGantrova({"--headless", "--until", "4000", "--screenshot", dir / "headless.png"}, options);
    EXPECT_EQ(headless.status, 0) << headless.err;

    PngImage window, shot, console;
    ASSERT_TRUE(readPng(dir / "window.png", window)) << run.err;
    ASSERT_TRUE(readPng(dir / "shot.png", shot));
    ASSERT_TRUE(readPng(dir / "headless.png", console));
    EXPECT_EQ(shot.pixels, console.pixels);
    ASSERT_EQ(window.width, shot.width);
    ASSERT_EQ(window.height, shot.height);
    // The console's caption above the panel is untouched.
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < window.width; x += 7) ASSERT_EQ(window.at(x, y), shot.at(x, y)) << x << "," << y;

    std::vector<std::string> lines = panelText(window, shot);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "No disc, and no menu on the card.");
    std::string text;
    for (size_t i = 2; i < lines.size(); ++i) text += (text.empty() ? "" : " ") + lines[i];
    // Long paths are cut where they meet the panel's edge, so only their ends are compared.
    for (const char* said : {"No disc is given, and the card", "has no GANTROVA/GANTROVA.XML.", "Give a disc",
                             "with --disc PATH, or with a line 'disc = PATH' in"})
        EXPECT_TRUE(contains(text, said)) << said << "\n" << text;
}

// The desktop entry's command starts the demo disc installed beside the program when no disc
// is set; a disc set in the settings file wins, and a plain start picks up no disc.
TEST(FirstStart, TheDesktopEntryStartsTheInstalledDemoDisc) {
    ScratchDir dir;
    std::string entry = readFile(std::string(GANTROVA_SOURCE_DIR) + "/resources/desktop/gantrova.desktop");
    size_t exec = entry.find("\nExec=gantrova");
    ASSERT_NE(exec, std::string::npos) << entry;
    std::string line = entry.substr(exec + 14, entry.find('\n', exec + 1) - exec - 14);
    std::vector<std::string> desktopArguments;
    for (size_t at = 0; at < line.size();) {
        size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) desktopArguments.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_FALSE(desktopArguments.empty()) << line;

    // An installed tree: PREFIX/bin/gantrova and PREFIX/lib/gantrova/demo-disc.
    std::string program = dir / "usr/bin/gantrova";
    fs::create_directories(dir / "usr/bin");
    fs::copy_file(GANTROVA_EXE, program);
    writeFile(dir / "usr/lib/gantrova/demo-disc/GANTROVA.XML", kMenu);
    writeFile(dir / "elsewhere/README", "no menu here\n");
    writeFile(dir / "xdg-disc/gantrova/gantrova.conf", "disc = ../../elsewhere\n");

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string configHome;
        bool demo;  // the demo disc's menu is read
    };
    const Case cases[] = {
        {"the desktop entry", desktopArguments, dir / "xdg", true},
        {"the desktop entry, a disc in the settings", desktopArguments, dir / "xdg-disc", false},
        {"the desktop entry, a disc given",
         [&] {
             std::vector<std::string> given = desktopArguments;
             given.insert(given.end(), {"--disc", dir / "elsewhere"});
             return given;
         }(),
         dir / "xdg", false},
        {"a plain start", {}, dir / "xdg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--headless", "--until", "3000"});
        RunOptions options;
        options.environment = {"XDG_CONFIG_HOME=" + c.configHome, "XDG_DATA_HOME=" + dir / "data"};
        RunResult run = runProgram(program, arguments, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(contains(run.out, "gantrova.xml Cargado"), c.demo) << run.out;
        // Only a start without any disc says that none is given.
        EXPECT_EQ(contains(run.err, kNoDisc), std::string(c.what) == "a plain start") << run.err;
    }

    // Nothing installed beside the program: said, and the first start's words follow.
    fs::remove_all(dir / "usr/lib");
    RunOptions options;
    options.environment = {"XDG_CONFIG_HOME=" + dir / "xdg", "XDG_DATA_HOME=" + dir / "data"};
    std::vector<std::string> arguments = desktopArguments;
    arguments.insert(arguments.end(), {"--headless", "--until", "3000"});
    RunResult run = runProgram(program, arguments, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "no demo disc is installed (looked at " + dir / "usr/lib/gantrova/demo-disc"))
        << run.err;
    EXPECT_TRUE(contains(run.err, kNoDisc)) << run.err;
}

}  // namespace
