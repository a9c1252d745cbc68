// The file client over host directories: line reading, device paths, confinement
// to the device roots, card writes that replace a file whole, and the disc/card clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        freshRun();
        runOptions().discPath = disc.path;
        runOptions().cardPath = card.path;
    }
    void TearDown() override { freshRun(); }
    ScratchDir disc, card;

    std::string readWhole(const char* path) {
        int fd = fioOpen(path, kFioReadOnly);
        if (fd <= 0) return "<missing>";
        int size = fioLseek(fd, 0, kFioSeekEnd);
        fioLseek(fd, 0, kFioSeekSet);
        std::string bytes(static_cast<size_t>(size), '\0');
        EXPECT_EQ(fioRead(fd, bytes.data(), size), size);
        fioClose(fd);
        return bytes;
    }
    int writeWhole(const char* path, const std::string& bytes) {
        int fd = fioOpen(path, kFioWriteCreate);
        if (fd <= 0) return fd;
        fioWrite(fd, bytes.data(), static_cast<int>(bytes.size()));
        return fioClose(fd);
    }
};

struct GetsCase {
    const char* name;
    std::string content;
    int size;
    int expectedResult;
    int expectedPosition;        // file position after the call
    std::string expectedBuffer;  // the buffer's first bytes after the call
};

TEST_F(FileIo, GetsFollowsTheLineReadingRules) {
    const std::string line254(254, 'a');
    const std::string line255(255, 'b');
    const GetsCase cases[] = {
        {"line feed", "ab\ncd\n", 256, 2, 3, std::string("ab\0", 3)},
        {"CR LF", "ab\r\ncd\r\n", 256, 3, 4, std::string("ab\r\0", 4)},
        {"empty line", "\nx\n", 256, 0, 1, std::string("\0", 1)},
        {"NUL stops on it", std::string("ab\0cd\n", 6), 256, 2, 2, std::string("ab\0", 3)},
        {"NUL first", std::string("\0cd\n", 4), 256, 0, 0, std::string("\0", 1)},
        {"no terminator", "abc", 256, 2, 3, "abcZ"},
        {"last byte is the line feed", "abc\n", 256, 3, 4, "abc\nZ"},
        {"254 characters and LF", line254 + "\nnext", 256, 254, 255, line254 + std::string("\0", 1)},
        {"255 characters and LF", line255 + "\nnext", 256, 255, 256, line255 + "\n"},
        {"end of file", "", 256, 0, 0, "ZZZZ"},
        {"size one", "ab\n", 1, 0, 1, "aZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(disc / "LINES.TXT", c.content);
        int fd = fioOpen("cdrom0:\\LINES.TXT;1", kFioReadOnly);
        ASSERT_GT(fd, 0);
        char buffer[300];
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(fioGets(fd, buffer, c.size), c.expectedResult);
        EXPECT_EQ(fioLseek(fd, 0, kFioSeekCur), c.expectedPosition);
        EXPECT_EQ(std::string(buffer, c.expectedBuffer.size()), c.expectedBuffer);
        fioClose(fd);
    }
}

TEST_F(FileIo, GetsReadsALineFileToItsEnd) {
    writeFile(disc / "LIST.TXT", "one\r\ntwo\r\n");
    int fd = fioOpen("cdrom0:\\LIST.TXT;1", kFioReadOnly);
    char buffer[256];
    EXPECT_EQ(fioGets(fd, buffer, 256), 4);
    EXPECT_STREQ(buffer, "one\r");
    // The last line's LF is the last byte read: fioGets does not look at it.
    EXPECT_EQ(fioGets(fd, buffer, 256), 4);
    EXPECT_EQ(std::string(buffer, 5), "two\r\n");
    strcpy(buffer, "kept");
    EXPECT_EQ(fioGets(fd, buffer, 256), 0);
    EXPECT_STREQ(buffer, "kept");
    fioClose(fd);
}

TEST_F(FileIo, DevicePathFormsReachTheSameFiles) {
    writeFile(disc / "GANTROVA.XML", "disc menu");
    writeFile(disc / "Apps/Tool.elf", "tool");
    writeFile(card / "GANTROVA/GANTROVA.XML", "card menu");
    writeFile(card / "GANTROVA/icon.sys", "icon");
    const std::pair<const char*, const char*> found[] = {
        {"cdrom0:\\GANTROVA.XML;1", "disc menu"},    {"cdrom0:\\gantrova.xml", "disc menu"},
        {"cdrom0:/GANTROVA.XML", "disc menu"},       {"cdrom0:GANTROVA.XML;1", "disc menu"},
        {"cdrom0:\\APPS\\TOOL.ELF;1", "tool"},       {"cdrom0:/apps/tool.ELF", "tool"},
        {"mc0:/GANTROVA/GANTROVA.XML", "card menu"}, {"mc0:GANTROVA/icon.sys", "icon"},
        {"mc0:\\GANTROVA\\icon.sys", "icon"},        {"mc0:/GANTROVA/./../GANTROVA/icon.sys", "icon"},
    };
    for (const auto& [path, content] : found) {
        SCOPED_TRACE(path);
        EXPECT_EQ(readWhole(path), content);
    }
    // Card names keep their case; unknown devices and directories are not files.
    for (const char* path : {"mc0:/gantrova/GANTROVA.XML", "mc0:GANTROVA/ICON.SYS", "host:GANTROVA.XML",
                             "cdrom0:\\APPS", "cdrom0:\\MISSING.XML;1", "mc0:", "cdrom0:"}) {
        SCOPED_TRACE(path);
        EXPECT_LT(fioOpen(path, kFioReadOnly), 0);
    }
}

TEST_F(FileIo, PathsNeverLeaveTheirDeviceRoot) {
    ScratchDir outside;
    writeFile(outside / "secret.txt", "secret");
    writeFile(disc / "INSIDE.TXT", "inside");
    std::string secret = outside / "secret.txt";
    // Links out of both roots, to a file and to a directory.
    ASSERT_EQ(symlink(secret.c_str(), (disc / "LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), (disc / "OUT").c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), (card / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), (card / "out").c_str()), 0);
    std::string climb = "../" + fs::path(outside.path).filename().string() + "/secret.txt";
    const std::string refused[] = {
        "cdrom0:\\..\\" + climb,
        "cdrom0:/" + climb,
        "cdrom0:\\APPS\\..\\..\\" + climb,
        "mc0:/" + climb,
        "mc0:" + climb,
        secret,
        "cdrom0:\\LINK.TXT;1",
        "cdrom0:\\OUT\\SECRET.TXT;1",
        "mc0:/link.txt",
        "mc0:/out/secret.txt",
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_LT(fioOpen(path.c_str(), kFioReadOnly), 0);
        char host[4096];
        EXPECT_FALSE(fioHostPath(path.c_str(), host, sizeof host));
    }
    // Nothing is written or made through a link or above the root.
    EXPECT_LT(fioOpen("mc0:/out/new.txt", kFioWriteCreate), 0);
    EXPECT_LT(fioOpen("mc0:/link.txt", kFioWriteCreate), 0);
    EXPECT_LT(fioOpen(("mc0:/" + climb).c_str(), kFioWriteCreate), 0);
    EXPECT_LT(fioMkdir("mc0:/out/made"), 0);
    EXPECT_LT(fioMkdir("mc0:/../made"), 0);
    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_FALSE(fs::exists(fs::path(card.path).parent_path() / "made"));

    // A path inside the root resolves to its host file.
    char host[4096];
    ASSERT_TRUE(fioHostPath("cdrom0:\\inside.txt;1", host, sizeof host));
    EXPECT_EQ(fs::canonical(host), fs::canonical(disc / "INSIDE.TXT"));
    EXPECT_FALSE(fioHostPath("cdrom0:\\inside.txt;1", host, 8));  // does not fit
}

TEST_F(FileIo, NoDiscMeansEveryDiscOpenFails) {
    runOptions().discPath.clear();
    EXPECT_LT(fioOpen("cdrom0:\\GANTROVA.XML;1", kFioReadOnly), 0);
    EXPECT_EQ(cdInit(1), 1);  // no disc check: the client starts without a disc
    EXPECT_EQ(cdSync(1), 0);
    cdStop();
}

TEST_F(FileIo, TheDefaultCardLivesUnderTheDataHome) {
    ScratchDir dataHome;
    const char* saved = getenv("XDG_DATA_HOME");
    std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", dataHome.path.c_str(), 1);
    runOptions().cardPath.clear();
    EXPECT_EQ(mcInit(0), 0);
    EXPECT_TRUE(fs::is_directory(dataHome / "gantrova/mc0"));
    EXPECT_EQ(std::string(fioCardRoot()), dataHome / "gantrova/mc0");
    EXPECT_EQ(fioMkdir("mc0:GANTROVA"), 0);
    EXPECT_TRUE(fs::is_directory(dataHome / "gantrova/mc0/GANTROVA"));
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(FileIo, ClientCallsAnswerAsOnTheConsole) {
    int result = 1;
    EXPECT_EQ(fioSync(0, &result), kFioSyncBlockingAnswer);
    EXPECT_EQ(fioInit(), 0);
    fioExit();
    writeFile(disc / "A.BIN", "0123456789");
    int fd = fioOpen("cdrom0:\\A.BIN;1", kFioReadOnly);  // the client comes back by itself
    EXPECT_GT(fd, 0);
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekEnd), 10);
    EXPECT_EQ(fioLseek(fd, 4, kFioSeekSet), 4);
    EXPECT_EQ(fioLseek(fd, 2, kFioSeekCur), 6);
    char bytes[8] = {};
    EXPECT_EQ(fioRead(fd, bytes, 8), 4);
    EXPECT_STREQ(bytes, "6789");
    EXPECT_EQ(fioClose(fd), 0);
    EXPECT_LT(fioRead(fd, bytes, 1), 0);                         // closed
    EXPECT_LT(fioOpen("cdrom0:\\A.BIN;1", kFioWriteCreate), 0);  // the disc is read-only
}

TEST_F(FileIo, MkdirMakesACardDirectoryOnce) {
    EXPECT_EQ(fioMkdir("mc0:GANTROVA"), 0);
    EXPECT_TRUE(fs::is_directory(card / "GANTROVA"));
    EXPECT_LT(fioMkdir("mc0:GANTROVA"), 0);
    EXPECT_LT(fioMkdir("mc0:/MISSING/SUB"), 0);
    EXPECT_LT(fioMkdir("cdrom0:\\NEW"), 0);
}

TEST_F(FileIo, CardWritesReplaceTheFileWhole) {
    fs::create_directories(card / "GANTROVA");
    // New file.
    EXPECT_EQ(writeWhole("mc0:/GANTROVA/NEW.BIN", "fresh"), 0);
    EXPECT_EQ(readFile(card / "GANTROVA/NEW.BIN"), "fresh");
    // A shorter copy over a longer file leaves no old tail.
    writeFile(card / "GANTROVA/OLD.BIN", "a much longer old content");
    EXPECT_EQ(writeWhole("mc0:/GANTROVA/OLD.BIN", "short"), 0);
    EXPECT_EQ(readFile(card / "GANTROVA/OLD.BIN"), "short");
    // Until the close the old file stands as it was, and the partial copy is no card file.
    int fd = fioOpen("mc0:GANTROVA/OLD.BIN", kFioWriteCreate);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(fioWrite(fd, "replacement", 11), 11);
    EXPECT_EQ(readFile(card / "GANTROVA/OLD.BIN"), "short");
    std::string partial;
    for (const auto& entry : fs::directory_iterator(card / "GANTROVA"))
        if (entry.path().filename() != "NEW.BIN" && entry.path().filename() != "OLD.BIN")
            partial = entry.path().filename().string();
    ASSERT_FALSE(partial.empty());
    EXPECT_LT(fioOpen(("mc0:GANTROVA/" + partial).c_str(), kFioReadOnly), 0);
    EXPECT_EQ(fioClose(fd), 0);
    EXPECT_EQ(readFile(card / "GANTROVA/OLD.BIN"), "replacement");
    // A destination in a missing directory cannot be opened; nothing is made.
    EXPECT_LT(fioOpen("mc0:/NOPE/FILE.BIN", kFioWriteCreate), 0);
    EXPECT_FALSE(fs::exists(card / "NOPE"));
}

TEST_F(FileIo, AnInterruptedWriteLeavesTheOldFileAndNoVisibleLeftover) {
    fs::create_directories(card / "GANTROVA");
    writeFile(card / "GANTROVA/GAME.ELF", "old game");
    int fd = fioOpen("mc0:/GANTROVA/GAME.ELF", kFioWriteCreate);
    ASSERT_GT(fd, 0);
    fioWrite(fd, "half", 4);
    freshRun();  // the run ends without the close
    runOptions().discPath = disc.path;
    runOptions().cardPath = card.path;
    EXPECT_EQ(readFile(card / "GANTROVA/GAME.ELF"), "old game");

    // A leftover of a killed run is cleared at the next write into its directory.
    writeFile(card / "GANTROVA/.gantrova-partial-deadbeef", "half");
    EXPECT_LT(fioOpen("mc0:/GANTROVA/.gantrova-partial-deadbeef", kFioReadOnly), 0);
    EXPECT_EQ(writeWhole("mc0:/GANTROVA/OTHER.BIN", "x"), 0);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(card / "GANTROVA")) ++entries;
    EXPECT_EQ(entries, 2);  // GAME.ELF and OTHER.BIN
}

TEST_F(FileIo, DescriptorsArePositiveAndReused) {
    writeFile(disc / "A.BIN", "a");
    int first = fioOpen("cdrom0:\\A.BIN;1", kFioReadOnly);
    int second = fioOpen("cdrom0:\\A.BIN;1", kFioReadOnly);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    fioClose(first);
    EXPECT_EQ(fioOpen("cdrom0:\\A.BIN;1", kFioReadOnly), first);
}

TEST_F(FileIo, ADiscImageServesItsFilesByName) {
    ScratchDir tree, image;
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    writeFile(tree / "GANTROVA.XML", "one\r\ntwo\r\n");
    writeFile(tree / "DATA/LEVEL.DAT", big);
    std::string iso = image / "disc.iso";
    RunResult made = runProgram("/usr/bin/genisoimage", {"-quiet", "-o", iso, tree.path});
    if (made.status != 0) GTEST_SKIP() << "genisoimage is not available";
    runOptions().discPath = iso;

    EXPECT_EQ(readWhole("cdrom0:\\DATA\\LEVEL.DAT;1"), big);
    EXPECT_EQ(readWhole("cdrom0:/data/level.dat"), big);
    EXPECT_LT(fioOpen("cdrom0:\\DATA", kFioReadOnly), 0);
    EXPECT_LT(fioOpen("cdrom0:\\NONE.XML;1", kFioReadOnly), 0);
    EXPECT_LT(fioOpen("cdrom0:\\GANTROVA.XML;1", kFioWriteCreate), 0);

    int fd = fioOpen("cdrom0:\\GANTROVA.XML;1", kFioReadOnly);
    ASSERT_GT(fd, 0);
    char line[256];
    EXPECT_EQ(fioGets(fd, line, 256), 4);
    EXPECT_STREQ(line, "one\r");
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekCur), 5);
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekEnd), 10);
    EXPECT_EQ(fioRead(fd, line, 10), 0);  // nothing past the file's end, though the block goes on
    fioClose(fd);

    char host[4096];
    ASSERT_TRUE(fioHostPath("cdrom0:\\DATA\\LEVEL.DAT;1", host, sizeof host));
    EXPECT_EQ(readFile(host), big);

    // A damaged image is no disc.
    writeFile(iso, std::string(40000, 'x'));
    EXPECT_LT(fioOpen("cdrom0:\\GANTROVA.XML;1", kFioReadOnly), 0);
}

// ---- The whole program ----------------------------------------------------------------

// Every hidden entry (a temporary's name starts with a dot) under a directory, recursively.
std::vector<std::string> hiddenEntries(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
        if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().string());
    return found;
}

std::string withoutDiagnostics(const std::string& err) {
    std::string kept, line;
    std::istringstream lines(err);
    while (std::getline(lines, line))
        if (line.rfind("gantrova: ", 0) != 0) kept += line + "\n";
    return kept;
}

const std::string kCardMenu =
    "<gantrova>\r\n<item>\r\n<name>\r\nFrom the card\r\n<path>\r\nmc0:/GANTROVA/A.ELF\r\n</item>\r\n</gantrova>\r\n";
const std::string kDiscMenu =
    "<gantrova>\r\n<item>\r\n<name>\r\nPictured\r\n<path>\r\ncdrom0:\\A.ELF;1\r\n<image>\r\n"
    "cdrom0:\\THUMB.JPG;1\r\n</item>\r\n</gantrova>\r\n";

// A pipe (or any file that is not a regular one) where a file is read fails like a missing
// file: the run shows and logs exactly what it shows without that file, instead of blocking
// in open for ever. A pipe given as the disc itself is no disc: a usage error, found without
// opening it. The harness's time limit turns a hang into a failure.
TEST(FileIoRun, APipeInAFilesPlaceReadsLikeAMissingFile) {
    const std::string installList = "cdrom0:\\A.ELF;1 mc0:/GANTROVA/A.ELF\r\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // under the scratch directory
        std::string pipe;                                        // made a pipe, or left missing
        std::string discArgument;
        bool menuShown;        // so the screenshot shows the menu
        bool refused = false;  // the pipe is a usage error instead
    } cases[] = {
        {"the disc's menu file (the card's is read instead)",
         {{"card/GANTROVA/GANTROVA.XML", kCardMenu}},
         "disc/GANTROVA.XML",
         "disc",
         true},
        {"the card's menu file", {}, "card/GANTROVA/GANTROVA.XML", "disc", true},
        {"a thumbnail", {{"disc/GANTROVA.XML", kDiscMenu}}, "disc/THUMB.JPG", "disc", true},
        {"the card's icon description, read before an installation",
         {{"disc/GANTROVA.XML", kDiscMenu},
          {"disc/A.ELF", "program"},
          {"disc/INSTALL.CNF", installList},
          {"card/GANTROVA/KEEP.BIN", "kept"}},
         "card/GANTROVA/icon.sys",
         "disc",
         false},
        {"the disc itself", {{"card/GANTROVA/GANTROVA.XML", kCardMenu}}, "pipe-disc", "pipe-disc", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult runs[2];
        std::string screens[2];
        for (int withPipe = 0; withPipe < 2; ++withPipe) {
            ScratchDir dir;
            fs::create_directories(dir / "disc");
            fs::create_directories(dir / "card/GANTROVA");
            for (const auto& [path, bytes] : c.files) writeFile(dir / path, bytes);
            if (withPipe) {
                ASSERT_EQ(mkfifo((dir / c.pipe).c_str(), 0644), 0);
            }
            runs[withPipe] = runGantrova({"--headless", "--language", "en", "--disc", dir / c.discArgument, "--card",
                                          dir / "card", "--until", "4000", "--screenshot", dir / "end.png"},
                                         60);
            screens[withPipe] = readFile(dir / "end.png");
            if (withPipe && c.refused) {
                EXPECT_EQ(runs[1].status, 2);
                EXPECT_EQ(runs[1].err.rfind("gantrova: --disc " + (dir / c.pipe) + ": neither a directory nor an ISO",
                                            0),
                          0u)
                    << runs[1].err;
                EXPECT_EQ(runs[1].out, "");
            }
        }
        if (c.refused) continue;
        EXPECT_TRUE(!c.menuShown || !screens[0].empty());
        EXPECT_EQ(runs[1].status, runs[0].status) << runs[1].err;
        EXPECT_EQ(runs[1].out, runs[0].out);
        // The serial log; the host's own diagnostics may name what was found in the file's place.
        EXPECT_EQ(withoutDiagnostics(runs[1].err), withoutDiagnostics(runs[0].err));
        EXPECT_TRUE(screens[1] == screens[0]);
    }
}

// A disc that installs a file taking several virtual seconds to write; the run is ended at
// moments before, during and after the copy.
TEST(FileIoRun, ARunEndingMidWriteLeavesNoTemporaryOnTheCard) {
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 4096);
    int endedMidCopy = 0;
    for (int untilMs : {1500, 2000, 2500, 3000, 3500, 4500, 9000}) {
        SCOPED_TRACE("--until " + std::to_string(untilMs));
        ScratchDir dir;
        writeFile(dir / "disc/GANTROVA.XML", kCardMenu);
        writeFile(dir / "disc/BIG.BIN", big);
        writeFile(dir / "disc/INSTALL.CNF", "cdrom0:\\BIG.BIN;1 mc0:/GANTROVA/BIG.BIN\r\n");
        RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", dir / "card", "--until",
                                     std::to_string(untilMs)},
                                    60);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(hiddenEntries(dir / "card"), std::vector<std::string>{});
        // The file is there complete, or not at all.
        std::string copied = readFile(dir / "card/GANTROVA/BIG.BIN");
        EXPECT_TRUE(copied.empty() || copied == big) << copied.size();
        endedMidCopy += copied.empty() && fs::exists(dir / "card/GANTROVA");
    }
    EXPECT_GT(endedMidCopy, 0);  // the fixture does end a run while the file is being written
}

// Temporaries of earlier runs go when the card is first used, even where nothing is written;
// one that a live writer holds (here, this test) stays.
TEST(FileIoRun, TemporariesOfEarlierRunsGoAtTheCardsFirstUse) {
    ScratchDir dir;
    writeFile(dir / "disc/GANTROVA.XML", kCardMenu);
    const std::vector<std::string> stale = {"card/.gantrova-partial-0badf00d",
                                            "card/GANTROVA/.gantrova-partial-deadbeef",
                                            "card/SAVE/DEEP/.gantrova-partial-00000001"};
    for (const auto& path : stale) writeFile(dir / path, "half a file");
    writeFile(dir / "card/GANTROVA/.gantrova-partial-12345678", "being written");
    int held = open((dir / "card/GANTROVA/.gantrova-partial-12345678").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    writeFile(dir / "card/GANTROVA/KEEP.BIN", "kept");

    RunResult run = runGantrova({"--headless", "--disc", dir / "disc", "--card", dir / "card", "--until", "2000"}, 60);
    close(held);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(hiddenEntries(dir / "card"), std::vector<std::string>{dir / "card/GANTROVA/.gantrova-partial-12345678"});
    EXPECT_EQ(readFile(dir / "card/GANTROVA/KEEP.BIN"), "kept");
}
