// Launching as users start gantrova: from a folder of their own, with relative or absolute
// paths, from a directory disc or any kind of ISO image, a card directory or a card image,
// by each boot method; a --disc that is no disc; a card menu that needs a disc; --return
// keeping the boot method chosen.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kArgsProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova_args";
const std::string kNativePath = "cdrom0:\\APPS\\ARGS.ELF;1";
const std::string kScriptPath = "cdrom0:\\APPS\\RUN.SH;1";
const std::string kCardNativePath = "mc0:/APPS/ARGS.ELF";
const std::string kCardScriptPath = "mc0:/APPS/RUN.SH";
constexpr int kNativeStatus = 9;
constexpr int kScriptStatus = 7;

// Writes what it was given and how it was started, then ends with its own status.
const char kScript[] =
    "#!/bin/sh\n"
    "{ echo \"args=$*\"; echo \"method=$GANTROVA_BOOT_METHOD\"; } >> \"$GANTROVA_TEST_LOG\"\n"
    "exit 7\n";

std::string menuOf(const std::vector<std::string>& paths) {
    std::string xml = "<gantrova>\r\n";
    for (const std::string& path : paths) xml += "<item>\r\n<name>\r\nItem\r\n<path>\r\n" + path + "\r\n</item>\r\n";
    return xml + "</gantrova>\r\n";
}

// Presses: each button held for 100 ms from its time on.
std::string presses(const std::vector<std::pair<int, std::string>>& events) {
    std::string script;
    for (const auto& [ms, buttons] : events)
        script += std::to_string(ms) + " " + buttons + "\n" + std::to_string(ms + 100) + " -\n";
    return script;
}

// The controller: the second item when asked, CIRCLE until the method, then CROSS.
std::string launchInput(int method, bool secondItem) {
    std::vector<std::pair<int, std::string>> events;
    if (secondItem) events.push_back({4000, "RIGHT"});
    // The method's message stays a second or so, taking no button meanwhile.
    for (int i = 1; i < method; ++i) events.push_back({3000 + 2000 * i, "CIRCLE"});
    events.push_back({9000, "CROSS"});
    return presses(events);
}

// What each program records when started by a method from path.
std::string expectedRecord(bool script, int method, const std::string& path) {
    if (script) return "args=" + std::string(method == 2 ? path : "") + "\nmethod=" + std::to_string(method) + "\n";
    std::string record = "argc=" + std::to_string(method == 2 ? 2 : 1) + "\nargv[0]=" + path + "\n";
    if (method == 2) record += "argv[1]=" + path + "\n";
    return record + "method=" + std::to_string(method) + "\n";
}

// A user's folder: the disc as a directory, the same disc as images of every kind, and a
// scratch card; gantrova is started in `work`, the test runs elsewhere.
struct UserFolder {
    ScratchDir scratch;
    std::string work = fs::canonical(scratch.path).string() + "/work";
    std::string records = fs::canonical(scratch.path).string() + "/records";

    UserFolder() {
        fs::create_directories(work);
        fs::create_directories(records);
    }

    // A disc folder (relative to work) with the native program and the script, both
    // executable as a user leaves them.
    void makeDisc(const std::string& name, const std::vector<std::string>& menu) {
        std::string disc = work + "/" + name;
        writeFile(disc + "/GANTROVA.XML", menuOf(menu));
        writeFile(disc + "/APPS/ARGS.ELF", readFile(kArgsProgram));
        writeFile(disc + "/APPS/RUN.SH", kScript);
        chmod((disc + "/APPS/ARGS.ELF").c_str(), 0755);
        chmod((disc + "/APPS/RUN.SH").c_str(), 0755);
    }

    // Runs gantrova in work; the program's record is returned in `record`.
    RunResult run(const std::string& input, std::vector<std::string> arguments, std::string& record,
                  const std::string& tag = "run") {
        std::string inputFile = records + "/" + tag + ".input";
        std::string recordFile = records + "/" + tag + ".txt";
        fs::remove(recordFile);
        writeFile(inputFile, input);
        // The caller's own options come last and win.
        arguments.insert(arguments.begin(), {"--headless", "--input", inputFile, "--until", "120000"});
        RunOptions options;
        options.workingDirectory = work;
        options.environment = {"GANTROVA_ARGS_FILE=" + recordFile,
                               "GANTROVA_ARGS_STATUS=" + std::to_string(kNativeStatus),
                               "GANTROVA_TEST_LOG=" + recordFile};
        RunResult result = runGantrova(arguments, options);
        record = readFile(recordFile);
        return result;
    }

    RunResult tool(const std::string& program, const std::vector<std::string>& arguments) {
        RunOptions options;
        options.workingDirectory = work;
        return runProgram(program, arguments, options);
    }
};

// Every boot method starts the native program and the script, with their arguments, from a
// directory disc given either way and from each kind of ISO image, and their status comes
// back as gantrova's.
TEST(LaunchMatrix, EachMethodStartsBothKindsOfProgramFromEveryKindOfDisc) {
    UserFolder folder;
    folder.makeDisc("mydisc", {kNativePath, kScriptPath});
    struct Disc {
        const char* name;
        std::string program;  // the image maker; empty for the directory itself
        std::vector<std::string> options;
        std::string given;  // --disc as the user types it
    };
    std::vector<Disc> discs = {
        {"directory disc given relative", "", {}, "mydisc"},
        {"directory disc given absolute", "", {}, folder.work + "/mydisc"},
        {"ISO image, plain", "/usr/bin/genisoimage", {"-quiet"}, "plain.iso"},
        {"ISO image, Rock Ridge", "/usr/bin/genisoimage", {"-quiet", "-R"}, "rock.iso"},
        {"ISO image, Joliet", "/usr/bin/genisoimage", {"-quiet", "-J"}, "joliet.iso"},
        {"ISO image, Rock Ridge and Joliet", "/usr/bin/genisoimage", {"-quiet", "-R", "-J"}, "both.iso"},
        {"ISO image by xorriso, Rock Ridge and Joliet",
         "/usr/bin/xorriso",
         {"-as", "mkisofs", "-quiet", "-R", "-J"},
         "xorriso.iso"},
    };
    for (const Disc& disc : discs) {
        if (disc.program.empty()) continue;
        if (!fileExists(disc.program)) GTEST_SKIP() << disc.program << " is not installed";
        std::vector<std::string> arguments = disc.options;
        arguments.insert(arguments.end(), {"-o", disc.given, "mydisc"});
        RunResult made = folder.tool(disc.program, arguments);
        ASSERT_EQ(made.status, 0) << disc.name << ": " << made.err;
    }
    for (const Disc& disc : discs)
        for (bool script : {false, true})
            for (int method = 1; method <= 3; ++method) {
                std::string path = script ? kScriptPath : kNativePath;
                SCOPED_TRACE(std::string(disc.name) + ", " + (script ? "script" : "native program") + ", method " +
                             std::to_string(method));
                std::string record;
                RunResult run = folder.run(launchInput(method, script), {"--disc", disc.given, "--card", "card"},
                                           record);
                EXPECT_EQ(run.status, script ? kScriptStatus : kNativeStatus) << run.err;
                EXPECT_EQ(record, expectedRecord(script, method, path));
                EXPECT_EQ(run.err.find("gantrova: "), std::string::npos) << run.err;
            }
}

// A program on the memory card, given as a relative card directory or as a card image made
// with the card tool, by each method.
TEST(LaunchMatrix, EachMethodStartsProgramsFromACardDirectoryAndACardImage) {
    UserFolder folder;
    std::string menu = menuOf({kCardNativePath, kCardScriptPath});
    std::string card = folder.work + "/mycard";
    writeFile(card + "/GANTROVA/GANTROVA.XML", menu);
    writeFile(card + "/APPS/ARGS.ELF", readFile(kArgsProgram));
    writeFile(card + "/APPS/RUN.SH", kScript);
    chmod((card + "/APPS/ARGS.ELF").c_str(), 0755);

    writeFile(folder.work + "/card.xml", menu);
    const std::vector<std::vector<std::string>> steps = {
        {"card", "format", "card.ps2"},
        {"card", "mkdir", "card.ps2", "APPS"},
        {"card", "mkdir", "card.ps2", "GANTROVA"},
        {"card", "put", "card.ps2", "mycard/APPS/ARGS.ELF", "APPS/ARGS.ELF"},
        {"card", "put", "card.ps2", "mycard/APPS/RUN.SH", "APPS/RUN.SH"},
        {"card", "put", "card.ps2", "card.xml", "GANTROVA/GANTROVA.XML"},
    };
    for (const auto& step : steps) {
        RunResult made = folder.tool(GANTROVA_EXE, step);
        ASSERT_EQ(made.status, 0) << step[1] << ": " << made.err;
    }
    for (const std::string& given : {std::string("mycard"), std::string("card.ps2")})
        for (bool script : {false, true})
            for (int method = 1; method <= 3; ++method) {
                SCOPED_TRACE(given + ", " + (script ? "script" : "native program") + ", method " +
                             std::to_string(method));
                std::string record;
                RunResult run = folder.run(launchInput(method, script), {"--card", given}, record);
                EXPECT_EQ(run.status, script ? kScriptStatus : kNativeStatus) << run.err;
                EXPECT_EQ(record, expectedRecord(script, method, script ? kCardScriptPath : kCardNativePath));
                EXPECT_EQ(run.err.find("gantrova: "), std::string::npos) << run.err;
            }
}

// Every path given relative names the user's folder, however the program is started: the
// settings file and what it names, the controller script, the outputs and an emulator
// given by its path, which a console program on a directory disc needs after the menu
// moved into the program's own folder.
TEST(RelativePaths, EveryPathGivenNamesTheFolderGantrovaWasStartedIn) {
    UserFolder folder;
    std::string gamePath = "cdrom0:\\APPS\\GAME.ELF;1";
    folder.makeDisc("mydisc", {gamePath});
    // A console program: a 32-bit little-endian executable ELF header for the MIPS machine.
    std::string elf(52, '\0');
    elf.replace(0, 7,
                "\x7F"
                "ELF\x01\x01\x01");
    elf[16] = 2;
    elf[18] = 8;
    writeFile(folder.work + "/mydisc/APPS/GAME.ELF", elf);
    writeFile(folder.work + "/tools/emu.sh", "#!/bin/sh\necho \"emulated $1\" >> \"$GANTROVA_TEST_LOG\"\nexit 5\n");
    chmod((folder.work + "/tools/emu.sh").c_str(), 0755);
    writeFile(folder.work + "/conf/gantrova.conf", "disc = ../mydisc\ncard = ../card\nemulator = tools/emu.sh {}\n");
    for (int method : {2, 3}) {
        SCOPED_TRACE("method " + std::to_string(method));
        std::string outputs = "out" + std::to_string(method);
        fs::create_directories(folder.work + "/" + outputs);
        writeFile(folder.work + "/" + outputs + "/in.txt", launchInput(method, false));
        std::string record;
        RunResult run = folder.run("",
                                   {"--config", "conf/gantrova.conf", "--input", outputs + "/in.txt", "--screenshot",
                                    outputs + "/shot.png", "--audio-out", outputs + "/sound.wav", "--frames",
                                    outputs + "/frames"},
                                   record);
        EXPECT_EQ(run.status, 5) << run.err;
        EXPECT_EQ(record, "emulated " + folder.work + "/mydisc/APPS/GAME.ELF\n");
        EXPECT_TRUE(fileExists(folder.work + "/" + outputs + "/shot.png"));
        EXPECT_TRUE(fileExists(folder.work + "/" + outputs + "/sound.wav"));
        EXPECT_FALSE(fs::is_empty(folder.work + "/" + outputs + "/frames"));
        EXPECT_TRUE(fs::is_directory(folder.work + "/card"));
    }
}

// A --disc that names something else than a directory or an ISO 9660 image is a usage
// error for the menu and for check alike, and nothing runs; real discs are still taken.
TEST(DiscArgument, NeitherADirectoryNorAnImageIsAUsageError) {
    UserFolder folder;
    folder.makeDisc("mydisc", {kNativePath});
    std::string noise;
    for (int i = 0; i < 70000; ++i) noise += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    writeFile(folder.work + "/noise.iso", noise);
    writeFile(folder.work + "/empty.iso", "");
    fs::create_directories(folder.work + "/card");
    ASSERT_EQ(folder.tool("/usr/bin/genisoimage", {"-quiet", "-o", "good.iso", "mydisc"}).status, 0);
    struct Case {
        const char* name;
        std::string given;
        bool refused;
    } cases[] = {
        {"random bytes", "noise.iso", true},
        {"an empty file", "empty.iso", true},
        {"the menu file itself", "mydisc/GANTROVA.XML", true},
        {"a character device", "/dev/null", true},
        {"an ISO image", "good.iso", false},
        {"a directory", "mydisc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = "--disc " + c.given + ": neither a directory nor an ISO 9660 image";
        std::string record;
        std::string card = c.refused ? "never-made" : "card";
        RunResult run = folder.run("", {"--disc", c.given, "--card", card, "--until", "3000"}, record);
        RunResult check = folder.tool(GANTROVA_EXE, {"check", "--disc", c.given, "--card", "card"});
        if (c.refused) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.rfind("gantrova: " + message + "\n", 0), 0u) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(fileExists(folder.work + "/never-made"));
            EXPECT_EQ(check.status, 2);
            EXPECT_EQ(check.err.rfind("gantrova: check: " + message + "\n", 0), 0u) << check.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(check.status, 2) << check.err;
            EXPECT_EQ(run.err.find("neither"), std::string::npos);
            EXPECT_EQ(check.err.find("neither"), std::string::npos);
        }
    }
}

// A card menu that names the disc while none was given: each method's failure says so.
TEST(NoDisc, ACardProgramOnTheDiscSaysNoDiscWasGiven) {
    UserFolder folder;
    writeFile(folder.work + "/mycard/GANTROVA/GANTROVA.XML", menuOf({kNativePath}));
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        std::string record;
        RunResult run = folder.run(launchInput(method, false), {"--card", "mycard"}, record);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("gantrova: cannot load " + kNativePath + ": no disc was given (--disc)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(record, "");
    }
}

// With --return the boot method chosen stays chosen: the second launch, CROSS alone, starts
// by the same method as the first, whether the menu process waited for the program
// (method 3) or became it (method 2). A program's failure status is named, since the
// session goes on.
TEST(ReturnKeepsTheMethod, TheSecondLaunchUsesTheMethodOfTheFirst) {
    UserFolder folder;
    folder.makeDisc("mydisc", {kNativePath, kScriptPath});
    for (int method : {2, 3}) {
        SCOPED_TRACE("method " + std::to_string(method));
        std::vector<std::pair<int, std::string>> events = {{4000, "RIGHT"}};
        for (int i = 1; i < method; ++i) events.push_back({3000 + 2000 * i, "CIRCLE"});
        events.push_back({9000, "CROSS"});
        // Back on the script after a new start-up: CROSS alone.
        events.push_back({22000, "CROSS"});
        events.push_back({36000, "SQUARE"});
        std::string record;
        RunResult run = folder.run(presses(events), {"--disc", "mydisc", "--card", "card", "--return"}, record);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string once = expectedRecord(true, method, kScriptPath);
        EXPECT_EQ(record, once + once);
        std::string label = method == 2 ? "Arranque v1.33 de " : "Arranque v1.41 de ";
        std::string out = run.out;
        size_t first = out.find(label + kScriptPath + "\n");
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_NE(out.find(label + kScriptPath + "\n", first + 1), std::string::npos) << out;
        std::string ended = "gantrova: " + kScriptPath + " ended with status 7; back to the menu\n";
        size_t said = run.err.find(ended);
        ASSERT_NE(said, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(ended, said + 1), std::string::npos) << run.err;
    }
}

}  // namespace
