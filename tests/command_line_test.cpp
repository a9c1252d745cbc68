// The command line as users and scripts meet it: help, version, usage errors,
// and the headless screenshot.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

TEST(CommandLine, HelpAndVersionExitZero) {
    RunResult help = runGantrova({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--disc PATH"), std::string::npos);
    EXPECT_NE(help.out.find("--emulator CMD"), std::string::npos);

    RunResult version = runGantrova({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "gantrova 1.41\n");
}

TEST(CommandLine, UsageErrorsExitTwoNamingTheBadOption) {
    struct Case {
        std::vector<std::string> arguments;
        const char* named;
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--video", "secam"}, "secam"},
        {{"--language", "fr"}, "fr"},
        {{"--until", "soon"}, "soon"},
        {{"--disc"}, "--disc"},
        {{"--headless=yes"}, "--headless"},
        {{"stray"}, "stray"},
    };
    for (const Case& c : cases) {
        RunResult run = runGantrova(c.arguments);
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, ABadInputScriptLineIsNamed) {
    ScratchDir dir;
    writeFile(dir / "script.input", "# tour\n100 CROSS\n200 CROS\n");
    RunResult run = runGantrova({"--headless", "--input", dir / "script.input"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;

    for (const std::string& unreadable : {dir / "missing.input", dir.path}) {
        RunResult bad = runGantrova({"--headless", "--input", unreadable});
        EXPECT_EQ(bad.status, 2) << unreadable;
        EXPECT_NE(bad.err.find(unreadable), std::string::npos) << bad.err;
    }
}

TEST(CommandLine, HeadlessScreenshotHasTheScreenSizeOfTheVideoStandard) {
    ScratchDir dir;
    struct Case {
        const char* video;
        int height;
    };
    for (Case c : {Case{"ntsc", 448}, Case{"pal", 512}}) {
        std::string png = dir / (std::string(c.video) + ".png");
        RunResult run = runGantrova({"--headless", "--card", dir / "card", "--video", c.video,
                                     "--until", "100", "--screenshot", png});
        EXPECT_EQ(run.status, 0) << run.err;
        PngImage image;
        ASSERT_TRUE(readPng(png, image)) << png;
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, c.height);
    }
}

}  // namespace
