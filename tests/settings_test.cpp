// The settings file as a user keeps it: it stands for long options, the
// command line wins over it, and a mistake in it is named by file and line.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const char kMenu[] =
    "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n<path>\r\nmc0:/GANTROVA/BOOT.ELF\r\n"
    "</item>\r\n</gantrova>\r\n";

// A short headless run that leaves its screenshot; returns the pixels (empty on failure).
PngImage screenshotOf(std::vector<std::string> arguments, const std::string& png, const RunOptions& options = {}) {
    arguments.insert(arguments.end(), {"--headless", "--until", "6000", "--screenshot", png});
    RunResult run = runGantrova(arguments, options);
    EXPECT_EQ(run.status, 0) << run.err;
    PngImage image;
    EXPECT_TRUE(readPng(png, image)) << png;
    return image;
}

bool samePixels(const PngImage& a, const PngImage& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels && !a.pixels.empty();
}

TEST(Settings, TheFileSetsDiscCardLanguageAndVideoAndTheCommandLineWins) {
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", kMenu);
    // Paths in the file start at its own folder, wherever the run starts.
    writeFile(dir / "conf/gantrova.conf",
              "# the couch PC\n"
              "disc = ../disc\n"
              "  card = \"card from file\"  \n"
              "\n"
              "language = es\r\n"
              "video = ntsc\n");
    // The locale would otherwise choose English.
    RunOptions english;
    english.environment = {"LC_ALL=C"};
    auto reference = [&](const char* video, const char* language) {
        return screenshotOf({"--disc", dir / "disc", "--card", dir / "card-cli", "--video", video, "--language",
                             language},
                            dir / (std::string(video) + language + ".png"), english);
    };
    PngImage ntscSpanish = reference("ntsc", "es");
    PngImage palSpanish = reference("pal", "es");
    PngImage palEnglish = reference("pal", "en");
    ASSERT_EQ(ntscSpanish.height, 448);
    // The legends that show the language are below a 448-line screen.
    ASSERT_FALSE(samePixels(palSpanish, palEnglish));

    PngImage fromFile = screenshotOf({"--config", dir / "conf/gantrova.conf"}, dir / "file.png", english);
    EXPECT_TRUE(samePixels(fromFile, ntscSpanish));
    EXPECT_TRUE(fileExists(dir / "conf/card from file"));

    PngImage overridden = screenshotOf({"--video", "pal", "--config", dir / "conf/gantrova.conf"},
                                       dir / "overridden.png", english);
    EXPECT_TRUE(samePixels(overridden, palSpanish));
}

TEST(Settings, TheDefaultFileIsFoundUnderXdgConfigHomeOrHome) {
    ScratchDir dir;
    struct Case {
        const char* where;  // the file's folder under the scratch directory
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"xdg/gantrova", {"XDG_CONFIG_HOME=" + dir / "xdg", "HOME=" + dir / "elsewhere"}},
        {"home/.config/gantrova", {"XDG_CONFIG_HOME", "HOME=" + dir / "home"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        writeFile(dir / (std::string(c.where) + "/gantrova.conf"), "video = ntsc\n");
        RunOptions options;
        options.environment = c.environment;
        PngImage image = screenshotOf({"--card", dir / "card"}, dir / "shot.png", options);
        EXPECT_EQ(image.height, 448);
        RunResult help = runGantrova({"--help"}, options);
        EXPECT_NE(help.out.find(dir / (std::string(c.where) + "/gantrova.conf")), std::string::npos) << help.out;
    }
    // No file where the default points: the run goes on with the defaults.
    RunOptions nowhere;
    nowhere.environment = {"XDG_CONFIG_HOME=" + dir / "empty"};
    EXPECT_EQ(screenshotOf({"--card", dir / "card"}, dir / "default.png", nowhere).height, 512);
}

TEST(Settings, AnUnknownKeyOrABadValueIsAUsageErrorNamingFileAndLine) {
    ScratchDir dir;
    struct Case {
        const char* text;
        int line;
        const char* named;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"language = en\nbogus = 1\n", 2, "bogus", {}},
        {"# settings\n\nvideo = secam\n", 3, "secam", {}},
        {"language = 99\n", 1, "99", {}},
        {"fullscreen = maybe\n", 1, "maybe", {}},
        {"video = pal\naspect = 16:9\n", 2, "invalid aspect '16:9' (tv, square or stretch)", {}},
        {"aspect = \n", 1, "invalid aspect ''", {}},
        {"aspect = tv\naspect = square\n", 2, "aspect is given twice", {"--aspect", "stretch"}},
        {"disc = .\nreturn = sometimes\n", 2, "sometimes", {}},
        {"disc /media/disc\n", 1, "key = value", {}},
        // Only the listed options are settings.
        {"until = 100\n", 1, "until", {}},
        // A bad line is an error even where the command line gives the value.
        {"video = secam\n", 1, "secam", {"--video", "pal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir / "bad.conf", c.text);
        std::vector<std::string> arguments = {"--config", dir / "bad.conf", "--headless", "--until", "100"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult run = runGantrova(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(dir / "bad.conf" + ":" + std::to_string(c.line) + ":"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");  // the run never started
    }

    // The same under the default location, and a --config naming no file.
    RunOptions options;
    options.environment = {"XDG_CONFIG_HOME=" + dir / "xdg"};
    writeFile(dir / "xdg/gantrova/gantrova.conf", "video = ntsc\nlanguage = klingon\n");
    RunResult run = runGantrova({"--headless", "--until", "100"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(dir / "xdg/gantrova/gantrova.conf:2:"), std::string::npos) << run.err;

    RunResult missing = runGantrova({"--config", dir / "missing.conf", "--headless", "--until", "100"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find(dir / "missing.conf"), std::string::npos) << missing.err;
}

// Mistakes a hand-written file makes: each stops the run before it starts, at its line, and
// makes nothing (no card folder, no folder named "~").
TEST(Settings, AMistakeInTheFileIsAUsageErrorAtItsLineAndMakesNothing) {
    ScratchDir dir;
    struct Case {
        std::string text;
        int line;
        std::string named;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"video = \"ntsc\n", 1, "quote", {}},
        {"language = 'en\n", 1, "quote", {}},
        {"video = \"\n", 1, "quote", {}},
        {"language = en\n# again\nvideo = ntsc\nlanguage = es\n", 4, "language is given twice (first at line 1)", {}},
        {"disc = no-such-disc\n", 1, "disc 'no-such-disc'", {}},
        {"disc = /no/such/disc.iso\n", 1, "/no/such/disc.iso", {}},
        {"card = no-folder/card\n", 1, "no-folder", {}},
        {"card = ~/no-folder/card\n", 1, "no-folder", {"HOME=" + dir / "home"}},
        {"card = ~nobody-by-this-name/card\n", 1, "no user 'nobody-by-this-name'", {}},
        {"card = ~\n", 1, "HOME", {"HOME"}},
        {"video = ntsc\ncard = ~/card\n", 2, "HOME", {"HOME="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir / "conf/bad.conf", c.text);
        writeFile(dir / "home/.keep", "");
        RunOptions options;
        options.environment = c.environment;
        RunResult run = runGantrova({"--config", dir / "conf/bad.conf", "--headless", "--until", "100"}, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(dir / "conf/bad.conf:" + std::to_string(c.line) + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fileExists(dir / "conf/no-folder"));
        EXPECT_FALSE(fileExists(dir / "conf/~"));
        EXPECT_FALSE(fileExists(dir / "home/no-folder"));
    }
}

// What the file may say: a card folder still to be made in a folder that exists, ~ as the
// home folder, ~user as that user's (a disc, which is only read).
TEST(Settings, ACardStillToBeMadeAndTheHomeFoldersAreTaken) {
    ScratchDir dir;
    writeFile(dir / "home/GANTROVA/GANTROVA.XML", kMenu);
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    struct Case {
        std::string text;
        std::string made;  // a folder the run makes, or ""
    };
    const Case cases[] = {
        {"card = new-card\n", dir / "conf/new-card"},
        {"card = ~\n", ""},
        {"card = ~/made-at-home\n", dir / "home/made-at-home"},
        {"card = ~\ndisc = ~" + std::string(me->pw_name) + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir / "conf/gantrova.conf", c.text);
        RunOptions options;
        options.environment = {"HOME=" + dir / "home"};
        RunResult run = runGantrova({"--config", dir / "conf/gantrova.conf", "--headless", "--until", "3000"}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(fileExists(dir / "conf/~"));
        if (!c.made.empty()) {
            EXPECT_TRUE(fileExists(c.made));
        } else {
            // The card of "card = ~" is the home folder, whose menu the run reads.
            EXPECT_NE(run.out.find("gantrova.xml Cargado"), std::string::npos) << run.out;
        }
    }
}

// Files that are no plain settings file are refused without waiting and without reading past
// the limit; what the file says reaches the message only escaped and cut.
TEST(Settings, TheFileIsReadSafelyAndShownEscaped) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
    writeFile(dir / "xdg/gantrova/.keep", "");
    ASSERT_EQ(mkfifo((dir / "xdg/gantrova/gantrova.conf").c_str(), 0600), 0);
    writeFile(dir / "control.conf", "video = nt\x1b[2Jsc\n");
    writeFile(dir / "c1.conf",
              "video = ñ\xC2\x9B"
              "2J\xFF\n");
    writeFile(dir / "long.conf", "video = " + std::string(100000, 'a') + "\n");
    writeFile(dir / "long-key.conf", std::string(300, 'k') + " = 1\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string said;
    };
    const Case cases[] = {
        // A FIFO would block opening for ever: a hang ends the run at the time limit and fails.
        {"a FIFO given", {"--config", dir / "fifo.conf"}, {}, "not a regular file"},
        {"a FIFO as the default file", {}, {"XDG_CONFIG_HOME=" + dir / "xdg"}, "not a regular file"},
        // Sizes 0 by stat: one far bigger than the limit, one small file that is read.
        {"a /proc file past the limit", {"--config", "/proc/self/pagemap"}, {}, "at most 1 MiB"},
        {"a small /proc file",
         {"--config", "/proc/self/status"},
         {},
         "/proc/self/status:1: expected 'key = value', got 'Name:\\x09"},
        {"a control character", {"--config", dir / "control.conf"}, {}, "invalid video 'nt\\x1B[2Jsc'"},
        {"a C1 control and a byte that is no UTF-8",
         {"--config", dir / "c1.conf"},
         {},
         "invalid video 'ñ\\xC2\\x9B2J\\xFF'"},
        {"a long value", {"--config", dir / "long.conf"}, {}, "invalid video '" + std::string(80, 'a') + "...'"},
        {"a long key", {"--config", dir / "long-key.conf"}, {}, "unknown key '" + std::string(80, 'k') + "...'"},
        {"--config= left empty", {"--config=", dir / "control.conf"}, {}, "option '--config' needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--headless", "--until", "100"});
        RunOptions options;
        options.environment = c.environment;
        options.timeoutSeconds = 30;
        RunResult run = runGantrova(arguments, options);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find_first_of("\x1b\x9b\xff"), std::string::npos);
        EXPECT_LT(run.err.size(), 400u) << run.err;
    }

    // A byte-order mark before the first key is no part of it.
    writeFile(dir / "bom.conf", "\xEF\xBB\xBFvideo = ntsc\n");
    PngImage image = screenshotOf({"--config", dir / "bom.conf", "--card", dir / "card"}, dir / "bom.png");
    EXPECT_EQ(image.height, 448);
}

}  // namespace

// A yes-or-no key takes yes, no, true, false, on, off, 1 or 0 in any case; anything else is
// a usage error at its line. What it means is seen in what the run does: with `return` on, a
// program that ends brings the menu back (two menus, status 0 at --until); off, its status
// ends the run.
TEST(Settings, AYesOrNoKeyTakesTheUsualWordsInAnyCaseAndNothingElse) {
    ScratchDir dir;
    writeFile(dir / "card/GANTROVA/GANTROVA.XML",
              "<gantrova>\r\n<item>\r\n<name>\r\nEnd\r\n<path>\r\nmc0:/GANTROVA/END.SH\r\n</item>\r\n</gantrova>\r\n");
    writeFile(dir / "card/GANTROVA/END.SH", "#!/bin/sh\nexit 5\n");
    // Boot method 3: the program runs as the menu's child.
    writeFile(dir / "input.txt", "3000 CIRCLE\n3100 -\n3500 CIRCLE\n3600 -\n4000 CROSS\n4100 -\n");
    struct Case {
        const char* value;
        int meaning;  // 1 on, 0 off, -1 an error
    };
    const Case cases[] = {
        {"yes", 1}, {"YES", 1}, {"True", 1},  {"on", 1},     {"On", 1},   {"1", 1},       {"\"yes\"", 1},
        {"no", 0},  {"No", 0},  {"false", 0}, {"FALSE", 0},  {"off", 0},  {"OFF", 0},     {"0", 0},
        {"y", -1},  {"n", -1},  {"2", -1},    {"-1", -1},    {"ja", -1},  {"enable", -1}, {"yes please", -1},
        {"+", -1},  {"t", -1},  {"01", -1},   {"true!", -1}, {"onn", -1}, {"\"\"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        writeFile(dir / "yes-no.conf", std::string("# the couch PC\nreturn = ") + c.value + "\n");
        RunResult run = runGantrova({"--config", dir / "yes-no.conf", "--card", dir / "card", "--input",
                                     dir / "input.txt", "--headless", "--until", "12000"});
        if (c.meaning < 0) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(dir / "yes-no.conf:2: invalid return"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("(yes, no, true, false, on, off, 1 or 0)"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            continue;
        }
        size_t menus = 0;
        for (size_t at = run.out.find("Cargado"); at != std::string::npos; at = run.out.find("Cargado", at + 1))
            ++menus;
        EXPECT_EQ(run.status, c.meaning ? 0 : 5) << run.err;
        EXPECT_EQ(menus, c.meaning ? 2u : 1u) << run.out;
    }
}
