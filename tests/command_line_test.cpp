// The command line as users and scripts meet it: help, version, usage errors,
// and the headless screenshot.
#include <gtest/gtest.h>

#include <string>

#include "cli/command_line_words.h"
#include "host/command_line.h"
#include "support/test_support.h"

namespace {

TEST(CommandLine, HelpAndVersionExitZero) {
    RunOptions options;
    options.environment = {"XDG_CONFIG_HOME=/home/someone/.cfg"};
    RunResult help = runGantrova({"--help"}, options);
    EXPECT_EQ(help.status, 0);
    for (const char* shown : {"--disc PATH", "--emulator CMD", "--config FILE", "--return", "--video ntsc|pal",
                              "default pal", "10 virtual seconds", "/home/someone/.cfg/gantrova/gantrova.conf"})
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
    // Every key of the settings file.
    for (const char* key : {"disc", "card", "language", "video", "emulator", "fullscreen", "return"})
        EXPECT_NE(help.out.find(std::string("\n  ") + key + " = "), std::string::npos) << key;

    for (const char* option : {"--version", "-V"}) {
        RunResult version = runGantrova({option});
        EXPECT_EQ(version.status, 0) << option;
        EXPECT_EQ(version.out, "gantrova 1.41\n") << option;
    }
}

// `gantrova help` alone: each subcommand on a line of its own with what it does; a name that
// is no subcommand is a usage error listing them.
TEST(CommandLine, HelpAloneListsTheSubcommands) {
    RunResult help = runGantrova({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* name : {"card", "check", "iso", "pages", "thumb"}) {
        size_t at = help.out.find(std::string("\n  ") + name + " ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << help.out;
        std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
        EXPECT_GT(line.size(), 20u) << line;  // the name and a few words
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_NE(help.out.find("gantrova help SUBCOMMAND"), std::string::npos) << help.out;

    RunResult unknown = runGantrova({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("card check iso menu pages thumb"), std::string::npos) << unknown.err;
}

// Each subcommand's help, from `gantrova help CMD` and from `gantrova CMD --help` alike: its
// usage line, then every option and command it takes. A usage error of any subcommand is
// told in the same form and points at that help.
TEST(CommandLine, EachSubcommandHasItsHelpAndItsUsageErrors) {
    struct Case {
        const char* name;
        std::vector<const char*> named;  // options and commands the help shows
    };
    const Case cases[] = {
        {"card",
         {"format IMAGE", "--no-ecc", "--force", "ls IMAGE [DIR]", "get IMAGE CARDPATH HOSTFILE",
          "put IMAGE HOSTFILE CARDPATH", "mkdir IMAGE DIR", "rm IMAGE PATH", "df IMAGE", "check IMAGE"}},
        {"check", {"--disc PATH", "--card PATH", "--emulator CMD", "--config FILE", "--json"}},
        {"iso", {"DIR", "OUT.iso", "--volume NAME", "--force", "--emulator CMD", "--config FILE"}},
        {"menu",
         {"--disc DIR", "--card PATH", "--force", "add PROGRAM", "--picture FILE", "--description LINE", "--at N",
          "ls [--json]", "rm N", "move N M", "edit N", "scan FOLDER", "--update", "--prune", "--emulator CMD",
          "--config FILE", "install COMMAND", "add SOURCE DEST"}},
        {"pages", {"--disc PATH", "--card PATH", "--language N|en|es", "--video ntsc|pal", "--out DIR"}},
        {"thumb", {"IN", "OUT.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult help = runGantrova({"help", c.name});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(std::string("Usage: gantrova ") + c.name + " ", 0), 0u) << help.out;
        for (const char* named : c.named) EXPECT_NE(help.out.find(named), std::string::npos) << named;
        EXPECT_NE(help.out.find("-h,--help"), std::string::npos);
        RunResult asked = runGantrova({c.name, "--help"});
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out, help.out);

        RunResult wrong = runGantrova({c.name, "--frobnicate"});
        EXPECT_EQ(wrong.status, 2);
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, std::string("gantrova: ") + c.name +
                                 ": unknown option '--frobnicate'\nTry 'gantrova help " + c.name +
                                 "' for more information.\n");
    }
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"help", "frobnicate"}, std::vector<std::string>{"help", "card", "check"}}) {
        RunResult run = runGantrova(wrong);
        EXPECT_EQ(run.status, 2) << wrong.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("gantrova: help takes one of: card check iso menu pages thumb", 0), 0u) << run.err;
    }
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
        {{"--until", "-5"}, "-5"},
        {{"--fullscreen=maybe"}, "maybe"},
        {{"--aspect", "wide"}, "invalid --aspect 'wide' (tv, square or stretch)"},
        {{"--aspect", "TV"}, "invalid --aspect 'TV'"},
        {{"--return=sometimes"}, "sometimes"},
        {{"--language", "32"}, "32"},
        // An empty value after '=' does not take the next argument.
        {{"--config=", "/dev/null"}, "option '--config' needs a value"},
        {{"--disc=", "--headless"}, "option '--disc' needs a value"},
    };
    for (const Case& c : cases) {
        RunResult run = runGantrova(c.arguments);
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The one reading of a language that the command line, the settings file and `gantrova
// pages` share.
TEST(CommandLine, ALanguageIsANumberUpTo31OrEnOrEs) {
    const int kRefused = -100;
    const struct {
        const char* text;
        int language;  // kRefused: not a language
    } cases[] = {
        {"en", 1},        {"es", 3},        {"0", 0},         {"3", 3},
        {"31", 31},       {"32", kRefused}, {"-1", kRefused}, {"fr", kRefused},
        {"EN", kRefused}, {"", kRefused},   {"3x", kRefused}, {"99999999999999999999", kRefused},
    };
    for (const auto& c : cases) {
        int language = kRefused;
        bool accepted = hostParseLanguage(c.text, &language);
        EXPECT_EQ(accepted, c.language != kRefused) << "'" << c.text << "'";
        EXPECT_EQ(language, c.language) << "'" << c.text << "'";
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
    // Without --video the whole menu fits: PAL.
    for (Case c : {Case{"ntsc", 448}, Case{"pal", 512}, Case{nullptr, 512}}) {
        std::string png = dir / (std::string(c.video ? c.video : "default") + ".png");
        std::vector<std::string> arguments = {"--headless", "--card",       dir / "card", "--until",
                                              "100",        "--screenshot", png};
        if (c.video) arguments.insert(arguments.end(), {"--video", c.video});
        RunResult run = runGantrova(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        PngImage image;
        ASSERT_TRUE(readPng(png, image)) << png;
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, c.height);
    }
}

// What the run would write at its end is checked before it starts: a usage
// error, and nothing written or created anywhere.
TEST(CommandLine, OutputsThatCannotBeWrittenAreUsageErrors) {
    ScratchDir dir;
    writeFile(dir / "plain-file", "x");
    const std::string good = dir / "good.png";
    struct Case {
        const char* option;
        std::string path;
    };
    const Case cases[] = {
        {"--screenshot", dir / "no-such-folder/shot.png"},
        {"--screenshot", dir.path},
        {"--screenshot", dir / "plain-file/shot.png"},
        {"--audio-out", dir / "no-such-folder/music.wav"},
        {"--audio-out", dir / "plain-file/music.wav"},
        {"--frames", dir / "plain-file/frames"},
        // A screenshot is written as PNG: its name says so.
        {"--screenshot", dir / "shot.jpg"},
        {"--screenshot", dir / "shot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> arguments = {"--headless", "--card", dir / "card", "--until", "100", c.option, c.path};
        if (std::string(c.option) != "--screenshot") arguments.insert(arguments.end(), {"--screenshot", good});
        RunResult run = runGantrova(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.path), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fileExists(good));
        EXPECT_FALSE(fileExists(dir / "card"));
        EXPECT_FALSE(fileExists(dir / "no-such-folder"));
    }
    // Writable places pass the same check and get their files; an existing file is replaced.
    writeFile(dir / "old.wav", "old");
    RunResult run = runGantrova({"--headless", "--card", dir / "card", "--until", "100", "--screenshot", good,
                                 "--audio-out", dir / "old.wav", "--frames", dir / "new/frames"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fileExists(good));
    EXPECT_EQ(readFile(dir / "old.wav").substr(0, 4), "RIFF");
    EXPECT_TRUE(fileExists(dir / "new/frames"));
}

}  // namespace
