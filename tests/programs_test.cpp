// Programs as a PC user has them: "#!" scripts from any device, what a started program finds
// in its environment and folder, the wait for a child program, and the window's word after a
// launch that failed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handoff/boot_methods.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kMethodOne = "4000 CROSS\n4100 -\n";
const std::string kMethodTwo = "4000 CIRCLE\n4100 -\n6000 CROSS\n6100 -\n";
const std::string kMethodThree = "4000 CIRCLE\n4100 -\n6000 CIRCLE\n6100 -\n8000 CROSS\n8100 -\n";

std::string menuOf(const std::string& path) {
    return "<gantrova>\r\n<item>\r\n<name>\r\nSeen\r\n<path>\r\n" + path + "\r\n</item>\r\n</gantrova>\r\n";
}

// A script (no execute bit) that writes what it was given and where it runs to the card.
const char kSeenScript[] =
    "#!/bin/sh\n"
    "{ echo \"args=$*\"; echo \"method=$GANTROVA_BOOT_METHOD\"; echo \"disc=$GANTROVA_DISC\";\n"
    "  echo \"card=$GANTROVA_CARD\"; echo \"program=$GANTROVA_PROGRAM\"; echo \"pwd=$(pwd -P)\";\n"
    "} > \"$GANTROVA_CARD/seen.txt\"\n"
    "exit 7\n";

std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

// A script without execute bit runs by its interpreter from a directory disc, a card
// directory and a disc image, by each method; it finds the host paths of the disc, the card
// and itself, and runs in its own folder when that is a folder on this computer.
TEST(ScriptPrograms, RunByTheirInterpreterFromEveryDeviceWithPathsAndFolder) {
    ScratchDir scratch;
    std::string disc = canonical(scratch.path) + "/disc", card = canonical(scratch.path) + "/card";
    std::string discPath = "cdrom0:\\APPS\\SEEN.SH;1", cardPath = "mc0:/GANTROVA/SEEN.SH";
    writeFile(disc + "/GANTROVA.XML", menuOf(discPath));
    writeFile(disc + "/APPS/SEEN.SH", kSeenScript);
    chmod((disc + "/APPS/SEEN.SH").c_str(), 0644);
    std::string iso = scratch / "disc.iso";
    bool haveIso = runProgram("/usr/bin/genisoimage", {"-quiet", "-o", iso, disc}).status == 0;
    std::string here = fs::current_path().string();
    struct Case {
        const char* name;
        std::string disc;  // empty: the menu comes from the card
        std::string input;
        std::string expected;  // seen.txt up to the program line
        std::string programPrefix;
        std::string folder;
    } cases[] = {
        {"directory disc, method 3", disc, kMethodThree, "args=\nmethod=3\ndisc=" + disc + "\ncard=" + card + "\n",
         "program=" + disc + "/APPS/SEEN.SH\n", disc + "/APPS"},
        {"card directory, method 1", "", kMethodOne, "args=\nmethod=1\ndisc=\ncard=" + card + "\n",
         "program=" + card + "/GANTROVA/SEEN.SH\n", card + "/GANTROVA"},
        {"card directory, method 2", "", kMethodTwo, "args=" + cardPath + "\nmethod=2\ndisc=\ncard=" + card + "\n",
         "program=" + card + "/GANTROVA/SEEN.SH\n", card + "/GANTROVA"},
        // Taken out of the image: the script is read through a descriptor the menu handed
        // over, and keeps the menu's folder.
        {"disc image, method 2", iso, kMethodTwo,
         "args=" + discPath + "\nmethod=2\ndisc=" + iso + "\ncard=" + card + "\n", "program=/dev/fd/", here},
        {"disc image, method 3", iso, kMethodThree, "args=\nmethod=3\ndisc=" + iso + "\ncard=" + card + "\n",
         "program=/", here},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disc == iso && !haveIso) GTEST_SKIP() << "genisoimage is not available";
        fs::remove_all(card);
        writeFile(card + "/GANTROVA/GANTROVA.XML", menuOf(cardPath));
        writeFile(card + "/GANTROVA/SEEN.SH", kSeenScript);
        chmod((card + "/GANTROVA/SEEN.SH").c_str(), 0644);
        writeFile(scratch / "input.txt", c.input);
        std::vector<std::string> arguments = {"--card",  card,   "--headless", "--input", scratch / "input.txt",
                                              "--until", "60000"};
        if (!c.disc.empty()) arguments.insert(arguments.end(), {"--disc", c.disc});
        RunResult run = runGantrova(arguments);
        EXPECT_EQ(run.status, 7) << run.out << run.err;
        std::string seen = readFile(card + "/seen.txt");
        ASSERT_EQ(seen.substr(0, c.expected.size()), c.expected) << seen;
        std::string rest = seen.substr(c.expected.size());
        EXPECT_EQ(rest.rfind(c.programPrefix, 0), 0u) << rest;
        EXPECT_NE(rest.find("\npwd=" + c.folder + "\n"), std::string::npos) << rest;
    }
}

// A script's "#!" line as the system's program loader reads it: the interpreter, one argument
// (the rest of the line), then the script's file and the program's own arguments.
TEST(ScriptPrograms, InterpreterLineGivesInterpreterArgumentAndScript) {
    ScratchDir scratch;
    std::string echoer = scratch / "echoer";
    writeFile(echoer,
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" + (scratch / "got.txt") + "\"\n");
    chmod(echoer.c_str(), 0755);
    writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/RUN.SH"));
    writeFile(scratch / "card/GANTROVA/RUN.SH", "#! " + echoer + "  -x  y \r\nbody\n");
    writeFile(scratch / "input.txt", kMethodTwo);
    RunResult run = runGantrova(
        {"--card", scratch / "card", "--headless", "--input", scratch / "input.txt", "--until", "60000"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(scratch / "got.txt"),
              "[-x  y][" + canonical(scratch / "card") + "/GANTROVA/RUN.SH][mc0:/GANTROVA/RUN.SH]");
}

// An unloadable script says why, in the diagnostic and (headless) ends at once.
TEST(ScriptPrograms, ScriptWhoseInterpreterIsMissingCannotBeLoaded) {
    ScratchDir scratch;
    writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/RUN.SH"));
    writeFile(scratch / "card/GANTROVA/RUN.SH", "#!/no/such/shell\necho hi\n");
    writeFile(scratch / "input.txt", kMethodThree);
    RunResult run = runGantrova(
        {"--card", scratch / "card", "--headless", "--input", scratch / "input.txt", "--until", "60000"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("gantrova: cannot load mc0:/GANTROVA/RUN.SH (" + canonical(scratch / "card") +
                           "/GANTROVA/RUN.SH): its interpreter '/no/such/shell' is not a program on this computer\n"),
              std::string::npos)
        << run.err;
}

// ---- Waiting for a child program ----------------------------------------------------------

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// A program that says its process id and then waits for ever.
const char kWaitingScript[] = "#!/bin/sh\necho $$ > \"$GANTROVA_CARD/pid.txt\"\nexec sleep 600\n";

int serveCalls = 0;
std::string pidFile;

// The window closed while method 3's program runs: the program is ended and the run ends
// with status 0, as a closed window always ends it.
TEST(ChildWait, ClosingTheWindowEndsTheProgramAndTheRun) {
    freshRun();
    hostSetLogEcho(false);
    ScratchDir card;
    writeFile(card / "WAIT.SH", kWaitingScript);
    runOptions().cardPath = card.path;
    runOptions().headless = false;
    userThreadId = 0;
    serveCalls = 0;
    // Served while the program starts (bounded so that one that never starts fails), then
    // closed by the user.
    pidFile = card / "pid.txt";
    kernelSetChildWait([](int ms) {
        ++serveCalls;
        usleep(static_cast<useconds_t>(ms) * 1000);
        return !readFile(pidFile).empty() || serveCalls == 600;
    });
    ASSERT_GE(execUserProgram("mc0:/WAIT.SH"), 0);
    int status = -1;
    try {
        SleepThread();
    } catch (const HostRunEnded& ended) {
        status = ended.status;
    }
    kernelSetChildWait(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_LT(serveCalls, 600);
    EXPECT_EQ(userThreadId, 0);
    pid_t pid = std::atoi(readFile(card / "pid.txt").c_str());
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(alive(pid));
    freshRun();
}

// An interrupt while method 3's program runs, in a window and headless: the program is
// ended, the run ends with status 0.
TEST(ChildWait, AnInterruptEndsTheProgramAndTheRun) {
    for (bool headless : {false, true}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        ScratchDir scratch;
        writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/WAIT.SH"));
        writeFile(scratch / "card/GANTROVA/WAIT.SH", kWaitingScript);
        writeFile(scratch / "input.txt", kMethodThree);
        RunOptions options;
        bool sent = false;
        options.onOutput = [&](int pid, const std::string& out) {
            if (!sent && out.find("Arranque v1.41") != std::string::npos) {
                // The child writes its id first: wait for it so that it is surely running
                // (bounded only so that a child that never starts fails instead of hanging).
                for (int i = 0; i < 3000 && readFile(scratch / "card/pid.txt").empty(); ++i) usleep(10000);
                kill(pid, SIGTERM);
                sent = true;
            }
        };
        std::vector<std::string> arguments = {"--card", scratch / "card", "--input", scratch / "input.txt"};
        if (headless) arguments.push_back("--headless");
        RunResult run = runGantrova(arguments, options);
        EXPECT_TRUE(sent) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(alive(std::atoi(readFile(scratch / "card/pid.txt").c_str())));
    }
}

// ---- The window's word after a failed launch ----------------------------------------------

// A program that cannot be loaded, launched by each method in a window: the window shows in
// English what failed and how to go on, over the console's picture; the screenshot stays the
// console's frame (as a headless run of the same session has it) and the run ends with 1.
TEST(LaunchFailure, TheWindowSaysWhatFailedOverTheConsolePicture) {
    const std::string missing = "Cannot load mc0:/GANTROVA/MISSING.ELF: no such file.";
    const std::string noEmulator =
        "Cannot start mc0:/GANTROVA/GAME.ELF: the emulator 'no-such-emulator' is not "
        "an executable program (looked up in PATH).";
    struct Case {
        const char* name;
        std::string input;
        std::string program;
        std::string reason;  // the panel's lines between the title and the way on, joined
    } cases[] = {
        {"method 1", kMethodOne, "MISSING.ELF", missing},
        {"method 2", kMethodTwo, "MISSING.ELF", missing},
        {"method 3", kMethodThree, "MISSING.ELF", missing},
        // The resident loader loads it but cannot start its thread.
        {"method 1, no emulator to start it", kMethodOne, "GAME.ELF", noEmulator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/" + c.program));
        // A console program's header: little-endian 32-bit executable for the MIPS machine (8).
        std::string header(52, '\0');
        header.replace(0, 6,
                       std::string("\x7f"
                                   "ELF\x01\x01",
                                   6));
        header[16] = 2, header[18] = 8;
        writeFile(scratch / "card/GANTROVA/GAME.ELF", header);
        writeFile(scratch / "input.txt", c.input);
        std::vector<std::string> arguments = {"--card",  scratch / "card", "--input",    scratch / "input.txt",
                                              "--until", "60000",          "--emulator", "no-such-emulator {}"};
        std::vector<std::string> windowed = arguments, headless = arguments;
        windowed.insert(windowed.end(), {"--screenshot", scratch / "shot.png"});
        headless.insert(headless.end(), {"--headless", "--screenshot", scratch / "headless.png"});
        RunOptions options;
        options.environment = {"GANTROVA_WINDOW_PICTURE=" + (scratch / "window.png")};
        options.testSeams = true;
        RunResult run = runGantrova(windowed, options);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        std::string diagnostic = "gantrova: " + c.reason.substr(0, c.reason.size() - 1) + "\n";
        diagnostic[10] = static_cast<char>(std::tolower(diagnostic[10]));
        EXPECT_NE(run.err.find(diagnostic), std::string::npos) << run.err;
        RunResult quiet = runGantrova(headless);
        EXPECT_EQ(quiet.status, 1);
        EXPECT_EQ(quiet.out, run.out);
        PngImage window, shot, console;
        ASSERT_TRUE(readPng(scratch / "window.png", window)) << run.err;
        ASSERT_TRUE(readPng(scratch / "shot.png", shot));
        ASSERT_TRUE(readPng(scratch / "headless.png", console));
        EXPECT_EQ(shot.pixels, console.pixels);
        ASSERT_EQ(window.width, shot.width);
        ASSERT_EQ(window.height, shot.height);
        std::vector<std::string> lines = panelText(window, shot);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines.front(), "The program could not be started.");
        EXPECT_EQ(lines.back(), "Close the window to quit.");
        std::string reason;
        for (size_t i = 2; i + 2 < lines.size(); ++i) reason += (reason.empty() ? "" : " ") + lines[i];
        EXPECT_EQ(reason, c.reason);
    }
}

}  // namespace

namespace {

// With --return, closing the window on a failed launch's screen ends the session, whichever
// method failed (method 1's screen is shown by the process the loader became, no longer the
// menu run the supervisor started): the menu is not started again.
TEST(LaunchFailure, ClosingTheFailureWindowEndsAReturnSession) {
    for (const std::string& input : {kMethodOne, kMethodTwo, kMethodThree}) {
        SCOPED_TRACE(input);
        ScratchDir scratch;
        writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/MISSING.ELF"));
        writeFile(scratch / "input.txt", input);
        RunOptions options;
        // The window's wait ends at once, as if the user closed it.
        options.environment = {"GANTROVA_WINDOW_PICTURE=" + (scratch / "window.png")};
        options.testSeams = true;
        options.timeoutSeconds = 60;
        RunResult run = runGantrova({"--card", scratch / "card", "--input", scratch / "input.txt", "--until", "60000",
                                     "--return"},
                                    options);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(fileExists(scratch / "window.png"));
        size_t starts = 0;
        for (size_t at = run.out.find("Cargado"); at != std::string::npos; at = run.out.find("Cargado", at + 1))
            ++starts;
        EXPECT_EQ(starts, 1u) << run.out;
    }
}

}  // namespace
