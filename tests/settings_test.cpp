// The settings file as a user keeps it: it stands for long options, the
// command line wins over it, and a mistake in it is named by file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const char kMenu[] = "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n<path>\r\nmc0:/GANTROVA/BOOT.ELF\r\n"
                     "</item>\r\n</gantrova>\r\n";

// A short headless run that leaves its screenshot; returns the pixels (empty on failure).
PngImage screenshotOf(std::vector<std::string> arguments, const std::string& png,
                      const RunOptions& options = {}) {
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
        {"disc = /media/disc\nreturn = sometimes\n", 2, "sometimes", {}},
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

}  // namespace
