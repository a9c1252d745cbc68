// How a run ends besides the menu's own ways: a headless run by itself, an
// interrupt like closing the window, and what an end leaves on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kMenu[] =
    "<gantrova>\r\n<item>\r\n<name>\r\nBoot\r\n<path>\r\nmc0:/GANTROVA/BOOT.ELF\r\n"
    "</item>\r\n</gantrova>\r\n";

// Files whose names mark an unfinished card write, anywhere under the card.
int temporariesUnder(const std::string& card) {
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        found += entry.path().filename().string().rfind(".gantrova-partial-", 0) == 0;
    return found;
}

uint32_t le32(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// A headless run without --until ends as if --until were 10 s after the script's
// last event: the same sound (its length is the virtual time), the same last
// picture, the same log, status 0.
TEST(HeadlessEnd, WithoutUntilTheRunEndsTenVirtualSecondsAfterTheLastEvent) {
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", kMenu);
    struct Case {
        const char* name;
        const char* script;  // nullptr: no --input
        int endMs;
    };
    const Case cases[] = {
        {"no script", nullptr, 10000},
        // Lines in any order: the latest one counts.
        {"script", "3000 DOWN\n200 RIGHT\n3100 -\n", 13100},
        {"script of comments only", "# nothing pressed\n", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir / c.name;
        fs::create_directories(out);
        std::vector<std::string> common = {"--headless", "--disc", dir / "disc", "--card", out + "/card"};
        if (c.script) {
            writeFile(out + "/script.input", c.script);
            common.insert(common.end(), {"--input", out + "/script.input"});
        }
        std::vector<std::string> byItself = common, bounded = common;
        byItself.insert(byItself.end(), {"--audio-out", out + "/self.wav", "--screenshot", out + "/self.png"});
        bounded.insert(bounded.end(), {"--until", std::to_string(c.endMs), "--audio-out", out + "/until.wav",
                                       "--screenshot", out + "/until.png"});
        RunResult self = runGantrova(byItself);
        EXPECT_EQ(self.status, 0) << self.err;
        RunResult until = runGantrova(bounded);
        ASSERT_EQ(until.status, 0) << until.err;
        // 48,000 stereo 16-bit frames a second after a 44-byte header.
        std::string wav = readFile(out + "/self.wav");
        EXPECT_EQ(wav.size(), 44u + static_cast<size_t>(c.endMs) * 192);
        EXPECT_TRUE(wav == readFile(out + "/until.wav"));
        EXPECT_EQ(readFile(out + "/self.png"), readFile(out + "/until.png"));
        EXPECT_EQ(self.out, until.out);
    }
}

// SIGTERM or SIGINT while the menu runs (headless, no --until, a script hours
// long): the run ends at once with status 0, and its end-of-run files are whole.
TEST(Interrupt, EndsTheRunCleanlyWithItsScreenshotAndSound) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        ScratchDir dir;
        writeFile(dir / "disc/GANTROVA.XML", kMenu);
        writeFile(dir / "hours.input", "100000000 -\n");
        RunOptions options;
        bool sent = false;
        options.onOutput = [&](int pid, const std::string& out) {
            if (!sent && out.find("gantrova.xml Cargado\n") != std::string::npos) {
                kill(pid, signalNumber);
                sent = true;
            }
        };
        RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", dir / "card", "--input",
                                     dir / "hours.input", "--screenshot", dir / "end.png", "--audio-out",
                                     dir / "end.wav"},
                                    options);
        ASSERT_TRUE(sent) << run.out;
        EXPECT_EQ(run.status, 0) << run.err;
        PngImage image;
        ASSERT_TRUE(readPng(dir / "end.png", image));
        EXPECT_EQ(image.width, 512);
        EXPECT_EQ(image.height, 512);
        // The sound file's header was completed: its sizes match the bytes written.
        std::string wav = readFile(dir / "end.wav");
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
        EXPECT_EQ(temporariesUnder(dir / "card"), 0);
    }
}

// The same in a window (on a virtual X server): the interrupt closes it as the
// user would, and the screenshot is of the window's last frame.
TEST(Interrupt, EndsAWindowedRunWithItsScreenshot) {
    if (!fileExists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", kMenu);
    RunOptions options;
    options.environment = {"SDL_VIDEODRIVER", kSystemLibrariesLeaksAllowed};
    int gantrovaPid = 0;
    bool sent = false;
    // The shell says its process id, which gantrova keeps by exec.
    options.onOutput = [&](int, const std::string& out) {
        if (!gantrovaPid && out.rfind("pid ", 0) == 0) gantrovaPid = std::atoi(out.c_str() + 4);
        if (gantrovaPid && !sent && out.find("gantrova.xml Cargado\n") != std::string::npos) {
            kill(gantrovaPid, SIGTERM);
            sent = true;
        }
    };
    RunResult run = runProgram("/usr/bin/xvfb-run",
                               {"-a", "/bin/sh", "-c", "echo pid $$; exec \"$0\" \"$@\"", GANTROVA_EXE, "--disc",
                                dir / "disc", "--card", dir / "card", "--screenshot", dir / "end.png"},
                               options);
    ASSERT_TRUE(sent) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    PngImage image;
    ASSERT_TRUE(readPng(dir / "end.png", image));
    EXPECT_EQ(image.height, 512);
    EXPECT_EQ(temporariesUnder(dir / "card"), 0);
}

// The handler itself: the first interrupt ends the run at its next clock step,
// through the normal end (status 0); a second one ends the process at once.
TEST(Interrupt, FirstEndsTheRunAtTheNextClockStepSecondEndsTheProcess) {
    freshRun();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hostCatchInterrupts();
        advanceVirtualClock(1000);  // no interrupt yet: the run goes on
        raise(SIGTERM);
        if (!hostInterrupted()) _exit(3);
        try {
            advanceVirtualClock(1000);
            _exit(4);
        } catch (const HostRunEnded& ended) {
            if (ended.status != 0) _exit(5);
        }
        raise(SIGINT);
        _exit(6);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// A run that ends while a file is being copied to the card keeps the card's old
// state: no half file and no temporary left behind.
TEST(RunEndOnCard, EndingDuringACardWriteLeavesNoTemporary) {
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", kMenu);
    // A copy of three megabytes takes about three virtual seconds at the card's speed.
    writeFile(dir / "disc/BOOT.ELF", std::string(3000000, 'x'));
    writeFile(dir / "disc/INSTALL.CNF", "cdrom0:\\BOOT.ELF;1 mc0:/GANTROVA/BOOT.ELF\r\n");
    RunResult run = runGantrova(
        {"--headless", "--disc", dir / "disc", "--card", dir / "card", "--until", "2000", "--frames", dir / "frames"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(temporariesUnder(dir / "card"), 0);
    EXPECT_FALSE(fileExists(dir / "card/GANTROVA/BOOT.ELF"));
    // The copy was under way: the installation's files before it are there.
    EXPECT_TRUE(fileExists(dir / "card/GANTROVA/icon.sys"));
}

// A run that ends while the thumbnails are read (the clock reaches --until inside a file's
// read) ends as any other: status 0, and in the sanitizer build nothing left allocated.
// Items with a large thumbnail file alternate with items whose thumbnail is missing, whose
// log lines tell how far the loading got.
TEST(RunEndInThumbnails, EndingWhileAThumbnailIsReadEndsTheRunCleanly) {
    ScratchDir dir;
    std::string menu = "<gantrova>\r\n";
    constexpr int kItems = 6;
    for (int i = 0; i < kItems; ++i) {
        std::string image = (i % 2 == 0 ? "BIG" : "MISSING") + std::to_string(i) + ".JPG";
        menu += "<item>\r\n<name>\r\nItem " + std::to_string(i) +
                "\r\n<path>\r\ncdrom0:\\RUN.ELF;1\r\n"
                "<image>\r\ncdrom0:\\" +
                image + ";1\r\n</item>\r\n";
        // A megabyte takes about a quarter of a virtual second to read from the disc.
        if (i % 2 == 0) writeFile(dir / ("disc/" + image), std::string(1 << 20, '\xff'));
    }
    writeFile(dir / "disc/GANTROVA.XML", menu + "</gantrova>\r\n");
    int endedWhileLoading = 0;
    for (int untilMs : {2200, 2450, 2700, 4000}) {
        SCOPED_TRACE("--until " + std::to_string(untilMs));
        RunResult run = runGantrova(
            {"--headless", "--disc", dir / "disc", "--card", dir / "card", "--until", std::to_string(untilMs)});
        EXPECT_EQ(run.status, 0) << run.err;
        // The menu was read, and the last item's thumbnail not yet looked for.
        endedWhileLoading += run.out.find("gantrova.xml Cargado\n") != std::string::npos &&
                             run.out.find("MISSING" + std::to_string(kItems - 1)) == std::string::npos;
    }
    EXPECT_GT(endedWhileLoading, 0);  // the fixture does end a run among the thumbnails
}

// Whether a process has ended: gone, or a zombie that nobody has reaped yet.
bool processEnded(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size()) return true;
    return stat[name + 2] == 'Z' || stat[name + 2] == 'X';
}

// Waits up to `seconds` for the process to end.
bool endsWithin(pid_t pid, int seconds) {
    for (int waitedMs = 0; waitedMs < seconds * 1000; waitedMs += 20) {
        if (processEnded(pid)) return true;
        struct timespec pause = {0, 20000000};
        nanosleep(&pause, nullptr);
    }
    return processEnded(pid);
}

// A started program is ended with the run, by every boot method, alone or in a session:
// an interrupt to gantrova ends it (and the run with status 0, as closing the window does),
// and a gantrova killed outright takes it along. The program notes its process id and its
// parent's (the menu run, or the resident loader), says it is up, then waits with its
// output closed; the test signals at that line and looks for both processes afterwards.
TEST(Interrupt, EndsTheStartedProgramByEveryMethod) {
    struct Case {
        const char* name;
        const char* launch;  // the script's presses: CIRCLE picks the next boot method
        bool session;        // --return
        int signalNumber;
        bool toMenuRun;  // signal the program's parent rather than the process the test started
        int status;
    };
    const char* method1 = "5000 CROSS\n5100 -\n";
    const char* method2 = "5000 CIRCLE\n5100 -\n6000 CROSS\n6100 -\n";
    const char* method3 = "5000 CIRCLE\n5100 -\n6000 CIRCLE\n6100 -\n7000 CROSS\n7100 -\n";
    const Case cases[] = {
        {"SIGTERM, method 1", method1, false, SIGTERM, false, 0},
        {"SIGINT, method 1", method1, false, SIGINT, false, 0},
        // gantrova has become the program: the signal is the program's own, and so is the status.
        {"SIGTERM, method 2", method2, false, SIGTERM, false, 128 + SIGTERM},
        {"SIGTERM, method 3", method3, false, SIGTERM, false, 0},
        {"SIGTERM to a session, method 1", method1, true, SIGTERM, false, 0},
        {"SIGTERM to a session, method 2", method2, true, SIGTERM, false, 0},
        {"SIGTERM to a session, method 3", method3, true, SIGTERM, false, 0},
        {"SIGKILL, method 1", method1, false, SIGKILL, false, 128 + SIGKILL},
        {"SIGKILL, method 3", method3, false, SIGKILL, false, 128 + SIGKILL},
        {"SIGKILL to a session, method 1", method1, true, SIGKILL, false, 128 + SIGKILL},
        {"SIGKILL to a session, method 2", method2, true, SIGKILL, false, 128 + SIGKILL},
        {"SIGKILL to a session, method 3", method3, true, SIGKILL, false, 128 + SIGKILL},
        // The session ends with its run's status, as after any end of a menu run but a return.
        {"SIGKILL to a session's menu run, method 3", method3, true, SIGKILL, true, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeFile(dir / "disc/GANTROVA.XML",
                  "<gantrova>\r\n<item>\r\n<name>\r\nWait\r\n<path>\r\ncdrom0:\\APPS\\WAIT.SH;1\r\n"
                  "</item>\r\n</gantrova>\r\n");
        writeFile(dir / "disc/APPS/WAIT.SH",
                  "#!/bin/sh\necho \"$$ $PPID\" > \"$GANTROVA_TEST_PIDS\"\necho program up\n"
                  "exec sleep 600 > /dev/null 2>&1\n");
        chmod((dir / "disc/APPS/WAIT.SH").c_str(), 0755);
        writeFile(dir / "input.txt", c.launch);
        std::vector<std::string> arguments = {"--headless", "--disc",  dir / "disc",     "--card",
                                              dir / "card", "--input", dir / "input.txt"};
        if (c.session) arguments.push_back("--return");
        RunOptions options;
        options.environment = {"GANTROVA_TEST_PIDS=" + (dir / "pids.txt")};
        pid_t program = 0, parent = 0;
        options.onOutput = [&](int pid, const std::string& out) {
            if (program || out.find("program up\n") == std::string::npos) return;
            int programId = 0, parentId = 0;
            if (std::sscanf(readFile(dir / "pids.txt").c_str(), "%d %d", &programId, &parentId) != 2) return;
            program = programId;
            parent = parentId;
            kill(c.toMenuRun ? parent : pid, c.signalNumber);
        };
        RunResult run = runGantrova(arguments, options);
        ASSERT_GT(program, 0) << run.out << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(endsWithin(program, 30)) << "the program " << program << " still runs";
        // The menu run or the resident loader that started it is gone too (without --return,
        // method 2's parent is this test).
        if (parent != getpid()) {
            EXPECT_TRUE(endsWithin(parent, 30)) << "its parent " << parent << " still runs";
        }
        for (pid_t left : {program, parent})
            if (left != getpid() && !processEnded(left)) kill(left, SIGKILL);
    }
}

// A host that owns the loop, as a front end that runs one frame at a time does: the menu
// runs on a stack of its own, each presented frame hands control back to the host, which
// steps it again, and the end of the run switches back for good instead of unwinding.
namespace stepped {
ucontext_t hostContext;
ucontext_t programContext;
alignas(16) char programStack[8 << 20];
int framesPresented = 0;
bool ended = false;

void backToHostAfterFrame(const PresentedFrame&) {
    ++framesPresented;
    swapcontext(&programContext, &hostContext);
}

[[noreturn]] void endWithoutUnwinding(int) {
    ended = true;
    setcontext(&hostContext);
    std::abort();  // setcontext does not return
}

void runProgram() { gantrovaEntry(); }
}  // namespace stepped

TEST(SteppedHost, RunsTheMenuOneFrameAStepAndEndsItWithoutUnwinding) {
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", kMenu);
    fs::create_directories(dir / "card");
    fs::create_directories(dir / "reference-card");
    RunResult reference = runGantrova({"--headless", "--video", "ntsc", "--language", "en", "--disc", dir / "disc",
                                       "--card", dir / "reference-card", "--until", "3000", "--frames", dir / "frames",
                                       "--screenshot", dir / "reference.png"});
    ASSERT_EQ(reference.status, 0) << reference.err;

    HostOptions options;
    options.headless = true;
    options.discPath = dir / "disc";
    options.cardPath = dir / "card";
    options.untilMs = 3000;
    options.screenshotPath = dir / "stepped.png";
    freshRun(options);
    hostSetLogEcho(false);
    gfxAttachHost();
    gfxSetFrameSink(stepped::backToHostAfterFrame);
    hostSetRunEnder(stepped::endWithoutUnwinding);
    getcontext(&stepped::programContext);
    stepped::programContext.uc_stack.ss_sp = stepped::programStack;
    stepped::programContext.uc_stack.ss_size = sizeof stepped::programStack;
    stepped::programContext.uc_link = nullptr;
    makecontext(&stepped::programContext, stepped::runProgram, 0);
    int steps = 0;
    while (!stepped::ended && steps < 100000) {
        swapcontext(&stepped::hostContext, &stepped::programContext);
        ++steps;
    }
    ASSERT_TRUE(stepped::ended);
    EXPECT_EQ(hostRunEndStatus(), 0);
    EXPECT_EQ(virtualClockMs(), 3000);
    hostFinishRun();  // on the host's own stack

    // Every step but the last ended with a frame: the frames of the same run as a program.
    size_t referenceFrames = 0;
    for ([[maybe_unused]] const auto& frame : fs::directory_iterator(dir / "frames")) ++referenceFrames;
    EXPECT_GT(stepped::framesPresented, 0);
    EXPECT_EQ(static_cast<size_t>(stepped::framesPresented), referenceFrames);
    EXPECT_EQ(steps, stepped::framesPresented + 1);
    EXPECT_EQ(readFile(dir / "stepped.png"), readFile(dir / "reference.png")) << "the same last picture";
    hostSetLogEcho(true);
    freshRun();
}

}  // namespace
