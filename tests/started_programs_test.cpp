// What a started program leaves running: nothing. A program that starts a child of its own
// (a launcher script with `sleep 1001 & wait`) is ended with everything it started, whether
// gantrova is asked to end (SIGTERM) or is killed outright (SIGKILL), by every boot method,
// with and without --return; and when it ends by itself, what it left running goes too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/launch_guard.h"
#include "support/test_support.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

const std::string kMethodOne = "4000 CROSS\n4100 -\n";
const std::string kMethodTwo = "4000 CIRCLE\n4100 -\n6000 CROSS\n6100 -\n";
const std::string kMethodThree = "4000 CIRCLE\n4100 -\n6000 CIRCLE\n6100 -\n8000 CROSS\n8100 -\n";
// Short, so that a program that ignores SIGTERM is killed without waiting two real seconds.
constexpr int kTestGraceMs = 300;

std::string menuOf(const std::string& path) {
    return "<gantrova>\r\n<item>\r\n<name>\r\nFamily\r\n<path>\r\n" + path + "\r\n</item>\r\n</gantrova>\r\n";
}

// A launcher: starts a child, writes both process ids to the card, says so on standard
// output and waits for the child (or, ending by itself, leaves it running).
std::string familyScript(bool ignoresTerm, bool endsByItself) {
    return std::string("#!/bin/sh\n") + (ignoresTerm ? "trap '' TERM\n" : "") +
           "sleep 1001 &\n"
           "echo \"$$ $!\" > \"$GANTROVA_CARD/family.txt\"\n"
           "echo family running\n" +
           (endsByItself ? "exit 0\n" : "wait\n");
}

struct ProcessState {
    char state = 0;  // as /proc says: R, S, Z...
    long group = 0;
};

bool readProcess(long pid, ProcessState& process) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t afterName = stat.rfind(')');
    long parent = 0;
    return afterName != std::string::npos &&
           std::sscanf(stat.c_str() + afterName + 1, " %c %ld %ld", &process.state, &parent, &process.group) == 3;
}

// The processes of the group that still run (an ended one its parent has not reaped is no
// longer running: this machine's init may never reap it).
std::vector<long> runningInGroup(long group) {
    std::vector<long> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessState process;
        if (readProcess(std::stol(name), process) && process.group == group && process.state != 'Z' &&
            process.state != 'X')
            found.push_back(std::stol(name));
    }
    return found;
}

// Waits (bounded: the kernel takes a moment to take processes down) for the group to be empty.
bool groupEnds(long group) {
    for (int i = 0; i < 1000; ++i) {
        if (runningInGroup(group).empty()) return true;
        usleep(10000);
    }
    return false;
}

struct Family {
    long program = 0, child = 0, group = 0;
};

TEST(StartedPrograms, EndingGantrovaEndsEverythingTheProgramStarted) {
    struct Method {
        int number;
        const std::string& input;
    } methods[] = {{1, kMethodOne}, {2, kMethodTwo}, {3, kMethodThree}};
    for (const Method& method : methods)
        for (bool session : {false, true})
            for (int signalNumber : {SIGTERM, SIGKILL})
                for (bool ignoresTerm : {false, true}) {
                    // Method 2 without a session: gantrova is the program, and a SIGTERM sent to a
                    // program that ignores it does nothing, as for any program.
                    if (method.number == 2 && !session && signalNumber == SIGTERM && ignoresTerm) continue;
                    std::string name = "method " + std::to_string(method.number) + (session ? ", --return" : "") +
                                       ", " + strsignal(signalNumber) + (ignoresTerm ? ", ignores SIGTERM" : "");
                    SCOPED_TRACE(name);
                    ScratchDir scratch;
                    writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/FAMILY.SH"));
                    writeFile(scratch / "card/GANTROVA/FAMILY.SH", familyScript(ignoresTerm, false));
                    writeFile(scratch / "input.txt", method.input);
                    RunOptions options;
                    options.testSeams = true;
                    options.timeoutSeconds = 30;
                    options.environment = {"GANTROVA_END_GRACE_MS=" + std::to_string(kTestGraceMs)};
                    Family family;
                    bool sent = false;
                    options.onOutput = [&](int pid, const std::string& out) {
                        if (sent || out.find("family running\n") == std::string::npos) return;
                        std::sscanf(readFile(scratch / "card/family.txt").c_str(), "%ld %ld", &family.program,
                                    &family.child);
                        ProcessState program;
                        if (readProcess(family.program, program)) family.group = program.group;
                        kill(pid, signalNumber);
                        sent = true;
                    };
                    std::vector<std::string> arguments = {"--card", scratch / "card", "--input", scratch / "input.txt",
                                                          "--headless"};
                    if (session) arguments.push_back("--return");
                    RunResult run = runGantrova(arguments, options);
                    ASSERT_TRUE(sent) << run.out << run.err;
                    // The program leads a group of its own, which holds its child.
                    EXPECT_EQ(family.group, family.program);
                    EXPECT_NE(family.group, static_cast<long>(getpgrp()));
                    if (signalNumber == SIGKILL) {
                        EXPECT_EQ(run.status, 128 + SIGKILL);
                    } else if (method.number != 2 || session) {
                        EXPECT_EQ(run.status, 0) << run.err;
                    }
                    EXPECT_TRUE(groupEnds(family.group)) << "left running: " << runningInGroup(family.group).size();
                    ProcessState child;
                    EXPECT_FALSE(readProcess(family.child, child) && child.group == family.group && child.state != 'Z');
                }
}

// A program that ends by itself, leaving a child running: the child is ended with it, by
// every method; the run ends with the program's status.
TEST(StartedPrograms, WhatAProgramLeavesRunningEndsWithIt) {
    for (const std::string* input : {&kMethodOne, &kMethodTwo, &kMethodThree}) {
        SCOPED_TRACE(*input);
        ScratchDir scratch;
        writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/FAMILY.SH"));
        writeFile(scratch / "card/GANTROVA/FAMILY.SH", familyScript(false, true));
        writeFile(scratch / "input.txt", *input);
        RunOptions options;
        options.timeoutSeconds = 30;
        RunResult run = runGantrova({"--card", scratch / "card", "--input", scratch / "input.txt", "--headless"},
                                    options);
        EXPECT_EQ(run.status, 0) << run.err;
        Family family;
        ASSERT_EQ(std::sscanf(readFile(scratch / "card/family.txt").c_str(), "%ld %ld", &family.program, &family.child),
                  2);
        EXPECT_TRUE(groupEnds(family.program));
    }
}

// ---- The way out from the couch ------------------------------------------------------------

// The chord counts once held without a break for the whole time, whatever else is held.
TEST(EndChord, HeldWithoutABreakForTheWholeTime) {
    const ButtonMask chord = kButtonSelect | kButtonStart;
    struct Step {
        ButtonMask buttons;
        int64_t atMs;
        bool ends;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"held two seconds", {{chord, 0, false}, {chord, 1999, false}, {chord, 2000, true}}},
        {"with other buttons", {{chord | kButtonCross, 100, false}, {chord | kButtonUp, 2100, true}}},
        {"a break starts the count again",
         {{chord, 0, false},
          {kButtonStart, 1500, false},
          {chord, 1600, false},
          {chord, 3500, false},
          {chord, 3600, true}}},
        {"one button alone", {{kButtonSelect, 0, false}, {kButtonSelect, 5000, false}, {kButtonStart, 9000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChordWatch watch;
        for (const Step& step : c.steps)
            EXPECT_EQ(watch.held(step.buttons, step.atMs, kEndChordHoldMs), step.ends) << step.atMs;
    }
}

int count(const std::string& text, const std::string& part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// A program that ignores what it is given (`sleep 600`), started in a window by each method
// under --return: the controller's chord (read by the guard, injected here) or the keyboard
// shortcut (a real key press on the X server) ends it, and the menu is back: a second menu
// run reads the menu file.
TEST(EndChord, TheChordOrTheShortcutEndsTheProgramAndTheMenuComesBack) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "no Xvfb";
    const std::string menuRead = "gantrova.xml Cargado\n";
    struct Case {
        const char* name;
        const std::string& input;
        bool byKeyboard;
    } cases[] = {
        {"method 1, controller", kMethodOne, false},
        {"method 2, controller", kMethodTwo, false},
        {"method 3, controller", kMethodThree, false},
        {"method 2, keyboard", kMethodTwo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        writeFile(scratch / "card/GANTROVA/GANTROVA.XML", menuOf("mc0:/GANTROVA/WAIT.SH"));
        writeFile(scratch / "card/GANTROVA/WAIT.SH",
                  "#!/bin/sh\necho $$ > \"$GANTROVA_CARD/pid.txt\"\necho program waiting\nexec sleep 600\n");
        writeFile(scratch / "input.txt", c.input);
        RunOptions options;
        options.testSeams = true;
        options.timeoutSeconds = 90;
        options.environment = {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER", kSystemLibrariesLeaksAllowed,
                               "GANTROVA_END_GRACE_MS=" + std::to_string(kTestGraceMs)};
        if (!c.byKeyboard)
            options.environment.insert(options.environment.end(),
                                       {"GANTROVA_GUARD_BUTTONS=SELECT+START", "GANTROVA_END_CHORD_MS=100"});
        RunOptions keyOptions;
        keyOptions.environment = {"DISPLAY=" + display.name()};
        bool pressed = false, ended = false;
        options.onOutput = [&](int pid, const std::string& out) {
            if (c.byKeyboard && !pressed && out.find("program waiting\n") != std::string::npos) {
                // Pressed again until the program goes: the guard grabs the shortcut a moment
                // after the program starts (bounded, so that a shortcut that never works fails).
                long program = std::atol(readFile(scratch / "card/pid.txt").c_str());
                for (int i = 0; i < 100 && kill(program, 0) == 0; ++i) {
                    runProgram("/usr/bin/xdotool", {"key", "ctrl+alt+End"}, keyOptions);
                    usleep(100000);
                }
                pressed = true;
            }
            if (!ended && count(out, menuRead) == 2) {
                kill(pid, SIGTERM);
                ended = true;
            }
        };
        RunResult run = runGantrova({"--card", scratch / "card", "--input", scratch / "input.txt", "--return"},
                                    options);
        EXPECT_TRUE(ended) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("; back to the menu\n"), std::string::npos) << run.err;
        long program = std::atol(readFile(scratch / "card/pid.txt").c_str());
        EXPECT_TRUE(groupEnds(program));
    }
}

}  // namespace
