// What the window shows over a menu that a session brings back: how the started program
// ended (--return), or the first error of the menu's changed files (--watch). Read from the
// window's picture, where it differs from the console's own frame (the screenshot), which
// stays as a headless run draws it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string kMethodOne = "4000 CROSS\n4100 -\n";
const std::string kMethodThree = "4000 CIRCLE\n4100 -\n4500 CIRCLE\n4600 -\n5000 CROSS\n5100 -\n";

std::string menuOf(const std::string& path) {
    return "<gantrova>\r\n<item>\r\n<name>\r\nThe game\r\n<path>\r\n" + path + "\r\n</item>\r\n</gantrova>\r\n";
}

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

// The window's picture and the console's frame at the end of a run in a window (SDL's dummy
// driver, on a wall clock that moves as fast as the run), and the headless frame.
struct Pictures {
    RunResult run;
    PngImage window, shot, console;
};

Pictures picturesOf(const ScratchDir& dir, std::vector<std::string> arguments, std::vector<std::string> environment,
                    const std::function<void(int, const std::string&)>& onOutput = nullptr) {
    Pictures pictures;
    RunOptions options;
    options.environment = std::move(environment);
    options.environment.push_back("GANTROVA_WINDOW_PICTURE=" + dir / "window.png");
    options.environment.push_back("GANTROVA_STEPPED_WALL_CLOCK=1");
    options.testSeams = true;
    options.onOutput = onOutput;
    std::vector<std::string> windowed = arguments;
    windowed.insert(windowed.end(), {"--screenshot", dir / "shot.png"});
    pictures.run = runGantrova(windowed, options);
    EXPECT_TRUE(readPng(dir / "window.png", pictures.window)) << pictures.run.err;
    EXPECT_TRUE(readPng(dir / "shot.png", pictures.shot)) << pictures.run.err;
    return pictures;
}

TEST(SessionPanel, AProgramsEndOtherThanGoodIsSaidOverTheMenuThatComesBackForAFewSeconds) {
    struct Case {
        const char* what;
        std::string script;
        std::string input;
        const char* until;
        std::vector<std::string> panel;  // title, then the text's words; empty: nothing shown
    };
    const std::string path = "mc0:/GANTROVA/END.SH";
    const Case cases[] = {
        {"a good end", "exit 0", kMethodOne, "12000", {}},
        {"a good end, method 3", "exit 0", kMethodThree, "13000", {}},
        {"status 3",
         "exit 3",
         kMethodOne,
         "12000",
         {"The program ended with an error.", path + " ended with status 3."}},
        {"status 3, method 3",
         "exit 3",
         kMethodThree,
         "13000",
         {"The program ended with an error.", path + " ended with status 3."}},
        {"a signal",
         "kill -TERM $$",
         kMethodOne,
         "12000",
         {"The program was stopped.", path + " was ended by signal 15 (Terminated)."}},
        {"a command not found",
         "exec /no/such/program",
         kMethodOne,
         "12000",
         {"The program could not be run.",
          path + " ended with status 127 (the program, or the interpreter its first line names, was not found)."}},
        {"a command that cannot run",
         "exec /dev/null",
         kMethodOne,
         "12000",
         {"The program could not be run.", path + " ended with status 126 (the program, or the interpreter its first "
                                                  "line names, could not be run)."}},
        // The menu has been up for longer than the panel stays.
        {"status 3, later", "exit 3", kMethodOne, "20000", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(dir / "card/GANTROVA/GANTROVA.XML", menuOf(path));
        writeFile(dir / "card/GANTROVA/END.SH", "#!/bin/sh\n" + c.script + "\n");
        writeFile(dir / "input.txt", c.input);
        std::vector<std::string> arguments = {"--card",  dir / "card", "--input", dir / "input.txt",
                                              "--until", c.until,      "--return"};
        Pictures pictures = picturesOf(dir, arguments, {});
        EXPECT_EQ(pictures.run.status, 0) << pictures.run.err;
        EXPECT_EQ(count(pictures.run.out, "gantrova.xml Cargado"), 2u) << pictures.run.out;
        // Headless, the frames are the console's own: nothing is painted over them.
        arguments.insert(arguments.end(), {"--headless", "--screenshot", dir / "headless.png"});
        RunResult headless = runGantrova(arguments);
        EXPECT_EQ(headless.status, 0) << headless.err;
        ASSERT_TRUE(readPng(dir / "headless.png", pictures.console));
        EXPECT_EQ(pictures.shot.pixels, pictures.console.pixels);

        ASSERT_EQ(pictures.window.width, pictures.shot.width);
        ASSERT_EQ(pictures.window.height, pictures.shot.height);
        if (c.panel.empty()) {
            EXPECT_EQ(pictures.window.pixels, pictures.shot.pixels) << "a panel is shown";
            continue;
        }
        std::vector<std::string> lines = panelText(pictures.window, pictures.shot);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines.front(), c.panel[0]);
        EXPECT_EQ(lines.back(), "You are back in the menu.");
        std::string text;
        for (size_t i = 2; i + 2 < lines.size(); ++i) text += (text.empty() ? "" : " ") + lines[i];
        EXPECT_EQ(text, c.panel[1]);
        // The panel lies over the middle of the menu, below its captions; the top is the menu's.
        for (int y = 0; y < pictures.shot.height / 3; ++y)
            for (int x = 0; x < pictures.shot.width; x += 5)
                ASSERT_EQ(pictures.window.at(x, y), pictures.shot.at(x, y)) << x << "," << y;
    }
}

// A menu file saved with an error, while watched in a window: the menu comes back with the
// error over it, and it goes a few seconds later.
TEST(SessionPanel, TheMenusChangedFilesFirstErrorShowsOverTheMenuInAWindow) {
    struct Case {
        const char* what;
        const char* until;
        bool shown;
    };
    const Case cases[] = {{"just after the menu came back", "9000", true}, {"long after", "16000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeFile(dir / "disc/GANTROVA.XML", menuOf("cdrom0:\\GAME.SH;1"));
        writeFile(dir / "disc/GAME.SH", "#!/bin/sh\n");
        bool edited = false;
        auto edit = [&](int, const std::string& out) {
            if (edited || count(out, "gantrova.xml Cargado") < 1) return;
            edited = true;
            writeFile(dir / "disc/GANTROVA.XML", menuOf("cdrom0:\\MISSING.SH;1"));
        };
        // The run holds at 5 s until the watch has started it again for the edit (made once the
        // menu is read, it may start it again earlier); the menu is up again 2.5 s after that.
        Pictures pictures = picturesOf(dir,
                                       {"--disc", dir / "disc", "--card", dir / "card", "--until", c.until, "--watch"},
                                       {"GANTROVA_WATCH_PAUSE_MS=5000"}, edit);
        EXPECT_EQ(pictures.run.status, 0) << pictures.run.err;
        EXPECT_TRUE(edited);
        EXPECT_EQ(count(pictures.run.err, "the menu starts again"), 1u) << pictures.run.err;
        EXPECT_EQ(count(pictures.run.out, "gantrova.xml Cargado"), 2u) << pictures.run.out;
        ASSERT_EQ(pictures.window.width, pictures.shot.width);
        ASSERT_EQ(pictures.window.height, pictures.shot.height);
        if (!c.shown) {
            EXPECT_EQ(pictures.window.pixels, pictures.shot.pixels) << "the panel is still shown";
            continue;
        }
        std::vector<std::string> lines = panelText(pictures.window, pictures.shot);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "The menu's files changed; gantrova check says:");
        std::string text;
        for (size_t i = 2; i < lines.size(); ++i) text += lines[i];
        EXPECT_NE(text.find("GANTROVA.XML:"), std::string::npos) << text;
        EXPECT_NE(text.find("MISSING.SH"), std::string::npos) << text;
    }
}

}  // namespace
