// gantrova menu on a disc folder that other programs use too: two edits at once both land,
// an edit stopped at any of its writes is cleaned up after by the next one, nothing is
// written or removed through a symbolic link that leads out of the disc, and named pipes
// put where a file is expected are skipped or refused instead of waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/gfx/gfx_host.h"
#include "support/test_support.h"
#include "tools/menu/folder_writes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

RunResult menu(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
    std::vector<std::string> all = {"menu"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runGantrova(all, options);
}

RunResult menuStoppedAt(int write, const std::vector<std::string>& arguments) {
    RunOptions options;
    options.testSeams = true;
    options.environment = {"GANTROVA_MENU_STOP_AT_WRITE=" + std::to_string(write)};
    return menu(arguments, options);
}

struct Item {
    std::string name, program, thumbnail;  // the files as paths inside the disc ("" for none)
};

// A disc path of the menu as the path of the file inside the disc folder.
std::string insideDisc(const std::string& devicePath) {
    if (devicePath == "-") return "";
    std::string path = devicePath.substr(std::string("cdrom0:\\").size());
    path.erase(path.rfind(';'));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The items as `menu ls` shows them (names without spaces).
std::vector<Item> items(const std::string& disc) {
    RunResult ls = menu({"--disc", disc, "ls"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    std::vector<Item> found;
    std::istringstream lines(ls.out);
    std::string number, name, program, thumbnail;
    while (lines >> number >> name >> program >> thumbnail)
        found.push_back({name, insideDisc(program), insideDisc(thumbnail)});
    return found;
}

std::vector<std::string> names(const std::vector<Item>& list) {
    std::vector<std::string> out;
    for (const Item& item : list) out.push_back(item.name);
    return out;
}

// Every file under the disc folder, as paths inside it, but the lock file.
std::vector<std::string> discFiles(const std::string& disc) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(disc))
        if (!entry.is_directory() && entry.path().filename() != kMenuLockName)
            files.push_back(fs::relative(entry.path(), disc).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Files under APPS/ and THUMBS/ that no item names, but those the test put there itself.
std::vector<std::string> orphans(const std::string& disc, const std::vector<std::string>& authorsOwn) {
    std::vector<Item> list = items(disc);
    std::vector<std::string> found;
    for (const std::string& file : discFiles(disc)) {
        if (file == "GANTROVA.XML" || std::find(authorsOwn.begin(), authorsOwn.end(), file) != authorsOwn.end())
            continue;
        bool named = std::any_of(list.begin(), list.end(),
                                 [&](const Item& item) { return item.program == file || item.thumbnail == file; });
        if (!named) found.push_back(file);
    }
    return found;
}

void writePicture(const std::string& path, uint32_t color) {
    std::vector<uint32_t> pixels(64 * 48, color);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(gfxWritePixelsPng(pixels.data(), 64, 48, path.c_str()));
}

// A program run without waiting for it, its standard error read as it comes.
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& settings = {}) {
        int errPipe[2];
        if (pipe(errPipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                                "XDG_CONFIG_HOME=/nonexistent/gantrova-test-config"};
        environment.insert(environment.end(), settings.begin(), settings.end());
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(*e);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())}, envp;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(errPipe[1]);
        errFd_ = errPipe[0];
    }
    ~Started() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (errFd_ >= 0) close(errFd_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Reads standard error until it holds `text` (true) or the program has closed it (false).
    // The minute is only a guard against a program that hangs.
    bool readUntil(const std::string& text) {
        while (err.find(text) == std::string::npos) {
            pollfd wait = {errFd_, POLLIN, 0};
            if (poll(&wait, 1, 60000) <= 0) return false;
            char buffer[4096];
            ssize_t got = read(errFd_, buffer, sizeof buffer);
            if (got <= 0) return false;
            err.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    // Whether the program stopped itself (else it has ended); it stays to be waited for.
    bool stoppedOrEnded() {
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT);
        return info.si_code == CLD_STOPPED;
    }
    void resume() { kill(pid_, SIGCONT); }
    // The exit status (128 + signal), once its standard error is read to the end.
    int finish() {
        while (readUntil(std::string(1, '\0'))) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string err;

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
};

// ---- Taking turns --------------------------------------------------------------------------

// A clock whose time passes only in the pauses of the wait; the lock's holder lets go after
// a given number of them (0: never).
class SteppedLockClock final : public LockWaitClock {
public:
    SteppedLockClock(int holderFd, int releaseAfter) : holderFd_(holderFd), releaseAfter_(releaseAfter) {}
    int64_t nowMs() override { return now; }
    void pause(int ms) override {
        now += ms;
        if (++pauses == releaseAfter_) flock(holderFd_, LOCK_UN);
    }
    int64_t now = 0;
    int pauses = 0;

private:
    int holderFd_;
    int releaseAfter_;
};

TEST(MenuDiscTest, TheLockWaitsForItsHolderOnItsClockAndGivesUpWithAClearError) {
    struct Case {
        bool held;
        int releaseAfter;
        bool taken;
        int64_t waitedMs;
    };
    for (const Case& c : std::vector<Case>{{false, 0, true, 0}, {true, 3, true, 150}, {true, 0, false, 60000}}) {
        SCOPED_TRACE(std::to_string(c.held) + " " + std::to_string(c.releaseAfter));
        ScratchDir dir;
        int holder = open((dir / kMenuLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(holder, 0);
        if (c.held) {
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        SteppedLockClock clock(holder, c.releaseAfter);
        std::string error;
        testing::internal::CaptureStderr();
        bool taken;
        {
            FolderLock lock;
            taken = lock.take(folder, dir.path, kMenuLockWaitMs, clock, error);
            // Held until the lock goes: nobody else takes it meanwhile.
            if (taken) {
                EXPECT_NE(flock(holder, LOCK_EX | LOCK_NB), 0);
            }
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, c.taken) << error;
        EXPECT_EQ(clock.now, c.waitedMs);
        EXPECT_EQ(said.empty(), !c.held) << said;
        if (c.held) {
            EXPECT_EQ(said, "gantrova: menu: " + dir.path +
                                ": another edit of this menu is under way; waiting for it to end (at most 60 s)\n");
        }
        if (!c.taken) {
            EXPECT_EQ(error, dir.path + ": another edit of this menu still holds " + dir.path + "/" + kMenuLockName +
                                 " after 60 s; nothing was changed (try again once it has ended)");
        }
        // Let go with the lock's end.
        EXPECT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        close(folder);
        close(holder);
    }
}

// An edit held at each of its writes in turn while a second one starts: the second waits and
// says so, and both items are on the menu once both have ended.
TEST(MenuDiscTest, AnEditHeldAtAnyOfItsWritesMakesTheNextWaitAndBothLand) {
    ScratchDir dir;
    writeFile(dir / "first.sh", "#!/bin/sh\n");
    writeFile(dir / "second.sh", "#!/bin/sh\n");
    writePicture(dir / "first.png", 0x3060C0);
    int heldAt = 1;
    for (;; ++heldAt) {
        SCOPED_TRACE("held at write " + std::to_string(heldAt));
        std::string disc = dir / ("disc" + std::to_string(heldAt));
        Started first(GANTROVA_TESTING_EXE,
                      {"menu", "--disc", disc, "add", dir / "first.sh", "--name", "First", "--picture",
                       dir / "first.png"},
                      {"GANTROVA_MENU_STOP_AT_WRITE=" + std::to_string(heldAt) + ":stop"});
        if (!first.stoppedOrEnded()) {
            ASSERT_EQ(first.finish(), 0) << first.err;
            break;
        }
        Started second(GANTROVA_EXE, {"menu", "--disc", disc, "add", dir / "second.sh", "--name", "Second"});
        EXPECT_TRUE(second.readUntil("waiting for it to end")) << second.err;
        first.resume();
        EXPECT_EQ(first.finish(), 0) << first.err;
        EXPECT_EQ(second.finish(), 0) << second.err;
        EXPECT_NE(first.err.find("added item 1, \"First\""), std::string::npos) << first.err;
        EXPECT_NE(second.err.find("added item 2, \"Second\""), std::string::npos) << second.err;
        EXPECT_EQ(names(items(disc)), (std::vector<std::string>{"First", "Second"}));
        EXPECT_EQ(orphans(disc, {}), std::vector<std::string>{});
    }
    EXPECT_GT(heldAt, 5) << "the edit was held at too few writes to show anything";
}

// Rounds of two edits started at once, each adding an item: every item an edit said it
// added is on the menu, as that number, and no program is left that no item names.
TEST(MenuDiscTest, TwoEditsAtOnceBothLandRoundAfterRound) {
    ScratchDir dir;
    std::string disc = dir / "disc";
    constexpr int kRounds = 6;
    std::map<int, std::string> said;  // number -> name, as each edit reported it
    for (int round = 0; round < kRounds; ++round) {
        std::vector<RunResult> runs(2);
        std::vector<std::thread> editors;
        for (int editor = 0; editor < 2; ++editor) {
            std::string name = "R" + std::to_string(round) + "E" + std::to_string(editor);
            writeFile(dir / (name + ".sh"), "#!/bin/sh\n");
            editors.emplace_back([&, name, editor] {
                runs[static_cast<size_t>(editor)] = menu({"--disc", disc, "add", dir / (name + ".sh"), "--name", name});
            });
        }
        for (std::thread& editor : editors) editor.join();
        for (const RunResult& run : runs) {
            ASSERT_EQ(run.status, 0) << run.err;
            size_t at = run.err.find("added item ");
            ASSERT_NE(at, std::string::npos) << run.err;
            int number = std::stoi(run.err.substr(at + 11));
            size_t quote = run.err.find('"', at);
            EXPECT_TRUE(
                said.emplace(number, run.err.substr(quote + 1, run.err.find('"', quote + 1) - quote - 1)).second)
                << "two edits said they added item " << number;
        }
    }
    std::vector<Item> list = items(disc);
    ASSERT_EQ(list.size(), 2u * kRounds);
    for (const auto& [number, name] : said) EXPECT_EQ(list[static_cast<size_t>(number - 1)].name, name);
    EXPECT_EQ(orphans(disc, {}), std::vector<std::string>{});
}

// ---- Edits stopped half-way ------------------------------------------------------------------

// Each command is killed at each of its writes in turn; the next edit then leaves the menu
// old or new, with every file it had under a temporary name or brought and no item names
// gone, and the author's own files (one named like a temporary) kept.
TEST(MenuDiscTest, AnEditKilledAtAnyOfItsWritesIsCleanedUpAfterByTheNext) {
    ScratchDir dir;
    std::string games = dir / "games";
    // Programs differ in their bytes: scan knows a program already on the menu by them.
    writeFile(games + "/alpha.sh", "#!/bin/sh\necho alpha\n");
    writeFile(games + "/beta.sh", "#!/bin/sh\necho beta\n");
    writeFile(games + "/beta.txt", "Beta\nA line.\n");
    writePicture(games + "/alpha.png", 0x2040A0);
    writePicture(dir / "new.png", 0x10F010);
    writeFile(dir / "next.sh", "#!/bin/sh\n");
    // The disc every case starts from: two items with thumbnails and the author's own files.
    std::string start = dir / "start";
    for (const char* name : {"One", "Two"}) {
        writePicture(dir / (std::string(name) + ".png"), 0x808080);
        writeFile(dir / (std::string(name) + ".sh"), "#!/bin/sh\necho " + std::string(name) + "\n");
        ASSERT_EQ(menu({"--disc", start, "add", dir / (std::string(name) + ".sh"), "--name", name, "--picture",
                        dir / (std::string(name) + ".png")})
                      .status,
                  0);
    }
    const std::vector<std::string> authorsOwn = {"APPS/NOTES.TXT", "APPS/.gantrova-menu-MINE01", "THUMBS/.keep"};
    for (const std::string& file : authorsOwn) writeFile(start + "/" + file, "the author's\n");

    struct Case {
        std::vector<std::string> command;
        std::vector<std::string> after;  // the items once it has run
    };
    std::vector<Case> cases = {
        {{"add", dir / "One.sh", "--name", "Three", "--picture", dir / "new.png"}, {"One", "Two", "Three"}},
        {{"rm", "1"}, {"Two"}},
        {{"edit", "2", "--picture", dir / "new.png"}, {"One", "Two"}},
        {{"move", "2", "1"}, {"Two", "One"}},
        {{"scan", games}, {"One", "Two", "Alpha", "Beta"}},
    };
    for (const Case& c : cases) {
        int killedAt = 1;
        for (;; ++killedAt) {
            SCOPED_TRACE(c.command[0] + " killed at write " + std::to_string(killedAt));
            std::string disc = dir / "disc";
            fs::remove_all(disc);
            fs::copy(start, disc, fs::copy_options::recursive);
            std::vector<std::string> arguments = {"--disc", disc};
            arguments.insert(arguments.end(), c.command.begin(), c.command.end());
            RunResult killed = menuStoppedAt(killedAt, arguments);
            if (killed.status == 0) break;
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            std::vector<std::string> before = names(items(disc));
            EXPECT_TRUE(before == std::vector<std::string>({"One", "Two"}) || before == c.after)
                << testing::PrintToString(before);

            RunResult next = menu({"--disc", disc, "add", dir / "next.sh", "--name", "Next"});
            ASSERT_EQ(next.status, 0) << next.err;
            std::vector<std::string> expected = before;
            expected.push_back("Next");
            EXPECT_EQ(names(items(disc)), expected);
            EXPECT_EQ(orphans(disc, authorsOwn), std::vector<std::string>{});
            for (const std::string& file : authorsOwn) EXPECT_EQ(readFile(disc + "/" + file), "the author's\n");
            EXPECT_FALSE(fileExists(disc + "/" + kMenuEditRecordName));
        }
        EXPECT_GT(killedAt, 3) << c.command[0] << ": killed at too few writes to show anything";
        EXPECT_EQ(names(items(dir / "disc")), c.after);
    }
}

// ---- Links that lead out -----------------------------------------------------------------

TEST(MenuDiscTest, NothingIsWrittenOrRemovedThroughALinkThatLeadsOut) {
    ScratchDir dir;
    writeFile(dir / "victim.sh", "#!/bin/sh\n");
    writeFile(dir / "other.sh", "#!/bin/sh\n");
    writePicture(dir / "pic.png", 0x405060);
    writeFile(dir / "games/game.sh", "#!/bin/sh\n");
    std::string start = dir / "start";
    ASSERT_EQ(menu({"--disc", start, "add", dir / "victim.sh", "--picture", dir / "pic.png"}).status, 0);
    ASSERT_EQ(menu({"--disc", start, "add", dir / "other.sh"}).status, 0);

    struct Case {
        std::string linked;  // what becomes a link to the same thing under elsewhere/
        std::vector<std::string> command;
    };
    std::vector<Case> cases = {
        {"APPS", {"rm", "1"}},
        {"APPS/VICTIM.SH", {"rm", "1"}},
        {"THUMBS", {"rm", "1"}},
        {"APPS", {"add", dir / "other.sh"}},
        {"THUMBS", {"edit", "2", "--picture", dir / "pic.png"}},
        {"APPS", {"scan", dir / "games"}},
        {"GANTROVA.XML", {"move", "2", "1"}},
        {"GANTROVA.XML", {"edit", "1", "--name", "Renamed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked + ": " + c.command[0]);
        std::string disc = dir / "disc", elsewhere = dir / "elsewhere";
        fs::remove_all(disc);
        fs::remove_all(elsewhere);
        fs::copy(start, disc, fs::copy_options::recursive);
        fs::create_directories(fs::path(elsewhere + "/" + c.linked).parent_path());
        fs::rename(disc + "/" + c.linked, elsewhere + "/" + c.linked);
        fs::create_symlink(elsewhere + "/" + c.linked, disc + "/" + c.linked);
        std::vector<std::string> filesBefore = discFiles(elsewhere);
        std::string menuBefore = readFile(disc + "/GANTROVA.XML");

        std::vector<std::string> arguments = {"--disc", disc};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        RunResult run = menu(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
        if (c.linked != "GANTROVA.XML") {
            EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
        }
        EXPECT_EQ(discFiles(elsewhere), filesBefore);
        EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), menuBefore);
        EXPECT_TRUE(fs::is_symlink(disc + "/" + c.linked));
    }
}

// ---- Named pipes -----------------------------------------------------------------------------

TEST(MenuDiscTest, NamedPipesWhereFilesAreExpectedAreSkippedOrRefusedNotWaitedFor) {
    ScratchDir dir;
    std::string games = dir / "games";
    // Programs differ in their bytes: scan knows a program already on the menu by them.
    writeFile(games + "/alpha.sh", "#!/bin/sh\necho alpha\n");
    writeFile(games + "/beta.sh", "#!/bin/sh\necho beta\n");
    writeFile(dir / "run.sh", "#!/bin/sh\n");
    for (const std::string& pipe : {games + "/alpha.txt", games + "/beta.png", games + "/gamma.sh", dir / "pipe"})
        ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0) << pipe;
    std::string disc = dir / "disc";

    // A scan skips each pipe, says so, and makes its items without them.
    RunResult scan = menu({"--disc", disc, "scan", games});
    ASSERT_EQ(scan.status, 0) << scan.err;
    for (const std::string& skipped :
         {games + "/alpha.txt: a named pipe (FIFO), not a regular file",
          games + "/beta.png: a named pipe (FIFO), not a regular file", games + "/gamma.sh: not a program"})
        EXPECT_NE(scan.err.find("skipped " + skipped), std::string::npos) << scan.err;
    EXPECT_EQ(names(items(disc)), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(discFiles(disc), (std::vector<std::string>{"APPS/ALPHA.SH", "APPS/BETA.SH", "GANTROVA.XML"}));

    // A pipe as a program, a picture, the menu file, a thumbnail: refused or reported.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    std::string pipe = dir / "pipe";
    std::vector<Case> cases = {
        {{"menu", "--disc", disc, "add", pipe}, 1, "not a program the menu can start: not a regular file"},
        {{"menu", "--disc", disc, "add", dir / "run.sh", "--picture", pipe}, 1, "nothing was changed"},
        {{"menu", "--disc", disc, "edit", "1", "--picture", pipe}, 1, "nothing was changed"},
        {{"thumb", pipe, dir / "out.jpg"}, 1, pipe},
    };
    std::string menuBefore = readFile(disc + "/GANTROVA.XML");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        RunResult run = runGantrova(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), menuBefore);

    // check reads a disc whose program, thumbnail and then menu file are pipes without waiting.
    std::string pipes = dir / "pipes";
    writeFile(pipes + "/GANTROVA.XML",
              "<gantrova>\r\n<item>\r\n<name>\r\nA\r\n<path>\r\ncdrom0:\\APPS\\A.SH;1\r\n<description>\r\n"
              "</description>\r\n<image>\r\ncdrom0:\\THUMBS\\A.JPG;1\r\n</item>\r\n</gantrova>\r\n");
    for (const char* file : {"/APPS", "/THUMBS"}) fs::create_directories(pipes + file);
    for (const char* file : {"/APPS/A.SH", "/THUMBS/A.JPG"}) ASSERT_EQ(mkfifo((pipes + file).c_str(), 0666), 0);
    fs::create_directories(dir / "card");
    RunResult check = runGantrova({"check", "--disc", pipes, "--card", dir / "card"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find(pipes + "/APPS/A.SH is a named pipe (FIFO)"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find(pipes + "/THUMBS/A.JPG is a named pipe (FIFO)"), std::string::npos) << check.err;
    fs::remove(pipes + "/GANTROVA.XML");
    ASSERT_EQ(mkfifo((pipes + "/GANTROVA.XML").c_str(), 0666), 0);
    check = runGantrova({"check", "--disc", pipes, "--card", dir / "card"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find("no menu file"), std::string::npos) << check.err;
}

}  // namespace
