// `gantrova card`, run as a user runs it: formatting both image sizes, files of every
// size in and out, a card filled to the last cluster, removal and reuse, usage and
// failure messages, the demo disc installed onto a card made here, and killed writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/card_write_faults.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Prepends the "card" command so each call reads as `gantrova card COMMAND ...`. The vector is
// taken by value, so inserting here leaves the caller's list untouched.
RunResult card(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "card");
    return runGantrova(arguments);
}

// Fills bytes from the index and the seed, so files with different seeds differ. The i >> 9 term
// shifts the pattern on each 512-byte page, so a page stored in the wrong place compares unequal.
// With seed 1, byte 0 is 7 but byte 512 is (67072 + 7 + 1) & 0xFF = 8.
std::string binary(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

// `check` finds nothing wrong.
::testing::AssertionResult checkPasses(const std::string& image) {
    // Both the zero status and the "no problems found" phrase are required. On failure the full
    // report is carried into the gtest message.
    RunResult run = card({"check", image});
    if (run.status == 0 && run.err.find("no problems found") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "check status " << run.status << ":\n" << run.err;
}

// Any earlier output is removed first, so the bytes read can only come from this get.
std::string cardFile(const std::string& image, const std::string& path, const std::string& scratch) {
    std::string out = scratch + "/got.bin";
    fs::remove(out);
    RunResult run = card({"get", image, path, out});
    // A failed get returns a bracketed status-and-error text instead of the file. The comparisons
    // that use it then show why the get failed.
    return run.status == 0 ? readFile(out) : "<status " + std::to_string(run.status) + ": " + run.err + ">";
}

// "clusters  8135 total, U used, F free" as numbers.
std::pair<int, int> usedAndFree(const std::string& image) {
    // used and free start at -1, so unparsed df output yields (-1, -1) and fails the caller's
    // comparison. The total is 8135 for both image layouts.
    RunResult run = card({"df", image});
    int total = 0, used = -1, free = -1;
    sscanf(run.out.c_str(), "clusters %d total, %d used, %d free", &total, &used, &free);
    EXPECT_EQ(total, 8135) << run.out << run.err;
    return {used, free};
}

// Parameterized by whether the image has ECC: true formats with ECC, false adds --no-ecc. SetUp
// gives every test a freshly formatted image in its own scratch directory.
class CardTool : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::vector<std::string> format = {"format", image};
        if (!GetParam()) format.push_back("--no-ecc");
        RunResult run = card(format);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // dir is declared before image, so it is built first. image's initializer needs dir's path.
    ScratchDir dir;
    std::string image = dir / "card.ps2";
};

}  // namespace

// ---- Formatting ----------------------------------------------------------------------------

TEST_P(CardTool, AFreshCardHasItsSizeOnlyTheRootAndPassesCheck) {
    // The two sizes are 16384 pages of 528 bytes (512 data plus ECC) and 16384 pages of 512 bytes.
    size_t size = GetParam() ? 8650752 : 8388608;
    EXPECT_EQ(fs::file_size(image), size);
    EXPECT_TRUE(checkPasses(image));
    // A fresh card has one cluster in use and the remaining 8134 of its 8135 free.
    EXPECT_EQ(usedAndFree(image), std::make_pair(1, 8134));
    RunResult list = card({"ls", image});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "");
    // An existing file is kept unless --force.
    writeFile(dir / "note.txt", "x");
    ASSERT_EQ(card({"put", image, dir / "note.txt", "NOTE"}).status, 0);
    // Format without --force on an existing file is a usage error, status 2. The NOTE file listed
    // afterwards shows the image was kept.
    RunResult again = card({"format", image});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "gantrova: card: format: " + image +
                             " already exists; add --force to replace it\nTry 'gantrova help card' for more "
                             "information.\n");
    // ls prints the size right-aligned in ten columns, then two spaces and the name.
    EXPECT_EQ(card({"ls", image}).out, "         1  NOTE\n");
    // For the ECC parameter this passes --force twice rather than --no-ecc. The forced format
    // therefore keeps the parameter's layout, and the size check below holds for both.
    RunResult forced = card({"format", image, "--force", GetParam() ? "--force" : "--no-ecc"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(card({"ls", image}).out, "");
    EXPECT_EQ(fs::file_size(image), size);
}

// ---- Files in and out ------------------------------------------------------------------------

// Sizes around a page, a cluster, and the 256 clusters one FAT table covers.
TEST_P(CardTool, FilesOfEverySizeRoundTripAndCheckPassesAfterEach) {
    // 512 bytes is a page, 1024 a cluster, and 262144 = 256 × 1024 is the span of one FAT table's
    // 256 clusters. Each size is probed one below, at and one above.
    const size_t sizes[] = {0, 1, 511, 512, 513, 1023, 1024, 1025, 262143, 262144, 262145, 300000};
    ASSERT_EQ(card({"mkdir", image, "APPS"}).status, 0);
    std::string listing;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string name = "F" + std::to_string(size);
        // Seeding with the size makes every stored file's bytes distinct.
        writeFile(dir / "in.bin", binary(size, static_cast<unsigned>(size)));
        // The "mc0:/" prefix is accepted on put. The get below names the same file as "/APPS/...".
        RunResult put = card({"put", image, dir / "in.bin", "mc0:/APPS/" + name});
        ASSERT_EQ(put.status, 0) << put.err;
        EXPECT_EQ(put.err, "");
        EXPECT_EQ(cardFile(image, "/APPS/" + name, dir.path), binary(size, static_cast<unsigned>(size)));
        EXPECT_TRUE(checkPasses(image));
        char line[64];
        // Builds the listing line in the same %10zu format ls uses, in the order the files were
        // put.
        snprintf(line, sizeof line, "%10zu  %s\n", size, name.c_str());
        listing += line;
    }
    EXPECT_EQ(card({"ls", image, "APPS"}).out, listing);
    // A directory shows "<dir>" in place of a size and a trailing slash on its name.
    EXPECT_EQ(card({"ls", image}).out, "     <dir>  APPS/\n");
    // Replacing a file with a smaller one gives its clusters back.
    auto [usedBefore, freeBefore] = usedAndFree(image);
    writeFile(dir / "in.bin", "short");
    ASSERT_EQ(card({"put", image, dir / "in.bin", "APPS/F300000"}).status, 0);
    EXPECT_EQ(cardFile(image, "APPS/F300000", dir.path), "short");
    // 300000 bytes need ceil(300000 / 1024) = 293 clusters, and "short" needs 1. The replacement
    // therefore frees 292.
    EXPECT_EQ(usedAndFree(image), std::make_pair(usedBefore - 292, freeBefore + 292));
    EXPECT_TRUE(checkPasses(image));
    // To standard output.
    EXPECT_EQ(card({"get", image, "APPS/F513", "-"}).out, binary(513, 513));
}

// A card filled to its last cluster refuses the next file whole; removal makes room again.
TEST_P(CardTool, AFullCardRefusesCleanlyAndRemovalMakesRoom) {
    // 1 MiB fills exactly 1024 clusters of 1024 bytes.
    const size_t mebibyte = 1 << 20;  // 1024 clusters
    ASSERT_EQ(card({"mkdir", image, "BIG"}).status, 0);
    int stored = 0;
    std::string before;
    RunResult refused;
    // The snapshot is taken just before each put. After the break it holds the image as it was
    // before the refused put.
    for (int k = 0; k < 10; ++k) {
        writeFile(dir / "in.bin", binary(mebibyte, k));
        before = readFile(image);
        refused = card({"put", image, dir / "in.bin", "BIG/F" + std::to_string(k)});
        if (refused.status != 0) break;
        ++stored;
    }
    EXPECT_EQ(stored, 7);  // 8135 clusters less the root's 2, BIG's 5 and 7 MiB leave 960
    EXPECT_EQ(refused.status, 1);
    // 960 free clusters × 1024 bytes = 983,040, the free space the refusal reports.
    EXPECT_EQ(refused.err, "gantrova: " + image +
                               ": card full: /BIG/F7 needs 1,048,576 bytes, 983,040 are free; "
                               "nothing was written\n");
    // Byte equality with the snapshot shows the refused put wrote nothing at all.
    EXPECT_TRUE(readFile(image) == before);
    EXPECT_TRUE(checkPasses(image));
    for (int k = 0; k < stored; ++k)
        EXPECT_TRUE(cardFile(image, "BIG/F" + std::to_string(k), dir.path) == binary(mebibyte, k)) << k;
    // The last clusters take a file that fits exactly.
    writeFile(dir / "rest.bin", binary(960 * 1024, 99));
    ASSERT_EQ(card({"put", image, dir / "rest.bin", "REST"}).status, 0);
    EXPECT_EQ(usedAndFree(image), std::make_pair(8135, 0));
    EXPECT_TRUE(checkPasses(image));
    writeFile(dir / "one.bin", "1");
    // With no free cluster, even a one-byte file and an empty directory are refused.
    EXPECT_EQ(card({"put", image, dir / "one.bin", "ONE"}).status, 1);
    EXPECT_EQ(card({"mkdir", image, "DIR"}).status, 1);

    RunResult removed = card({"rm", image, "BIG/F3"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // Removing one 1 MiB file returns its 1024 clusters.
    EXPECT_EQ(usedAndFree(image), std::make_pair(8135 - 1024, 1024));
    EXPECT_TRUE(checkPasses(image));
    writeFile(dir / "in.bin", binary(mebibyte, 42));
    // The new file reuses the freed clusters. The checks that follow show the neighbouring files
    // and REST were not overwritten.
    ASSERT_EQ(card({"put", image, dir / "in.bin", "BIG/NEW"}).status, 0);
    EXPECT_TRUE(checkPasses(image));
    EXPECT_TRUE(cardFile(image, "BIG/NEW", dir.path) == binary(mebibyte, 42));
    for (int k : {0, 2, 4, 6})
        EXPECT_TRUE(cardFile(image, "BIG/F" + std::to_string(k), dir.path) == binary(mebibyte, k)) << k;
    EXPECT_EQ(cardFile(image, "REST", dir.path), binary(960 * 1024, 99));
    // Directories: refused while they hold anything, removed when empty.
    EXPECT_EQ(card({"rm", image, "BIG"}).status, 1);
    for (const char* name : {"F0", "F1", "F2", "F4", "F5", "F6", "NEW"})
        ASSERT_EQ(card({"rm", image, std::string("BIG/") + name}).status, 0);
    EXPECT_EQ(card({"rm", image, "BIG"}).status, 0);
    EXPECT_EQ(card({"rm", image, "REST"}).status, 0);
    EXPECT_EQ(usedAndFree(image), std::make_pair(2, 8133));  // the root keeps its second cluster
    EXPECT_EQ(card({"ls", image}).out, "");
    EXPECT_TRUE(checkPasses(image));
}

// Instance names end in WithEcc or WithoutEcc, following SetUp's use of the parameter.
INSTANTIATE_TEST_SUITE_P(Sizes, CardTool, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithEcc" : "WithoutEcc"; });

// ---- Mistakes ---------------------------------------------------------------------------------

// Each mistake gets its status and one English line; the image stays as it was.
TEST(CardToolMistakes, UsageAndFailuresAreNamedAndChangeNothing) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    writeFile(dir / "f.txt", "data");
    ASSERT_EQ(card({"mkdir", image, "D"}).status, 0);
    ASSERT_EQ(card({"put", image, dir / "f.txt", "D/F"}).status, 0);
    // A 1000-byte file that is not a card, used by the df and check cases.
    writeFile(dir / "junk.ps2", std::string(1000, 'j'));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;  // the start of the line after "gantrova: "
    };
    // 32 bytes, one more than the 31 the refusal names as the limit.
    const std::string name32(32, 'N');
    const Case cases[] = {
        {{}, 2, "card: no command given"},
        {{"frobnicate", image}, 2, "card: unknown command 'frobnicate'"},
        {{"get", image, "D/F"}, 2, "card: get: missing arguments"},
        {{"df", image, "extra"}, 2, "card: df: unexpected argument 'extra'"},
        {{"ls"}, 2, "card: ls: no image file given"},
        {{"format"}, 2, "card: format: no image file given"},
        {{"format", image, "--big"}, 2, "card: format: unknown option '--big'"},
        {{"format", image}, 2, "card: format: " + image + " already exists; add --force to replace it"},
        {{"format", dir / "junk.ps2", "--no-ecc"}, 2, "card: format: " + dir / "junk.ps2" + " already exists"},
        {{"put", image, dir / "f.txt", "/"}, 2, "card: put: the card path names the root directory"},
        {{"get", image, "D/../F", dir / "x"}, 2, "card: card path 'D/../F': '.' and '..' are not allowed"},
        {{"get", image, "D/G", dir / "x"}, 1, image + ": no /D/G on the card"},
        {{"get", image, "D", dir / "x"}, 1, image + ": /D is a directory"},
        {{"put", image, dir / "f.txt", "E/F"}, 1, image + ": no directory /E on the card"},
        {{"put", image, dir / "f.txt", "D/F/G"}, 1, image + ": /D/F is a file, not a directory"},
        {{"put", image, dir / "f.txt", "D"}, 1, image + ": /D is a directory"},
        {{"put", image, dir / "none.txt", "D/G"}, 1, dir / "none.txt" + ": cannot read: No such file or directory"},
        {{"put", image, dir / "f.txt", name32},
         1,
         image + ": the name '" + name32 + "' has 32 bytes; card names have at most 31"},
        {{"mkdir", image, "D"}, 1, image + ": /D already exists"},
        {{"rm", image, "D"}, 1, image + ": the directory /D is not empty"},
        {{"rm", image, "X"}, 1, image + ": no /X on the card"},
        {{"ls", image, "X"}, 1, image + ": no /X on the card"},
        {{"ls", dir / "none.ps2"}, 1, dir / "none.ps2" + ": cannot open the image: No such file or directory"},
        {{"df", dir / "junk.ps2"}, 1, dir / "junk.ps2" + ": not a card image this tool reads"},
        {{"check", dir / "junk.ps2"}, 1, dir / "junk.ps2" + ": the image is 1,000 bytes; an 8 MiB card is 8,650,752"},
    };
    // Every case, successful or not, must leave this image byte-for-byte as it was.
    const std::string original = readFile(image);
    for (const Case& c : cases) {
        std::string shown;
        // Joins the arguments into the trace so a failing case shows its command line.
        for (const std::string& argument : c.arguments) shown += " " + argument;
        SCOPED_TRACE(shown);
        RunResult run = card(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // Only the first 10 + message-length bytes are compared ("gantrova: " is 10 bytes). A case
        // may therefore give just the start of a longer line, as the junk.ps2 check case does.
        EXPECT_EQ(run.err.compare(0, 10 + c.message.size(), "gantrova: " + c.message), 0) << run.err;
        // Usage errors, status 2, also point to the card help page.
        if (c.status == 2) {
            EXPECT_NE(run.err.find("Try 'gantrova help card'"), std::string::npos);
        }
        EXPECT_TRUE(readFile(image) == original);
    }
    RunResult help = runGantrova({"help", "card"});
    EXPECT_EQ(help.status, 0);
    // rfind at position 0 tests that the help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: gantrova card COMMAND IMAGE", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  check IMAGE"), std::string::npos);
}

// A card named through a symlink is changed at its target; the link stays a link.
TEST(CardToolMistakes, WritesGoThroughASymlinkToItsTarget) {
    ScratchDir dir;
    fs::create_directory(dir / "cards");
    // A relative target is resolved from the link's own directory, here dir/cards/real.ps2.
    fs::create_symlink("cards/real.ps2", dir / "link.ps2");
    EXPECT_EQ(card({"format", dir / "link.ps2"}).status, 0);
    // Format through the link creates the target with ECC, the layout used when --no-ecc is
    // absent.
    EXPECT_EQ(fs::file_size(dir / "cards/real.ps2"), 8650752u);
    writeFile(dir / "f.txt", "via the link");
    EXPECT_EQ(card({"put", dir / "link.ps2", dir / "f.txt", "F"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.ps2"));
    EXPECT_EQ(cardFile(dir / "cards/real.ps2", "F", dir.path), "via the link");
    // A forced reformat through the link changes the target's size to the no-ECC 8388608 and
    // leaves the link a link.
    EXPECT_EQ(card({"format", dir / "link.ps2", "--force", "--no-ecc"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.ps2"));
    EXPECT_EQ(fs::file_size(dir / "cards/real.ps2"), 8388608u);
}

// ---- With the menu -----------------------------------------------------------------------------

// A card made here takes the demo disc's installation, and the menu then starts from it.
TEST(CardToolWithTheMenu, TheDemoDiscInstallsOntoAFormattedCard) {
    // GANTROVA_BINARY_DIR comes from the build. The test stops at once if the demo disc was not
    // built.
    const std::string disc = std::string(GANTROVA_BINARY_DIR) + "/demo-disc";
    ASSERT_TRUE(fileExists(disc + "/APPS/DEMO.ELF")) << "the demo disc is not built";
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    // Runs the menu headless with both the disc and the card. What it installed is then judged
    // from the card alone.
    RunResult install = runGantrova({"--headless", "--disc", disc, "--card", image, "--until", "12000"});
    EXPECT_EQ(install.status, 0) << install.err;
    RunResult list = card({"ls", image, "GANTROVA"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Each name must appear as an ls line, after two spaces and before a newline.
    for (const char* name : {"icon.sys", "gantrova.icn", "README.TXT", "DEMO.ELF", "GANTROVA.XML"})
        EXPECT_NE(list.out.find(std::string("  ") + name + "\n"), std::string::npos) << name << "\n" << list.out;
    EXPECT_TRUE(cardFile(image, "GANTROVA/DEMO.ELF", dir.path) == readFile(disc + "/APPS/DEMO.ELF"));
    EXPECT_EQ(cardFile(image, "GANTROVA/README.TXT", dir.path), readFile(disc + "/README.TXT"));
    EXPECT_EQ(cardFile(image, "GANTROVA/GANTROVA.XML", dir.path), readFile(disc + "/GANTROVA.XML"));
    EXPECT_TRUE(checkPasses(image));
    // Without the disc the menu file comes from the card.
    RunResult menu = runGantrova({"--headless", "--card", image, "--until", "5000"});
    EXPECT_EQ(menu.status, 0) << menu.err;
    EXPECT_NE(menu.out.find("gantrova.xml Cargado"), std::string::npos) << menu.out;
    EXPECT_TRUE(checkPasses(image));
}

// ---- Interrupted writes ---------------------------------------------------------------------------

// `put` stopped (killed) or failed at each step of its writing in turn: check passes on the
// card afterwards, which holds the old file or the new one, no journal is left once the card
// is used, and a put that said it failed left the old file.
TEST(CardToolKill, APutStoppedOrFailedAtEachStepLeavesTheOldFileOrTheNew) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    const std::string oldBytes = binary(400000, 1), newBytes = binary(350000, 2);
    writeFile(dir / "old.bin", oldBytes);
    writeFile(dir / "new.bin", newBytes);
    // Each put runs with test seams on and GANTROVA_CARD_WRITE_FAULT set. An empty value injects
    // no fault.
    auto put = [&](const std::string& host, const std::string& fault) {
        RunOptions options;
        options.testSeams = true;
        options.environment = {"GANTROVA_CARD_WRITE_FAULT=" + fault};
        return runGantrova({"card", "put", image, host, "SAVE.BIN"}, options);
    };
    ASSERT_EQ(put(dir / "old.bin", "").status, 0);
    // The "count" fault writes the new file normally and reports on stderr how many write steps it
    // took. That count bounds the loop below.
    RunResult counted = put(dir / "new.bin", "count");
    ASSERT_EQ(counted.status, 0) << counted.err;
    int steps = 0;
    ASSERT_EQ(sscanf(counted.err.c_str(), "gantrova-testing: %d card write steps", &steps), 1) << counted.err;
    ASSERT_GE(steps, 6);
    // The journal path comes from the support helper for this image. It must be absent after every
    // run.
    const std::string journal = cardJournalPath(image);
    int runs = 0;
    for (const std::string fault : {"stop", "fail"}) {
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(fault + " at step " + std::to_string(step) + " of " + std::to_string(steps));
            // Each run starts from the old file stored whole, so every step is tried against the
            // same starting state.
            ASSERT_EQ(put(dir / "old.bin", "").status, 0);
            RunResult run = put(dir / "new.bin", fault + ":" + std::to_string(step));
            ++runs;
            if (fault == "stop") {
                // A stopped put ends by SIGKILL, seen as 128 plus the signal number.
                EXPECT_EQ(run.status, 128 + SIGKILL);
            }
            // check runs before the journal test. A journal left by a kill must be gone once a
            // later command has used the card.
            EXPECT_TRUE(checkPasses(image));
            EXPECT_FALSE(fileExists(journal));
            std::string now = cardFile(image, "SAVE.BIN", dir.path);
            EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
            if (fault == "fail") {
                // After an injected failure, the card holds the new file exactly when put reported
                // success.
                EXPECT_EQ(now == newBytes, run.status == 0) << run.err;
                if (run.status != 0) {
                    EXPECT_NE(run.err.find("; the card is unchanged"), std::string::npos) << run.err;
                }
            }
        }
    }
    // runs is 2 × steps, one stop and one fail per step.
    RecordProperty("runs", runs);
    std::printf("%d runs: stopped and failed at each of %d steps\n", runs, steps);
    // A later write completes and clears any temporary a stop left.
    ASSERT_EQ(put(dir / "new.bin", "").status, 0);
    EXPECT_EQ(cardFile(image, "SAVE.BIN", dir.path), newBytes);
    int entries = 0;
    // Counts names starting with '.' in the scratch directory, where the image lives. After a
    // normal put, none may remain.
    for (const auto& entry : fs::directory_iterator(dir.path)) entries += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0);
}

// ---- Two programs at once ------------------------------------------------------------------------

// Two `put`s started together, round after round: each waits for the other's change and
// loads the card afresh, so both files are there and each says it did its part.
TEST(CardToolTogether, TwoPutsAtOnceBothLand) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string a = "A" + std::to_string(round), b = "B" + std::to_string(round);
        // Sizes and seeds change each round, so a file from an earlier round cannot pass for this
        // one.
        writeFile(dir / a, binary(20000 + round, round));
        writeFile(dir / b, binary(30000 + round, round + 100));
        RunResult first, second;
        // The second put runs on its own thread while the first runs here, so the two overlap on
        // the same image.
        std::thread other([&] { second = card({"put", image, dir / b, b}); });
        first = card({"put", image, dir / a, a});
        other.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
    }
    RunResult list = card({"ls", image});
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& name : {"A" + std::to_string(round), "B" + std::to_string(round)}) {
            // Each card file must equal the host file it came from. The root listing is shown when
            // one does not.
            EXPECT_EQ(cardFile(image, name, dir.path), readFile(dir / name)) << name << "\n" << list.out;
        }
    }
    EXPECT_TRUE(checkPasses(image));
}

// A writer that finds the card held says that it waits; held longer than it waits, it says
// the card is in use and writes nothing; let go meanwhile, it goes on. The wait's clock is
// the tests': one that runs out at once, and one that never does.
TEST(CardToolTogether, ACardHeldByAnotherProgramIsWaitedForThenRefused) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    writeFile(dir / "f.txt", "mine");
    const std::string before = readFile(image);
    // O_CLOEXEC keeps the descriptor from being inherited across exec, so the close below is what
    // drops the flock lock.
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const std::string waiting = "gantrova: " + image +
                                ": the card image is in use by another program; waiting for it (at most 10 seconds)\n";
    RunOptions stepped;
    stepped.testSeams = true;
    stepped.environment = {"GANTROVA_CARD_LOCK_CLOCK=stepped"};
    // ls is refused the same way as put and mkdir: a read also waits for the lock and gives up.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"card", "put", image, dir / "f.txt", "F"},
          std::vector<std::string>{"card", "mkdir", image, "D"}, std::vector<std::string>{"card", "ls", image}}) {
        SCOPED_TRACE(command[1]);
        RunResult refused = runGantrova(command, stepped);
        EXPECT_EQ(refused.status, 1);
        // The "stepped" clock runs out at once, so each command prints the waiting line and then
        // the refusal, and nothing more.
        EXPECT_EQ(refused.err, waiting + "gantrova: " + image + ": " +
                                   "the card image is in use by another program (it held the "
                                   "card longer than 10 seconds); nothing was written\n");
        EXPECT_TRUE(readFile(image) == before);
    }
    // Let go once the writer says it waits.
    RunOptions frozen;
    frozen.testSeams = true;
    frozen.environment = {"GANTROVA_CARD_LOCK_CLOCK=frozen"};
    // Closes the locking descriptor the first time the writer says it is waiting. Setting fd to -1
    // makes the callback act once and shows below that it ran.
    frozen.onErrorOutput = [&](int, const std::string& err) {
        if (fd >= 0 && err.find("waiting for it") != std::string::npos) {
            close(fd);
            fd = -1;
        }
    };
    // The "frozen" clock never runs out, so this put can only finish because the lock was let go.
    RunResult waited = runGantrova({"card", "put", image, dir / "f.txt", "F"}, frozen);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(waited.status, 0) << waited.err;
    // A put that waited and then succeeded prints only the waiting line.
    EXPECT_EQ(waited.err, waiting);
    EXPECT_EQ(cardFile(image, "F", dir.path), "mine");
}

// The menu installing a disc of many files while `put`s run one after another: the menu's
// files and every put that said it was done are on the card.
TEST(CardToolTogether, TheMenusInstallationAndPutsLoseNothing) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    // 60 disc files for the menu to install against 20 puts run one after another.
    const int files = 60, puts = 20;
    std::string list;
    for (int f = 0; f < files; ++f) {
        writeFile(dir / ("disc/F" + std::to_string(f) + ".BIN"), binary(3000 + f, f));
        // Each INSTALL.CNF line maps a disc file to its card path, ending in CRLF.
        list += "cdrom0:\\F" + std::to_string(f) + ".BIN;1 mc0:/GANTROVA/F" + std::to_string(f) + ".BIN\r\n";
    }
    writeFile(dir / "disc/INSTALL.CNF", list);
    writeFile(dir / "disc/GANTROVA.XML", "<gantrova>\r\n</gantrova>\r\n");
    // Statuses start at -1, so a put that never ran reads as a failure.
    std::vector<int> statuses(puts, -1);
    std::vector<std::string> errors(puts);
    // The puts run on a second thread while the menu installs in the foreground.
    std::thread putter([&] {
        for (int p = 0; p < puts; ++p) {
            std::string name = "P" + std::to_string(p);
            writeFile(dir / name, binary(2000 + p, 500 + p));
            RunResult run = card({"put", image, dir / name, name});
            statuses[p] = run.status;
            errors[p] = run.err;
        }
    });
    RunResult menu = runGantrova({"--headless", "--disc", dir / "disc", "--card", image, "--until", "12000"});
    putter.join();
    EXPECT_EQ(menu.status, 0) << menu.err;
    for (int f = 0; f < files; ++f) {
        std::string name = "F" + std::to_string(f) + ".BIN";
        EXPECT_TRUE(cardFile(image, "GANTROVA/" + name, dir.path) == binary(3000 + f, f)) << name;
    }
    for (int p = 0; p < puts; ++p) {
        std::string name = "P" + std::to_string(p);
        // Every put that reported success must have its file on the card beside all 60 installed
        // ones.
        EXPECT_EQ(statuses[p], 0) << errors[p];
        EXPECT_TRUE(cardFile(image, name, dir.path) == binary(2000 + p, 500 + p)) << name;
    }
    EXPECT_TRUE(checkPasses(image));
}

// ---- What the card takes ---------------------------------------------------------------------------

// Names the card's format cannot keep are refused by put and mkdir, naming the byte.
TEST(CardToolNames, NamesTheCardCannotKeepAreRefused) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    writeFile(dir / "f.txt", "x");
    struct Case {
        std::string name, shown, reason;
    };
    // The reason each refusal must end with, after naming the offending byte or character.
    const std::string rule = "; card names are printable ASCII (0x20-0x7E) without '/', '\\' or ':'";
    // Each case holds the name given, its escaped form in the message, and the reason.
    // Non-printable bytes and '\' are shown as \xHH, while ':' is shown as itself. The reason
    // names only the first offending byte: 0xFF in "\xFF\xFE", 0xC3 in "caf\xC3\xA9".
    const Case cases[] = {
        {"a\nb", "a\\x0Ab", "it holds the byte 0x0A" + rule},
        {"tab\there", "tab\\x09here", "it holds the byte 0x09" + rule},
        {"del\x7F", "del\\x7F", "it holds the byte 0x7F" + rule},
        {"\xFF\xFE", "\\xFF\\xFE", "it holds the byte 0xFF" + rule},
        {"caf\xC3\xA9", "caf\\xC3\\xA9", "it holds the byte 0xC3" + rule},
        {"a:b", "a:b", "it holds ':'" + rule},
        {"a\\b", "a\\x5Cb", "it holds '\\'" + rule},
    };
    const std::string before = readFile(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // put and mkdir must refuse each name with the same message.
        for (const char* command : {"put", "mkdir"}) {
            std::vector<std::string> arguments = {command, image};
            if (std::string(command) == "put") arguments.push_back(dir / "f.txt");
            arguments.push_back(c.name);
            RunResult run = card(arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "gantrova: " + image + ": the name '" + c.shown +
                                   "' cannot be stored on the card: " + c.reason + "; nothing was written\n");
        }
    }
    // No refused name may have changed the image.
    EXPECT_TRUE(readFile(image) == before);
    // Spaces, punctuation and mixed case are the card's own.
    EXPECT_EQ(card({"put", image, dir / "f.txt", "Save Game-1 (b).dat"}).status, 0);
    EXPECT_EQ(cardFile(image, "Save Game-1 (b).dat", dir.path), "x");
}

// `put` stores what a file holds, read to its end (a kernel file says size 0); what is not
// a regular file, or cannot be read, or is larger than a card, is refused.
TEST(CardToolSources, APutStoresWhatTheSourceHolds) {
    ScratchDir dir;
    std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    // /proc/self/status reports size 0 but has content, so a stored copy shows put read to the
    // end. The Name line is gantrova's own, since it is the process reading the file.
    RunResult status = card({"put", image, "/proc/self/status", "STATUS"});
    ASSERT_EQ(status.status, 0) << status.err;
    std::string stored = cardFile(image, "STATUS", dir.path);
    EXPECT_EQ(stored.rfind("Name:\tgantrova\n", 0), 0u) << stored;
    EXPECT_NE(stored.find("\nPid:\t"), std::string::npos);
    // A pipe and a directory give the two cases that are not regular files.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    writeFile(dir / "big.bin", "");
    // A sparse file one byte over 8,388,608, the limit the refusal names.
    fs::resize_file(dir / "big.bin", 8388609);
    struct Case {
        std::string source, message;
    } cases[] = {
        {dir / "pipe", dir / "pipe" + ": not a regular file; only a regular file is copied onto the card\n"},
        {dir / "folder", dir / "folder" + ": not a regular file; only a regular file is copied onto the card\n"},
        {"/proc/self/mem", "/proc/self/mem: cannot read: Input/output error\n"},
        {dir / "big.bin", dir / "big.bin" + ": more than 8,388,608 bytes: it does not fit on a card\n"},
    };
    // Each refused source must leave the image untouched.
    const std::string before = readFile(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        RunResult run = card({"put", image, c.source, "X"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "gantrova: " + c.message);
    }
    EXPECT_TRUE(readFile(image) == before);
}

// Only a regular file is formatted: a pipe (or a device) keeps what it is.
TEST(CardToolMistakes, FormatRefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A link to the pipe is refused the same way, so format judges what the path resolves to.
    fs::create_symlink(dir / "pipe", dir / "link");
    for (const std::string& path : {dir / "pipe", dir / "link"}) {
        SCOPED_TRACE(path);
        RunResult run = card({"format", path, "--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "gantrova: " + path +
                               ": not a regular file; only a regular file is formatted (nothing was written)\n");
        // The pipe is still a FIFO after each attempt, even with --force.
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    }
    // A pipe given as the image is refused by put as well.
    RunResult put = card({"put", dir / "pipe", "/proc/self/status", "X"});
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "gantrova: " + dir / "pipe" + ": not a regular file\n");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}
