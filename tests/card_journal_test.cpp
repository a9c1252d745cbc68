// The card image's journal as the card tool meets it: found through every name of the file,
// kept aside (not put back) when the image was written since by someone else, a path where it
// goes that holds something else, and a journal the previous version left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/card_write_faults.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

RunResult card(std::vector<std::string> arguments, const std::string& fault = "") {
    arguments.insert(arguments.begin(), "card");
    RunOptions options;
    options.testSeams = true;
    if (!fault.empty()) options.environment = {"GANTROVA_CARD_WRITE_FAULT=" + fault};
    return runGantrova(arguments, options);
}

std::string binary(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

std::string cardFile(const std::string& image, const std::string& path) {
    RunResult run = card({"get", image, path, "-"});
    return run.status == 0 ? run.out : "<status " + std::to_string(run.status) + ": " + run.err + ">";
}

::testing::AssertionResult checkPasses(const std::string& image) {
    RunResult run = card({"check", image});
    if (run.status == 0 && run.err.find("no problems found") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "check status " << run.status << ":\n" << run.err;
}

// The write steps of `card put IMAGE HOST NAME` on the image as it is.
int putSteps(const std::string& image, const std::string& host, const std::string& name) {
    std::string before = readFile(image);
    RunResult counted = card({"put", image, host, name}, "count");
    int steps = 0;
    sscanf(counted.err.c_str(), "gantrova-testing: %d card write steps", &steps);
    writeFile(image, before);
    return steps;
}

// Stops `card put` at the last step that leaves its journal behind (the journal synced and
// every page written in place); true when one did.
bool stopPutWithJournal(const std::string& image, const std::string& host, const std::string& name) {
    const std::string before = readFile(image);
    for (int step = putSteps(image, host, name); step > 0; --step) {
        writeFile(image, before);
        card({"put", image, host, name}, "stop:" + std::to_string(step));
        if (fileExists(cardJournalPath(image))) return true;
    }
    return false;
}

}  // namespace

// A put stopped half-way through one name of the image, then a put through its other name in
// the same folder: the second finds the first's journal and puts it back before its own
// change, so its file stays, whatever the first name reads next. Every stopping step in turn.
TEST(CardJournal, AJournalIsFoundThroughEveryNameOfTheImageInItsFolder) {
    ScratchDir dir;
    const std::string a = dir / "a.ps2", b = dir / "b.ps2";
    ASSERT_EQ(card({"format", a}).status, 0);
    ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
    writeFile(dir / "old.bin", binary(90000, 1));
    writeFile(dir / "new.bin", binary(120000, 2));
    writeFile(dir / "x.txt", "written through the other name");
    ASSERT_EQ(card({"put", a, dir / "old.bin", "SAVE"}).status, 0);
    const std::string start = readFile(a);
    const int steps = putSteps(a, dir / "new.bin", "SAVE");
    ASSERT_GT(steps, 4);
    int journalsLeft = 0;
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("stopped at step " + std::to_string(step));
        writeFile(a, start);
        card({"put", a, dir / "new.bin", "SAVE"}, "stop:" + std::to_string(step));
        bool left = fileExists(cardJournalPath(a));
        journalsLeft += left;
        RunResult other = card({"put", b, dir / "x.txt", "X"});
        EXPECT_EQ(other.status, 0) << other.err;
        RunResult list = card({"ls", a});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.err, "");
        EXPECT_EQ(cardFile(a, "X"), "written through the other name");
        // A put stopped before its journal was removed never said it was done: it is undone.
        std::string save = cardFile(a, "SAVE");
        EXPECT_TRUE(save == binary(90000, 1) || (!left && save == binary(120000, 2))) << save.size();
        EXPECT_TRUE(checkPasses(a));
        EXPECT_FALSE(fileExists(cardJournalPath(a)));
    }
    EXPECT_GT(journalsLeft, 0);
}

// A journal the image no longer matches, because another program wrote the image since, is
// not put back over what that program wrote: it is renamed aside and the reader says so.
TEST(CardJournal, AJournalTheImageNoLongerMatchesIsKeptAsideNotPutBack) {
    ScratchDir dir;
    const std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    writeFile(dir / "first.bin", binary(5000, 3));
    writeFile(dir / "new.bin", binary(120000, 2));
    writeFile(dir / "x.txt", "the other program's");
    const std::string backup = readFile(image);
    ASSERT_EQ(card({"put", image, dir / "first.bin", "FIRST"}).status, 0);
    fs::create_directory(dir / "elsewhere");
    ASSERT_EQ(link(image.c_str(), (dir / "elsewhere/link.ps2").c_str()), 0);
    const std::string start = readFile(image);

    struct Case {
        const char* title;
        void (*change)(const std::string& dir, const std::string& image, const std::string& backup);
        const char* kept;  // a file the change put on the card ("" for none)
    };
    const Case cases[] = {
        {"a backup copied over it",
         [](const std::string&, const std::string& image, const std::string& backup) { writeFile(image, backup); }, ""},
        {"an emulator's own change written over it",
         [](const std::string& dir, const std::string& image, const std::string&) {
             // The emulator works on what it read (the half-written card) and writes it all back.
             writeFile(dir + "/emulator.ps2", readFile(image));
             ASSERT_EQ(card({"put", dir + "/emulator.ps2", dir + "/x.txt", "X"}).status, 0);
             writeFile(image, readFile(dir + "/emulator.ps2"));
         },
         "X"},
        {"a change through a name in another folder",
         [](const std::string& dir, const std::string&, const std::string&) {
             ASSERT_EQ(card({"put", dir + "/elsewhere/link.ps2", dir + "/x.txt", "X"}).status, 0);
         },
         "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(image, start);
        ASSERT_TRUE(stopPutWithJournal(image, dir / "new.bin", "SAVE"));
        const std::string journal = cardJournalPath(image);
        c.change(dir.path, image, backup);
        const std::string changed = readFile(image);
        RunResult list = card({"ls", image});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.err.find("gantrova: " + image + ": the journal of an interrupted change (" + journal +
                                ") does not match the image, which was written since by another program or "
                                "through another name; it was not put back, and is kept as " +
                                journal + ".unmatched-1\n"),
                  std::string::npos)
            << list.err;
        EXPECT_TRUE(readFile(image) == changed) << "the image is as the other program left it";
        EXPECT_FALSE(fileExists(journal));
        EXPECT_TRUE(fileExists(journal + ".unmatched-1"));
        if (*c.kept) {
            EXPECT_EQ(cardFile(image, c.kept), "the other program's");
        }
        // Read again: nothing more is said, nothing changes.
        RunResult again = card({"ls", image});
        EXPECT_EQ(again.err, "");
        fs::remove(journal + ".unmatched-1");
    }
}

// Something other than a journal where a journal goes (either name): readers say so and read
// the image as it is; writers refuse and write nothing; the thing stays as it was.
TEST(CardJournal, APathWhereTheJournalGoesThatIsNoFileStopsWritersNotReaders) {
    ScratchDir dir;
    const std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    writeFile(dir / "f.txt", "kept");
    ASSERT_EQ(card({"put", image, dir / "f.txt", "F"}).status, 0);
    const std::string before = readFile(image);
    struct Kind {
        const char* shown;
        void (*make)(const std::string& path);
        bool (*stays)(const std::string& path);
    };
    const Kind kinds[] = {
        {"a directory", [](const std::string& path) { fs::create_directory(path); },
         [](const std::string& path) { return fs::is_directory(fs::symlink_status(path)); }},
        {"a named pipe (FIFO)", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         [](const std::string& path) { return fs::is_fifo(fs::symlink_status(path)); }},
        {"a symbolic link", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
         [](const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }},
    };
    for (const std::string& journal : {cardJournalPath(image), image + "-journal"}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(journal + " is " + kind.shown);
            kind.make(journal);
            const std::string said = journal + ", where the image's journal goes, is " + kind.shown;
            for (const std::vector<std::string>& reader :
                 {std::vector<std::string>{"ls", image}, std::vector<std::string>{"get", image, "F", "-"},
                  std::vector<std::string>{"check", image}}) {
                SCOPED_TRACE(reader[0]);
                RunResult run = card(reader);
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_NE(run.err.find("gantrova: " + image + ": " + said +
                                       ", not a journal; it is left alone and the image is read as it is\n"),
                          std::string::npos)
                    << run.err;
            }
            EXPECT_EQ(cardFile(image, "F"), "kept");
            for (const std::vector<std::string>& writer :
                 {std::vector<std::string>{"put", image, dir / "f.txt", "G"},
                  std::vector<std::string>{"mkdir", image, "D"}, std::vector<std::string>{"rm", image, "F"}}) {
                SCOPED_TRACE(writer[0]);
                RunResult run = card(writer);
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err,
                          "gantrova: " + image + ": cannot open the image: " + said + "; nothing was written\n");
            }
            EXPECT_TRUE(readFile(image) == before);
            EXPECT_TRUE(kind.stays(journal));
            fs::remove(journal);
        }
    }
}

// A journal the previous version left ("IMAGE-journal", segments without the image's
// identity) is still put back, as that version would have.
TEST(CardJournal, APreviousVersionsJournalIsPutBack) {
    ScratchDir dir;
    const std::string image = dir / "card.ps2";
    ASSERT_EQ(card({"format", image}).status, 0);
    writeFile(dir / "old.bin", binary(30000, 1));
    writeFile(dir / "new.bin", binary(40000, 2));
    ASSERT_EQ(card({"put", image, dir / "old.bin", "SAVE"}).status, 0);
    const std::string old = readFile(image);
    ASSERT_EQ(card({"put", image, dir / "new.bin", "SAVE"}).status, 0);
    const std::string changed = readFile(image);
    // "GNTVJRN1", u64 size, u32 count, u32 block size, u32 index x count, the blocks, u64
    // FNV-1a of all that: the old bytes of every page the change wrote.
    const size_t stride = 528;
    std::vector<uint32_t> pages;
    for (size_t page = 0; page * stride < old.size(); ++page)
        if (old.compare(page * stride, stride, changed, page * stride, stride) != 0) pages.push_back(page);
    ASSERT_FALSE(pages.empty());
    auto le = [](uint64_t value, int bytes) {
        std::string out;
        for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (8 * k));
        return out;
    };
    std::string segment = "GNTVJRN1" + le(old.size(), 8) + le(pages.size(), 4) + le(stride, 4);
    for (uint32_t page : pages) segment += le(page, 4);
    for (uint32_t page : pages) segment += old.substr(page * stride, stride);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : segment) hash = (hash ^ c) * 1099511628211ull;
    writeFile(image + "-journal", segment + le(hash, 8));

    RunResult list = card({"ls", image});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_TRUE(readFile(image) == old);
    EXPECT_FALSE(fileExists(image + "-journal"));
    EXPECT_EQ(cardFile(image, "SAVE"), binary(30000, 1));
    EXPECT_TRUE(checkPasses(image));
}
