// gantrova menu as a disc author runs it from a folder of programs: scan keeps the menu in
// step with the folder, the installation list is edited as the menu is, the emulator comes
// from the options or the settings file, and what is refused is refused with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kNativeProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova_args";

std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under a folder with its bytes: what a refused change must leave as it was. The
// lock that edits of the menu take turns under stays, as it must.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != ".gantrova-menu.lock")
            files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return files;
}

// A scratch folder with a card folder and a data home of its own, so that no card of the
// user's takes part; `menu` runs there, so that relative paths are the author's.
struct Author {
    ScratchDir dir;
    RunOptions options;
    Author() {
        fs::create_directories(dir / "card");
        options.environment = {"XDG_DATA_HOME=" + dir / "data"};
        options.workingDirectory = dir.path;
    }
    RunResult menu(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all = {"menu", "--disc", "disc"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runGantrova(all, options);
    }
    RunResult check(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> all = {"check", "--disc", dir / "disc", "--card", dir / "card"};
        all.insert(all.end(), extra.begin(), extra.end());
        return runGantrova(all, options);
    }
};

bool says(const RunResult& run, const std::string& text) { return run.err.find(text) != std::string::npos; }

TEST(MenuSyncTest, AFolderOfProgramsScannedAgainGrownAndPrunedStaysInStep) {
    Author author;
    fs::create_directories(author.dir / "games");
    fs::copy_file(kNativeProgram, author.dir / "games/args_tool");
    writeFile(author.dir / "games/args_tool.jpg", makeSolidJpeg(200, 200, 0xC03020));
    writeFile(author.dir / "games/greet.sh", "#!/bin/sh\necho hello\n");
    writeFile(author.dir / "games/greet.txt", "Greeting\nSays hello.\n");
    writeFile(author.dir / "games/greet.jpg", makeSolidJpeg(130, 155, 0x808000));
    writeFile(author.dir / "games/ps2game.elf", consoleElfHeader());
    writeFile(author.dir / "games/ps2game.jpg", makeSolidJpeg(260, 310, 0x3060C0));
    const std::vector<std::string> emulator = {"--emulator", "true {}"};
    auto scan = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"scan", "games"};
        arguments.insert(arguments.end(), emulator.begin(), emulator.end());
        arguments.insert(arguments.end(), options.begin(), options.end());
        return author.menu(arguments);
    };

    RunResult first = scan({});
    ASSERT_EQ(first.status, 0) << first.err;
    for (const char* line : {"scan: added item 1, \"Args Tool\", from games/args_tool\n",
                             "scan: added item 2, \"Greeting\", from games/greet.sh\n",
                             "scan: added item 3, \"Ps2game\", from games/ps2game.elf\n",
                             "scan of games: added 3 items, kept 0, dropped 0\n"})
        EXPECT_TRUE(says(first, line)) << line << "\n" << first.err;
    std::map<std::string, std::string> scanned = contents(author.dir / "disc");
    EXPECT_EQ(listing(author.dir / "disc/APPS"), (std::vector<std::string>{"ARGS_TOO", "GREET.SH", "PS2GAME.ELF"}));
    EXPECT_EQ(listing(author.dir / "disc/THUMBS"),
              (std::vector<std::string>{"ARGS_TOO.JPG", "GREET.JPG", "PS2GAME.JPG"}));

    // Again: every program is known by its copy, and not a byte changes.
    RunResult again = scan({});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(says(again, "scan: kept item 2, \"Greeting\", the program of games/greet.sh\n")) << again.err;
    EXPECT_TRUE(says(again, "scan of games: added 0 items, kept 3, dropped 0; nothing to change\n")) << again.err;
    EXPECT_EQ(contents(author.dir / "disc"), scanned);

    // One program gone, one new: without --prune the gone one's item stays and says so.
    fs::remove(author.dir / "games/greet.sh");
    fs::remove(author.dir / "games/greet.txt");
    fs::remove(author.dir / "games/greet.jpg");
    writeFile(author.dir / "games/new_one.sh", "#!/bin/sh\necho new\n");
    writeFile(author.dir / "games/new_one.jpg", makeSolidJpeg(130, 155, 0x30C020));
    RunResult kept = scan({});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(says(kept, "scan: kept item 2, \"Greeting\": its program is not in games (--prune drops it)\n"))
        << kept.err;
    EXPECT_TRUE(says(kept, "scan: added item 4, \"New One\", from games/new_one.sh\n")) << kept.err;
    RunResult pruned = scan({"--prune"});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_TRUE(says(pruned, "scan: dropped \"Greeting\" (cdrom0:\\APPS\\GREET.SH;1): its program left games\n"))
        << pruned.err;
    EXPECT_TRUE(says(pruned, "scan of games: added 0 items, kept 3, dropped 1\n")) << pruned.err;
    // The dropped item took its program copy and thumbnail along.
    EXPECT_EQ(listing(author.dir / "disc/APPS"), (std::vector<std::string>{"ARGS_TOO", "NEW_ONE.SH", "PS2GAME.ELF"}));
    RunResult ls = author.menu({"ls"});
    EXPECT_EQ(ls.out,
              "  1  Args Tool          cdrom0:\\APPS\\ARGS_TOO;1  cdrom0:\\THUMBS\\ARGS_TOO.JPG;1\n"
              "  2  Ps2game            cdrom0:\\APPS\\PS2GAME.ELF;1  cdrom0:\\THUMBS\\PS2GAME.JPG;1\n"
              "  3  New One            cdrom0:\\APPS\\NEW_ONE.SH;1  cdrom0:\\THUMBS\\NEW_ONE.JPG;1\n");
    EXPECT_EQ(listing(author.dir / "disc/THUMBS"),
              (std::vector<std::string>{"ARGS_TOO.JPG", "NEW_ONE.JPG", "PS2GAME.JPG"}));

    // An installation line, written as the installation reads it, and the disc checks clean.
    RunResult install = author.menu(
        {"--emulator", "true {}", "install", "add", "APPS/NEW_ONE.SH", "GANTROVA/NEW_ONE.SH"});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(readFile(author.dir / "disc/INSTALL.CNF"), "cdrom0:\\APPS\\NEW_ONE.SH;1 mc0:/GANTROVA/NEW_ONE.SH\r\n");
    RunResult copies = author.menu({"install", "ls"});
    EXPECT_EQ(copies.out, "  1  cdrom0:\\APPS\\NEW_ONE.SH;1  mc0:/GANTROVA/NEW_ONE.SH\n");
    RunResult check = author.check(emulator);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_TRUE(says(check, "check: 0 errors, 0 warnings\n")) << check.err;
}

// A program already on the menu keeps its item as it is; --update makes it anew from the
// folder, and then a scan finds nothing more to do.
TEST(MenuSyncTest, UpdateBringsKnownItemsUpToDate) {
    Author author;
    writeFile(author.dir / "games/tool.sh", "#!/bin/sh\necho one\n");
    writeFile(author.dir / "games/tool.txt", "Tool\nThe first.\n");
    ASSERT_EQ(author.menu({"scan", "games"}).status, 0);
    writeFile(author.dir / "games/tool.sh", "#!/bin/sh\necho two\n");
    writeFile(author.dir / "games/tool.txt", "Better Tool\nThe second.\n");
    writeFile(author.dir / "games/tool.jpg", makeSolidJpeg(130, 155, 0x20A040));
    std::string menuBefore = readFile(author.dir / "disc/GANTROVA.XML");

    RunResult kept = author.menu({"scan", "games"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(says(kept,
                     "scan: kept item 1, \"Tool\", the program of games/tool.sh (which changed since; "
                     "--update copies it)\n"))
        << kept.err;
    EXPECT_EQ(readFile(author.dir / "disc/GANTROVA.XML"), menuBefore);
    EXPECT_EQ(readFile(author.dir / "disc/APPS/TOOL.SH"), "#!/bin/sh\necho one\n");

    RunResult updated = author.menu({"scan", "games", "--update"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_TRUE(says(updated, "scan: updated item 1, \"Better Tool\", from games/tool.sh\n")) << updated.err;
    EXPECT_EQ(readFile(author.dir / "disc/APPS/TOOL.SH"), "#!/bin/sh\necho two\n");
    RunResult ls = author.menu({"ls", "--json"});
    EXPECT_EQ(ls.out,
              "[\n  {\"number\": 1, \"name\": \"Better Tool\", \"program\": \"cdrom0:\\\\APPS\\\\TOOL.SH;1\", "
              "\"thumbnail\": \"cdrom0:\\\\THUMBS\\\\TOOL.JPG;1\", \"description\": [\"The second.\"]}\n]\n");
    std::map<std::string, std::string> made = contents(author.dir / "disc");
    RunResult again = author.menu({"scan", "games", "--update"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(says(again, "nothing to change")) << again.err;
    EXPECT_EQ(contents(author.dir / "disc"), made);
    EXPECT_EQ(author.check().status, 0);
}

// The same sync on a memory card, a folder or an image: scanned again, the card is the same
// byte for byte; pruned, the program copy and thumbnail leave the card with the item.
TEST(MenuSyncTest, ACardKeepsInStepToo) {
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "card image" : "card folder");
        Author author;
        std::string card = author.dir / (image ? "card.ps2" : "mycard");
        if (image) {
            ASSERT_EQ(runGantrova({"card", "format", card}).status, 0);
        }
        writeFile(author.dir / "games/one.sh", "#!/bin/sh\necho one\n");
        writeFile(author.dir / "games/two.sh", "#!/bin/sh\necho two\n");
        writeFile(author.dir / "games/two.jpg", makeSolidJpeg(130, 155, 0x2040C0));
        auto scan = [&](const std::vector<std::string>& options) {
            std::vector<std::string> arguments = {"menu", "--card", card, "scan", "games"};
            arguments.insert(arguments.end(), options.begin(), options.end());
            return runGantrova(arguments, author.options);
        };
        auto cardFiles = [&] {
            if (!image) return contents(card);
            std::map<std::string, std::string> files = {{"image", readFile(card)}};
            return files;
        };
        ASSERT_EQ(scan({}).status, 0);
        std::map<std::string, std::string> scanned = cardFiles();
        RunResult again = scan({});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(says(again, "nothing to change")) << again.err;
        EXPECT_TRUE(cardFiles() == scanned);

        auto onCard = [&](const std::string& path) {
            return image ? runGantrova({"card", "get", card, path, "-"}).status == 0 : fileExists(card + "/" + path);
        };
        const std::vector<std::string> twosFiles = {"GANTROVA/APPS/TWO.SH", "GANTROVA/THUMBS/TWO.JPG"};
        for (const std::string& file : twosFiles) EXPECT_TRUE(onCard(file)) << file;
        fs::remove(author.dir / "games/two.sh");
        RunResult pruned = scan({"--prune"});
        EXPECT_EQ(pruned.status, 0) << pruned.err;
        EXPECT_TRUE(says(pruned, "scan: dropped \"Two\" (mc0:/GANTROVA/APPS/TWO.SH)")) << pruned.err;
        for (const std::string& file : twosFiles) EXPECT_FALSE(onCard(file)) << file;
        EXPECT_EQ(runGantrova({"check", "--card", card}, author.options).status, 0);
    }
}

// A text the menu cannot show stops the scan; the finding names the text file and its line,
// as an error, and nothing is written.
TEST(MenuSyncTest, ScanFindingsNameTheTextToChange) {
    struct Case {
        std::string text;
        std::string finding;
    };
    const Case cases[] = {
        {"A name far too wide for its box\n", "games/beta.txt:1: error: the name is 31 characters"},
        {"Beta\nFine line.\nMa\xC3\xB1"
         "ana\n",
         "games/beta.txt:3: error: in the description"},
        {"Beta\r\n</description>\r\n", "games/beta.txt:2: error:"},
        {"\nNo name above.\n", "games/beta.txt:1: error: the first line, the item's name, is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        Author author;
        writeFile(author.dir / "games/alpha.sh", "#!/bin/sh\n");
        writeFile(author.dir / "games/beta.sh", "#!/bin/sh\n");
        writeFile(author.dir / "games/beta.txt", c.text);
        RunResult run = author.menu({"scan", "games"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(says(run, c.finding)) << run.err;
        EXPECT_FALSE(says(run, "warning:")) << run.err;
        EXPECT_FALSE(says(run, "GANTROVA.XML:")) << run.err;
        EXPECT_EQ(contents(author.dir / "disc"), (std::map<std::string, std::string>{}));
    }
}

// A console program is judged with the emulator the menu would take: --emulator, else the
// settings file's (the default one, or --config).
TEST(MenuSyncTest, TheEmulatorComesFromTheOptionOrTheSettingsFile) {
    struct Case {
        const char* title;
        std::string defaultSettings;  // "" for none
        std::vector<std::string> options;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"none", "", {}, 1, "is a console (MIPS) program, and no emulator is set"},
        {"--emulator", "", {"--emulator", "true {}"}, 0, "added item 1"},
        {"--config", "", {"--config", "mine.conf"}, 0, "added item 1"},
        {"the default settings file", "emulator = true {}\n", {}, 0, "added item 1"},
        {"--emulator over the settings file",
         "emulator = no-such-emulator {}\n",
         {"--emulator", "true {}"},
         0,
         "added item 1"},
        {"an emulator that is not there", "emulator = no-such-emulator {}\n", {}, 1, "'no-such-emulator'"},
        {"a missing --config", "", {"--config", "missing.conf"}, 2, "missing.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Author author;
        writeFile(author.dir / "game.elf", consoleElfHeader());
        writeFile(author.dir / "mine.conf", "emulator = true {}\n");
        if (!c.defaultSettings.empty()) writeFile(author.dir / "config/gantrova/gantrova.conf", c.defaultSettings);
        author.options.environment.push_back("XDG_CONFIG_HOME=" + author.dir / "config");
        std::vector<std::string> arguments = {"add", "game.elf"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        RunResult run = author.menu(arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(says(run, c.message)) << run.err;
        EXPECT_EQ(fileExists(author.dir / "disc/GANTROVA.XML"), c.status == 0);
    }
}

// Each refusal: status 2 (1 for a change the checks take back), its reason, and not a byte
// of the disc changed.
TEST(MenuSyncTest, RefusalsChangeNothing) {
    Author author;
    writeFile(author.dir / "run.sh", "#!/bin/sh\n");
    writeFile(author.dir / "disc/MY GAME.SH", "#!/bin/sh\n");
    ASSERT_EQ(author.menu({"add", "run.sh", "--name", "First"}).status, 0);
    ASSERT_EQ(author.menu({"install", "add", "APPS/RUN.SH", "GANTROVA/RUN.SH"}).status, 0);
    const std::map<std::string, std::string> before = contents(author.dir / "disc");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"add", "run.sh", "--at", "0"}, 2, "--at 0: a new item's number is 1 to 2 (the menu has 1 item)"},
        {{"add", "run.sh", "--at", "3"}, 2, "--at 3: a new item's number is 1 to 2"},
        {{"add", "run.sh", "--at", "-1"}, 2, "--at -1"},
        {{"add", "run.sh", "--name", ""}, 2, "--name: the name is empty"},
        {{"add", "run.sh", "--name", "  "}, 2, "--name: the name is empty"},
        {{"edit", "1", "--name", ""}, 2, "--name: the name is empty"},
        {{"install"}, 2, "install: no command given"},
        {{"install", "add", "APPS/NONE", "GANTROVA/NONE"}, 2, "APPS/NONE: not a file of the disc folder"},
        {{"install", "add", "MY GAME.SH", "GANTROVA/X"}, 2, "holds a space or a tab"},
        {{"install", "add", "APPS/RUN.SH", "cdrom0:\\RUN.SH;1"}, 2, "is not on the memory card"},
        {{"install", "add", "APPS/RUN.SH", "GANTROVA/" + std::string(95, 'L')},
         2,
         "the installation reads paths of at most 99"},
        {{"install", "add", "APPS/RUN.SH", "GANTROVA/RUN.SH "}, 2, "ends in a space or a tab"},
        {{"install", "rm", "2"}, 2, "install rm: no copy 2: the list has 1 copy"},
        // The card has no such folder, and the installation makes none but its own.
        {{"install", "add", "APPS/RUN.SH", "ELSEWHERE/RUN.SH"}, 1, "the folder mc0:/ELSEWHERE does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult run = author.menu(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(says(run, c.message)) << run.err;
        EXPECT_EQ(contents(author.dir / "disc"), before);
    }
    RunResult onCard = runGantrova({"menu", "--card", author.dir / "card", "install", "ls"}, author.options);
    EXPECT_EQ(onCard.status, 2);
    EXPECT_TRUE(says(onCard, "the installation list is on the disc")) << onCard.err;

    // The ends of --at are places: first and after the last.
    ASSERT_EQ(author.menu({"add", "run.sh", "--name", "Last", "--at", "2"}).status, 0);
    ASSERT_EQ(author.menu({"add", "run.sh", "--name", "Front", "--at", "1"}).status, 0);
    RunResult ls = author.menu({"ls", "--json"});
    EXPECT_LT(ls.out.find("\"Front\""), ls.out.find("\"First\"")) << ls.out;
    EXPECT_LT(ls.out.find("\"First\""), ls.out.find("\"Last\"")) << ls.out;
    // Removing the only copy keeps the list, which still installs the menu file.
    RunResult rm = author.menu({"install", "rm", "1"});
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_TRUE(says(rm, "the list holds no copy now")) << rm.err;
    EXPECT_EQ(readFile(author.dir / "disc/INSTALL.CNF"), "");
    EXPECT_EQ(author.check().status, 0);
}

}  // namespace
