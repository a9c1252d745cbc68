// A disc author's whole path with gantrova alone: a folder of three programs (a native one, a
// `#!` script and a console program run by the emulator) scanned into a menu, an installation
// line added, the disc written as an image twice, and the image used as a user would: checked,
// each item started by each boot method, its installation made onto a card image.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kNativeProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova_args";
constexpr int kNativeStatus = 9;
constexpr int kScriptStatus = 7;
constexpr int kEmulatorStatus = 5;

// Writes what it was given and how it was started, then ends with its own status.
const char kScript[] =
    "#!/bin/sh\n"
    "{ echo \"args=$*\"; echo \"method=$GANTROVA_BOOT_METHOD\"; } >> \"$GANTROVA_TEST_LOG\"\n"
    "exit 7\n";

// The emulator: says which console program it was given to run.
const char kEmulator[] =
    "#!/bin/sh\n"
    "{ echo \"emulated=$(basename \"$1\")\"; echo \"method=$GANTROVA_BOOT_METHOD\"; } >> \"$GANTROVA_TEST_LOG\"\n"
    "exit 5\n";

// The controller: RIGHT to the item, CIRCLE until the method, then CROSS; each press held
// 100 ms. The method's message stays a second or so, taking no button meanwhile.
std::string launchInput(int item, int method) {
    std::string script;
    auto press = [&](int ms, const char* buttons) {
        script += std::to_string(ms) + " " + buttons + "\n" + std::to_string(ms + 100) + " -\n";
    };
    for (int i = 0; i < item; ++i) press(4000 + 300 * i, "RIGHT");
    for (int i = 1; i < method; ++i) press(3000 + 2000 * i, "CIRCLE");
    press(9000, "CROSS");
    return script;
}

struct Author {
    ScratchDir scratch;
    std::string work = fs::canonical(scratch.path).string();
    std::string emulator;

    Author() { emulator = work + "/emulate.sh {}"; }

    RunResult gantrova(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        RunOptions options;
        options.workingDirectory = work;
        options.environment = environment;
        options.environment.push_back("XDG_DATA_HOME=" + work + "/data");
        options.environment.push_back("XDG_CONFIG_HOME=" + work + "/config");
        return runGantrova(arguments, options);
    }
};

TEST(DiscAuthor, AFolderBecomesAnImageWhoseItemsStartByEachMethodAndWhoseInstallationLands) {
    Author author;
    const std::string& work = author.work;
    fs::create_directories(work + "/games");
    writeFile(work + "/games/args_tool", readFile(kNativeProgram));
    chmod((work + "/games/args_tool").c_str(), 0755);
    writeFile(work + "/games/greet.sh", kScript);
    chmod((work + "/games/greet.sh").c_str(), 0755);
    writeFile(work + "/games/greet.txt", "Greeting\nSays hello.\n");
    writeFile(work + "/games/ps2game.elf", consoleElfHeader());
    writeFile(work + "/emulate.sh", kEmulator);
    chmod((work + "/emulate.sh").c_str(), 0755);

    RunResult scanned = author.gantrova({"menu", "--disc", "disc", "--emulator", author.emulator, "scan", "games"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    RunResult again = author.gantrova({"menu", "--disc", "disc", "--emulator", author.emulator, "scan", "games"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("nothing to change"), std::string::npos) << again.err;
    RunResult line = author.gantrova({"menu", "--disc", "disc", "--emulator", author.emulator, "install", "add",
                                      "APPS/GREET.SH", "GANTROVA/GREET.SH"});
    ASSERT_EQ(line.status, 0) << line.err;

    // The image, twice: the same bytes, and clean under check.
    for (const char* image : {"first.iso", "second.iso"}) {
        RunResult made = author.gantrova({"iso", "disc", image, "--emulator", author.emulator});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    ASSERT_EQ(readFile(work + "/first.iso"), readFile(work + "/second.iso"));
    RunResult formatted = author.gantrova({"card", "format", "card.ps2"});
    ASSERT_EQ(formatted.status, 0) << formatted.err;
    RunResult checked = author.gantrova(
        {"check", "--disc", "first.iso", "--card", "card.ps2", "--emulator", author.emulator});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.err.find("check: 0 errors"), std::string::npos) << checked.err;

    // Each item by each method, from the image, with the card image, which the installation fills.
    struct Item {
        const char* program;
        int status;
        std::string firstRecordLine;
    };
    const std::vector<Item> items = {
        {"cdrom0:\\APPS\\ARGS_TOO;1", kNativeStatus, "argv[0]=cdrom0:\\APPS\\ARGS_TOO;1"},
        {"cdrom0:\\APPS\\GREET.SH;1", kScriptStatus, "args="},
        {"cdrom0:\\APPS\\PS2GAME.ELF;1", kEmulatorStatus, "emulated="},
    };
    for (size_t item = 0; item < items.size(); ++item)
        for (int method = 1; method <= 3; ++method) {
            SCOPED_TRACE(std::string(items[item].program) + ", method " + std::to_string(method));
            std::string tag = std::to_string(item) + "-" + std::to_string(method);
            std::string record = work + "/record-" + tag + ".txt";
            writeFile(work + "/input-" + tag, launchInput(static_cast<int>(item), method));
            RunResult run = author.gantrova({"--headless", "--disc", "first.iso", "--card", "card.ps2", "--emulator",
                                             author.emulator, "--input", "input-" + tag, "--until", "120000"},
                                            {"GANTROVA_ARGS_FILE=" + record,
                                             "GANTROVA_ARGS_STATUS=" + std::to_string(kNativeStatus),
                                             "GANTROVA_TEST_LOG=" + record});
            EXPECT_EQ(run.status, items[item].status) << run.err;
            std::string got = readFile(record);
            EXPECT_NE(got.find(items[item].firstRecordLine), std::string::npos) << got;
            EXPECT_NE(got.find("method=" + std::to_string(method) + "\n"), std::string::npos) << got;
        }

    // The installation list's copy is on the card image, byte for byte, and the card checks.
    RunResult copied = author.gantrova({"card", "get", "card.ps2", "GANTROVA/GREET.SH", "installed.sh"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(readFile(work + "/installed.sh"), kScript);
    RunResult cardChecked = author.gantrova({"card", "check", "card.ps2"});
    EXPECT_EQ(cardChecked.status, 0) << cardChecked.out << cardChecked.err;
}

}  // namespace
