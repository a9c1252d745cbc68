// Back to the menu (--return) as a user lives it: headless sessions of the real program,
// one controller script for the whole session, checked on the frames, logs, the programs'
// own records and the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kArgsProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova_args";
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
const std::string kMenuRead = "gantrova.xml Cargado\n";

int count(const std::string& text, const std::string& part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// A directory disc of eight items (two pages): item 1 is the argument recorder (it exits
// with 9), item 7 a #! script that appends its boot method to a file, item 0 a program
// that is missing; the others name the recorder too.
struct Session {
    ScratchDir scratch;
    std::string disc = scratch / "disc";
    std::string argsFile = scratch / "args.txt";
    std::string scriptLog = scratch / "script.log";
    std::string frames = scratch / "frames";
    std::string screenshot = scratch / "screen.png";
    std::string emulator = scratch / "emulator.sh";

    Session() {
        std::string xml = "<gantrova>\r\n";
        for (int i = 0; i < 8; ++i) {
            std::string path = i == 0   ? "cdrom0:\\APPS\\MISSING.ELF;1"
                               : i == 2 ? "cdrom0:\\APPS\\GAME.ELF;1"
                               : i == 7 ? "cdrom0:\\APPS\\RECORD.SH;1"
                                        : "cdrom0:\\APPS\\ARGS.ELF;1";
            xml += "<item>\r\n<name>\r\nItem " + std::to_string(i) + "\r\n<path>\r\n" + path + "\r\n</item>\r\n";
        }
        writeFile(disc + "/GANTROVA.XML", xml + "</gantrova>\r\n");
        writeFile(disc + "/APPS/ARGS.ELF", readFile(kArgsProgram));
        chmod((disc + "/APPS/ARGS.ELF").c_str(), 0755);
        writeFile(disc + "/APPS/RECORD.SH",
                  "#!/bin/sh\necho \"method $GANTROVA_BOOT_METHOD\" >> \"$GANTROVA_TEST_LOG\"\n");
        chmod((disc + "/APPS/RECORD.SH").c_str(), 0755);
        // A console program: a 32-bit little-endian executable ELF header for the MIPS
        // machine (type 2 at byte 16, machine 8 at byte 18); the emulator only logs it.
        std::string elf(52, '\0');
        elf.replace(0, 7,
                    "\x7F"
                    "ELF\x01\x01\x01");
        elf[16] = 2;
        elf[18] = 8;
        writeFile(disc + "/APPS/GAME.ELF", elf);
        writeFile(emulator, "#!/bin/sh\necho \"emulated $1\" >> \"$GANTROVA_TEST_LOG\"\n");
        chmod(emulator.c_str(), 0755);
    }

    RunResult run(const std::string& input, std::vector<std::string> more) {
        writeFile(scratch / "input.txt", input);
        std::vector<std::string> arguments = {"--disc",  disc,  "--card",  scratch / "card",      "--headless",
                                              "--video", "pal", "--input", scratch / "input.txt", "--screenshot",
                                              screenshot};
        arguments.insert(arguments.end(), more.begin(), more.end());
        RunOptions options;
        options.environment = {"GANTROVA_ARGS_FILE=" + argsFile, "GANTROVA_ARGS_STATUS=9",
                               "GANTROVA_TEST_LOG=" + scriptLog};
        return runGantrova(arguments, options);
    }

    // The last frame presented before virtual time ms.
    bool frameBefore(int ms, PngImage& image) const {
        std::string best;
        for (const auto& entry : fs::directory_iterator(frames)) {
            std::string name = entry.path().filename().string();
            if (std::stoi(name.substr(0, 6)) < ms && name > best) best = name;
        }
        return !best.empty() && readPng(frames + "/" + best, image);
    }
};

// Place p of the grid (0-5) carries the selection frame: white when selected, else black.
bool framed(const PngImage& screen, int place, uint32_t color) {
    int x = 160 * (place % 3), y = 200 * (place / 3);
    return regionIs(screen, x + 26, y + 71, 4, 163, color) && regionIs(screen, x + 160, y + 71, 4, 163, color) &&
           regionIs(screen, x + 26, y + 71, 138, 4, color) && regionIs(screen, x + 26, y + 230, 138, 4, color);
}

// Only `place` of the page is framed white; places from `items` on are empty.
void expectSelected(const PngImage& screen, int place, int items, const std::string& when) {
    for (int p = 0; p < items; ++p)
        EXPECT_TRUE(framed(screen, p, p == place ? kWhite : kBlack)) << when << ": place " << p;
    for (int p = items; p < 6; ++p) {
        int x = 160 * (p % 3), y = 200 * (p / 3);
        EXPECT_EQ(countColor(screen, x + 26, y + 71, 4, 163, kWhite) +
                      countColor(screen, x + 26, y + 71, 4, 163, kBlack),
                  0)
            << when << ": empty place " << p;
    }
}

// Presses: each button held for 100 ms from its time on.
std::string presses(const std::vector<std::pair<int, std::string>>& events) {
    std::string script;
    for (const auto& [ms, buttons] : events)
        script += std::to_string(ms) + " " + buttons + "\n" + std::to_string(ms + 100) + " -\n";
    return script;
}

// A menu run is up about 4 s after it starts; the loading screen takes 3 s before the
// hand-off. Launches are 12 s apart, which leaves room for both.
TEST(ReturnToMenu, EachMethodComesBackOnThePageAndItemStartedUntilSquare) {
    Session session;
    std::string input = presses({
        // Page 2, its second item (7, the script), by the resident loader.
        {4000, "R1"},
        {4500, "RIGHT"},
        {5000, "CROSS"},
        // Back on it, method 1 still chosen: the same item by method 2.
        {17000, "CIRCLE"},
        {18000, "CROSS"},
        // Page 1, item 1 (the recorder, which ends with status 9) by method 3, the next
        // after method 2, which is still chosen.
        {29000, "L1"},
        {29500, "RIGHT"},
        {30000, "CIRCLE"},
        {32000, "CROSS"},
        {45000, "SQUARE"},
    });
    RunResult run = session.run(input, {"--return", "--frames", session.frames});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(session.scriptLog), "method 1\nmethod 2\n");
    EXPECT_EQ(readFile(session.argsFile), "argc=1\nargv[0]=cdrom0:\\APPS\\ARGS.ELF;1\nmethod=3\n");
    // The whole start-up each time: the menu is read four times.
    EXPECT_EQ(count(run.out, kMenuRead), 4) << run.out;
    EXPECT_EQ(count(run.out, "Arranque v1.02 de cdrom0:\\APPS\\RECORD.SH;1\n"), 1);
    EXPECT_EQ(count(run.out, "Arranque v1.33 de cdrom0:\\APPS\\RECORD.SH;1\n"), 1);
    EXPECT_EQ(count(run.out, "Arranque v1.41 de cdrom0:\\APPS\\ARGS.ELF;1\n"), 1);

    struct Check {
        int beforeMs;
        int place;
        int items;  // on the page
        const char* when;
    } checks[] = {
        {4400, 0, 2, "page 2 before the first launch"},
        {17000, 1, 2, "back from method 1"},
        {29000, 1, 2, "back from method 2"},
        {45000, 1, 6, "back from method 3"},
    };
    for (const Check& check : checks) {
        PngImage screen;
        ASSERT_TRUE(session.frameBefore(check.beforeMs, screen)) << check.when;
        expectSelected(screen, check.place, check.items, check.when);
    }
    PngImage last;
    ASSERT_TRUE(readPng(session.screenshot, last));
    expectSelected(last, 1, 6, "the screenshot at SQUARE");
}

// A console program runs through the emulator, in a process of its own by each method;
// the menu comes back on it.
TEST(ReturnToMenu, AConsoleProgramThroughTheEmulatorComesBackToo) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> launch;
    } cases[] = {
        {"method 1", {{4000, "RIGHT"}, {4500, "RIGHT"}, {5000, "CROSS"}}},
        {"method 3", {{4000, "RIGHT"}, {4500, "RIGHT"}, {5000, "CIRCLE"}, {6000, "CIRCLE"}, {7000, "CROSS"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        std::vector<std::pair<int, std::string>> events = c.launch;
        events.push_back({20000, "SQUARE"});
        RunResult run = session.run(presses(events),
                                    {"--return", "--until", "60000", "--emulator", session.emulator + " {}"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string log = readFile(session.scriptLog);
        EXPECT_EQ(log.rfind("emulated ", 0), 0u) << log;
        EXPECT_NE(log.find("GAME.ELF"), std::string::npos) << log;
        EXPECT_EQ(count(run.out, kMenuRead), 2);
        PngImage last;
        ASSERT_TRUE(readPng(session.screenshot, last));
        expectSelected(last, 2, 6, "the screenshot at SQUARE");
    }
}

// A program that cannot be loaded shows its failure; a button there goes back to the menu.
// The resident loader fails in a process of its own without a screen: the menu comes back
// at once, and the same CROSS launches the item again.
TEST(ReturnToMenu, AProgramThatCannotBeLoadedGoesBackToTheMenuWithAButton) {
    struct Case {
        const char* name;
        std::string launch;
        const char* failure;
        int menuRuns;
    } cases[] = {
        {"method 1", presses({{5000, "CROSS"}}), "Fallo: no se pudo ejecutar el archivo", 3},
        {"method 2", presses({{5000, "CIRCLE"}, {6000, "CROSS"}}), "Arranque v1.33", 2},
        {"method 3", presses({{5000, "CIRCLE"}, {6000, "CIRCLE"}, {7000, "CROSS"}}),
         "Could not execute file cdrom0:\\APPS\\MISSING.ELF;1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        RunResult run = session.run(c.launch + presses({{16000, "CROSS"}, {30000, "SQUARE"}}),
                                    {"--return", "--until", "60000"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.failure), std::string::npos) << run.out;
        EXPECT_EQ(count(run.out, kMenuRead), c.menuRuns) << run.out;
        PngImage last;
        ASSERT_TRUE(readPng(session.screenshot, last));
        expectSelected(last, 0, 6, "the screenshot at SQUARE");
    }
}

// Without --return the first hand-off ends gantrova with the program's status; with it
// the session goes on until SQUARE.
TEST(ReturnToMenu, OnlyTheOptionBringsTheMenuBack) {
    struct Case {
        std::vector<std::string> options;
        int status;
        int menuRuns;
    } cases[] = {
        {{}, 9, 1},
        {{"--return"}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "without --return" : "with --return");
        Session session;
        std::vector<std::string> more = c.options;
        more.insert(more.end(), {"--until", "60000"});
        RunResult run = session.run(presses({{4000, "RIGHT"}, {5000, "CROSS"}, {20000, "SQUARE"}}), more);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(count(run.out, kMenuRead), c.menuRuns);
    }
}

// In a window without a sound device, the session says so once, in its first menu run, not
// again at each return. (A window run takes wall-clock time: two launches, then SQUARE.)
TEST(ReturnToMenu, NoSoundDeviceIsSaidOncePerSession) {
    Session session;
    writeFile(session.scratch / "input.txt",
              presses({{4000, "RIGHT"}, {5000, "CROSS"}, {17000, "CROSS"}, {29000, "SQUARE"}}));
    RunOptions options;
    options.environment = {"SDL_AUDIODRIVER=no-such-driver", "GANTROVA_ARGS_FILE=" + session.argsFile,
                           "GANTROVA_ARGS_STATUS=9"};
    RunResult run = runGantrova({"--disc", session.disc, "--card", session.scratch / "card", "--input",
                                 session.scratch / "input.txt", "--until", "60000", "--return"},
                                options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.out, kMenuRead), 3) << run.out;
    EXPECT_EQ(count(run.err, "gantrova: no sound device"), 1) << run.err;
}

// An interrupt sent to gantrova in a later menu run ends the session: status 0, the
// screenshot written, and no menu starts again.
TEST(ReturnToMenu, AnInterruptEndsTheSession) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        Session session;
        writeFile(session.scratch / "input.txt", presses({{4000, "RIGHT"}, {5000, "CROSS"}}) + "100000000 -\n");
        RunOptions options;
        bool sent = false;
        options.onOutput = [&](int pid, const std::string& out) {
            if (!sent && count(out, kMenuRead) == 2) {
                kill(pid, signalNumber);
                sent = true;
            }
        };
        RunResult run = runGantrova({"--disc", session.disc, "--card", session.scratch / "card", "--headless",
                                     "--return", "--input", session.scratch / "input.txt", "--screenshot",
                                     session.screenshot},
                                    options);
        ASSERT_TRUE(sent) << run.out;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(count(run.out, kMenuRead), 2);
        PngImage last;
        EXPECT_TRUE(readPng(session.screenshot, last));
    }
}

// One timeline: --until ends the session in its second menu run, the frames of both runs
// are named on one clock, and the WAV holds both runs' sound under a header that counts it.
TEST(ReturnToMenu, ClockFramesAndSoundRunOnOneTimelineAcrossReturns) {
    Session session;
    std::string wav = session.scratch / "session.wav";
    RunResult run = session.run(presses({{4000, "RIGHT"}, {5000, "CROSS"}}),
                                {"--return", "--until", "14000", "--frames", session.frames, "--audio-out", wav});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.out, kMenuRead), 2);
    std::vector<int> names;
    for (const auto& entry : fs::directory_iterator(session.frames))
        names.push_back(std::stoi(entry.path().filename().string().substr(0, 6)));
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    EXPECT_LE(names.back(), 14000);
    // The second run's splash comes after the hand-off at about 8 s.
    EXPECT_GT(std::count_if(names.begin(), names.end(), [](int ms) { return ms > 9000; }), 0);

    std::string bytes = readFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(
            static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
            static_cast<unsigned char>(bytes[at + 2]) << 16 | static_cast<unsigned char>(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(4), bytes.size() - 8);
    EXPECT_EQ(le32(40), bytes.size() - 44);

    // The same session without --return: its WAV ends at the hand-off.
    Session single;
    std::string singleWav = single.scratch / "single.wav";
    single.run(presses({{4000, "RIGHT"}, {5000, "CROSS"}}), {"--until", "14000", "--audio-out", singleWav});
    EXPECT_GT(bytes.size(), readFile(singleWav).size() + 48000u * 4);  // over a second more
}

}  // namespace
