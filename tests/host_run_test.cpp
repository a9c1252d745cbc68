// The gantrova program run as a user runs it: controller scripts that are too
// big, no display, start-ups that stop, the frames a viewer sees, and the
// host's own diagnostics next to the console's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A harness bound only: every run here ends at once or in a few virtual seconds.
constexpr int kRunBoundSeconds = 60;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The environment of a machine with no display at all: no DISPLAY, no
// WAYLAND_DISPLAY, no XDG_RUNTIME_DIR, no SDL driver named.
std::vector<std::string> noDisplayEnvironment(const ScratchDir& home) {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.path, "LANG=C"};
}

bool hasCard(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--card") return true;
    return false;
}

// A 52-byte ELF header of a console (MIPS, 32-bit little-endian) executable.
std::string consoleElf() {
    std::string elf(52, '\0');
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    elf[4] = 1, elf[5] = 1, elf[6] = 1;
    elf[16] = 2;  // executable
    elf[18] = 8;  // MIPS
    elf[20] = 1;
    return elf;
}

}  // namespace

// ---- Controller script bounds -------------------------------------------------------

TEST(HostRunScript, OverlongLinesAndTooManyEventsAreUsageErrorsNamingTheLine) {
    ScratchDir scratch;
    std::string fourKiBComment = "#" + std::string(4095, 'x') + "\n";
    std::string millionAndOne;
    millionAndOne.reserve(4000004);
    for (int i = 0; i <= 1000000; ++i) millionAndOne += "0 -\n";
    struct Case {
        const char* name;
        std::string path;  // the script; written from `bytes` unless it exists
        std::string bytes;
        int status;
        std::string error;  // part of standard error ("" = none expected)
    } cases[] = {
        {"an endless file of NUL bytes", "/dev/zero", "", 2, "input script line 1: longer than 4096 bytes"},
        {"a long second line without a line end", scratch / "long.txt", "0 -\n" + std::string(5000, '1'), 2,
         "input script line 2: longer than 4096 bytes"},
        {"a long line with its line end", scratch / "long-end.txt",
         "0 -\n100 CROSS\n# " + std::string(4095, ' ') + "\n", 2, "input script line 3: longer than 4096 bytes"},
        {"a 4096-byte comment line is fine", scratch / "fits.txt", fourKiBComment + "10 CROSS", 0, ""},
        {"a million and one events", scratch / "many.txt", millionAndOne, 2,
         "input script line 1000001: more than 1000000 events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) writeFile(c.path, c.bytes);
        RunResult run = runGantrova({"--headless", "--card", scratch / "card", "--input", c.path, "--until", "100"},
                                    kRunBoundSeconds);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_TRUE(contains(run.err, "gantrova: --input: " + c.error)) << run.err;
            EXPECT_EQ(run.out, "");  // the run never started
        }
    }
}

// ---- No display ---------------------------------------------------------------------

// Without a display the run is a headless one: it ends by itself (here on the
// start-up failure, which would otherwise wait for a window nobody sees), with
// the same logs, and nothing the system's libraries print reaches standard error.
TEST(HostRunNoDisplay, GoesOnHeadlessWithTheHeadlessLogs) {
    ScratchDir scratch;
    for (const std::string& until : {std::string(), std::string("3000")}) {
        SCOPED_TRACE(until.empty() ? "stopped on a missing disc" : "a normal run to --until");
        std::vector<std::string> arguments = {"--card", scratch / "card", "--screenshot", scratch / "shot.png"};
        if (until.empty()) {
            arguments.insert(arguments.end(), {"--disc", scratch / "no-such-disc"});
        } else {
            arguments.insert(arguments.end(), {"--until", until});
        }
        RunResult windowless = runGantrovaWithEnvironment(arguments, noDisplayEnvironment(scratch), kRunBoundSeconds);
        arguments.push_back("--headless");
        RunResult headless = runGantrovaWithEnvironment(arguments, noDisplayEnvironment(scratch), kRunBoundSeconds);
        EXPECT_EQ(windowless.status, until.empty() ? 1 : 0) << windowless.err;
        EXPECT_EQ(windowless.status, headless.status);
        EXPECT_EQ(windowless.out, headless.out);
        std::vector<std::string> errLines = linesOf(windowless.err);
        ASSERT_FALSE(errLines.empty());
        EXPECT_TRUE(contains(errLines[0], "gantrova: no display") && contains(errLines[0], "running headless"))
            << windowless.err;
        errLines.erase(errLines.begin());
        EXPECT_EQ(errLines, linesOf(headless.err));
    }
}

// ---- Start-ups that stop -----------------------------------------------------------

TEST(HostRunStartUpStop, ScreenshotIsTheUntouchedScreenAtTheVideoModesSize) {
    ScratchDir scratch;
    writeFile(scratch / "not-a-card", "too small for a card");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string failModules;  // GANTROVA_FAIL_MODULES
        int height;
    } cases[] = {
        {"a missing disc, NTSC", {"--disc", scratch / "no-such-disc", "--video", "ntsc"}, "", 448},
        {"a missing disc, PAL", {"--disc", scratch / "no-such-disc", "--video", "pal"}, "", 512},
        {"a module that does not load", {"--video", "pal"}, "rom0:CDVDMAN=-5", 512},
        {"a card that cannot serve", {"--card", scratch / "not-a-card", "--video", "ntsc"}, "", 448},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shot = scratch / "shot.png";
        fs::remove(shot);
        std::vector<std::string> arguments = {"--headless", "--screenshot", shot};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        if (!hasCard(arguments)) arguments.insert(arguments.end(), {"--card", scratch / "card"});
        RunOptions options;
        options.environment = noDisplayEnvironment(scratch);
        options.exactEnvironment = true;
        options.timeoutSeconds = kRunBoundSeconds;
        if (!c.failModules.empty()) {
            options.environment.push_back("GANTROVA_FAIL_MODULES=" + c.failModules);
            options.testSeams = true;
        }
        RunResult run = runGantrova(arguments, options);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        PngImage image;
        ASSERT_TRUE(readPng(shot, image)) << run.err;
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, c.height);
        EXPECT_TRUE(regionIs(image, 0, 0, 512, c.height, 0x000000));
        EXPECT_FALSE(contains(run.err, "cannot write the screenshot"));
    }
}

// ---- Frames a viewer sees ----------------------------------------------------------

// Each small file of an installation is shown while it is read and while it is
// written, all within the same virtual millisecond: every one of those screens
// is recorded, each under its own name.
TEST(HostRunFrames, EveryInstallationScreenOfSmallFilesIsRecorded) {
    ScratchDir scratch;
    std::string disc = scratch / "disc";
    writeFile(disc + "/GANTROVA.XML", "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n</item>\r\n</gantrova>\r\n");
    std::string list;
    const int files = 4;
    for (int i = 0; i < files; ++i) {
        std::string name = "F" + std::to_string(i) + ".BIN";
        writeFile(disc + "/" + name, std::string(10 + i, static_cast<char>('a' + i)));
        list += "cdrom0:\\" + name + ";1 mc0:/GANTROVA/" + name + "\r\n";
    }
    writeFile(disc + "/INSTALL.CNF", list);
    std::string frames = scratch / "frames";
    RunResult run = runGantrova({"--headless", "--disc", disc, "--card", scratch / "card", "--frames", frames,
                                 "--until", "2500"},
                                kRunBoundSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> names;
    std::set<std::string> distinct;
    for (const auto& entry : fs::directory_iterator(frames)) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.size(), 10u) << name;  // NNNNNN.png
        names.insert(name);
        distinct.insert(readFile(entry.path().string()));
    }
    // A reading and a writing screen per file and for the menu file, all different.
    EXPECT_GE(distinct.size(), static_cast<size_t>(2 * files + 2)) << names.size() << " frames";
}

// ---- Diagnostics -------------------------------------------------------------------

// Every console line stays as it was; one `gantrova: ` line on standard error
// names the path and the reason.
TEST(HostRunDiagnostics, FailuresNameThePathAndTheReason) {
    ScratchDir scratch;
    std::string disc = scratch / "disc";
    writeFile(disc + "/GANTROVA.XML",
              "<gantrova>\r\n<item>\r\n<name>\r\nScript\r\n<path>\r\ncdrom0:\\APPS\\RUN.SH;1\r\n"
              "<image>\r\ncdrom0:\\PIC.JPG;1\r\n</item>\r\n<item>\r\n<name>\r\nConsole\r\n<path>\r\n"
              "cdrom0:\\APPS\\GAME.ELF;1\r\n</item>\r\n</gantrova>\r\n");
    writeFile(disc + "/APPS/RUN.SH", "#!/no/such/shell\nexit 0\n");
    chmod((disc + "/APPS/RUN.SH").c_str(), 0644);
    writeFile(disc + "/APPS/GAME.ELF", consoleElf());
    // A PNG signature and header under a JPEG name.
    writeFile(disc + "/PIC.JPG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeFile(scratch / "not-a-card", "too small for a card");
    const std::string script = "cdrom0:\\APPS\\RUN.SH;1";
    const std::string game = "cdrom0:\\APPS\\GAME.ELF;1";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string consoleLine;  // in the standard log, as before
        std::string diagnostic;   // in standard error
    } cases[] = {
        {"a mistyped --disc",
         {"--disc", scratch / "dsic"},
         "",
         "Fallo la inicializacion del CDVD!\n",
         "gantrova: cannot open the disc " + (scratch / "dsic") + ": No such file or directory\n"},
        {"a --card that is no card",
         {"--disc", disc, "--card", scratch / "not-a-card"},
         "",
         "Failed to initialise memcard server!\n",
         "gantrova: cannot use the card " + (scratch / "not-a-card") + ": neither a directory nor an 8 MiB card image"},
        {"a script whose interpreter is missing",
         {"--disc", disc},
         "4000 CROSS\n4100 -\n",
         "EE: LoadElf devolvio -8\n",
         "gantrova: cannot load " + script + " (" + disc +
             "/APPS/RUN.SH): its interpreter "
             "'/no/such/shell' is not a program on this computer\n"},
        {"a console ELF without --emulator",
         {"--disc", disc},
         "4000 RIGHT\n4100 -\n5000 CROSS\n5100 -\n",
         "EE: LoadElf devolvio -8\n",
         "gantrova: cannot load " + game + " (" + disc +
             "/APPS/GAME.ELF): a console (MIPS) "
             "program, and no --emulator is given\n"},
        {"a missing emulator",
         {"--disc", disc, "--emulator", "no-such-emulator -elf {}"},
         "4000 RIGHT\n4100 -\n5000 CROSS\n5100 -\n",
         "EE: Arranque de la hebra fallo -2\n",
         "gantrova: cannot start " + game +
             ": the emulator 'no-such-emulator' is not an "
             "executable program"},
        {"method 2 cannot start the program",
         {"--disc", disc},
         "4000 CIRCLE\n4100 -\n5000 CROSS\n5100 -\n",
         "Arranque v1.33 de " + script + "\n",
         "gantrova: cannot load " + script + " (" + disc +
             "/APPS/RUN.SH): its interpreter "
             "'/no/such/shell' is not a program on this computer\n"},
        {"a PNG named .JPG",
         {"--disc", disc},
         "",
         "Not a JPEG file: starts with 0x89 0x50\n",
         "gantrova: picture cdrom0:\\PIC.JPG;1: the JPEG decoder says: Not a JPEG file: starts "
         "with 0x89 0x50\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--headless", "--until", "9000"};
        if (!c.input.empty()) {
            writeFile(scratch / "input.txt", c.input);
            arguments.insert(arguments.end(), {"--input", scratch / "input.txt"});
        }
        for (const std::string& argument : c.arguments) arguments.push_back(argument);
        if (!hasCard(arguments)) arguments.insert(arguments.end(), {"--card", scratch / "card"});
        RunResult run = runGantrova(arguments, kRunBoundSeconds);
        EXPECT_TRUE(contains(run.out, c.consoleLine)) << run.out;
        EXPECT_TRUE(contains(run.err, c.diagnostic)) << run.err;
        // The console's lines never start with the host's mark.
        EXPECT_FALSE(contains(run.out, "gantrova: "));
    }
}
