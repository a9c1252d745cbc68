// A long headless run under a random (seeded) controller script: moves, page
// turns, the about screen, boot modes, volume, mute and unplugging. Memory and
// open descriptors must stay flat and the log must hold nothing but the
// start-up lines. Ten virtual minutes by default; GANTROVA_SOAK_MINUTES=60 for
// an hour.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

struct Sample {
    long rssKb;
    int descriptors;
};

long residentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int openDescriptors(int pid) {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
}

// A script of random presses, each held 100 ms, some 0.3 to 2 s apart; the
// controller is unplugged now and then for a moment. Never CROSS (a launch) or
// SQUARE (leaves the menu).
std::string randomScript(unsigned seed, int64_t lengthMs) {
    static const char* const kPresses[] = {"UP", "DOWN",   "LEFT",     "RIGHT",  "L1",         "R1", "L2",
                                           "R2", "CIRCLE", "TRIANGLE", "SELECT", "RIGHT+DOWN", "R1"};
    std::mt19937 random(seed);
    std::ostringstream script;
    int64_t at = 1000;
    while (at < lengthMs) {
        if (random() % 40 == 0) {
            script << at << " unplug\n" << at + 700 << " plug\n";
            at += 1000;
        } else {
            script << at << " " << kPresses[random() % std::size(kPresses)] << "\n" << at + 100 << " -\n";
            at += 300 + random() % 1700;
        }
    }
    return script.str();
}

struct SampledRun {
    int status = -1;
    std::vector<Sample> samples;  // every 50 ms of wall time
};

// Runs gantrova, output to files, sampling its memory and descriptors while it runs.
SampledRun runSampled(const std::vector<std::string>& arguments, const std::string& outPath, const std::string& errPath,
                      int timeoutSeconds) {
    std::vector<std::string> all = {GANTROVA_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                            "XDG_CONFIG_HOME=/nonexistent-gantrova-config"};
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("SDL_", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    SampledRun run;
    int spawned = posix_spawn(&pid, GANTROVA_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);  // a hang fails the test instead of stalling it
            waitpid(pid, &status, 0);
            break;
        }
        Sample sample{residentKb(pid), openDescriptors(pid)};
        if (sample.rssKb > 0 && sample.descriptors > 0) run.samples.push_back(sample);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(Soak, MemoryDescriptorsAndLogStayFlatUnderARandomController) {
    int minutes = 10;
    if (const char* asked = std::getenv("GANTROVA_SOAK_MINUTES")) minutes = std::max(1, std::atoi(asked));
    const int64_t lengthMs = int64_t{minutes} * 60 * 1000;

    // Resident memory counted in small pages: where the system backs memory
    // with 2 MiB pages, and merges them in the background, one touched byte
    // can add 2 MiB at any moment. The setting passes on to gantrova.
    ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);

    ScratchDir dir;
    // Three pages of items, each with its thumbnail.
    std::string xml = "<gantrova>\r\n";
    for (int i = 0; i < 15; ++i) {
        std::string n = std::to_string(i);
        xml += "<item>\r\n<name>\r\nItem " + n + "\r\n<path>\r\ncdrom0:\\P" + n + ".ELF;1\r\n<description>\r\nItem " +
               n + " text\r\n</description>\r\n<image>\r\ncdrom0:\\T" + n + ".JPG;1\r\n</item>\r\n";
        writeFile(dir / ("disc/T" + n + ".JPG"), makeSolidJpeg(130, 155, 0x204080u + 0x100810u * i));
    }
    writeFile(dir / "disc/GANTROVA.XML", xml + "</gantrova>\r\n");

    // The log of a run without a controller: the start-up lines, the only ones expected.
    SampledRun quiet = runSampled({"--headless", "--disc", dir / "disc", "--card", dir / "card0", "--until", "3000"},
                                  dir / "quiet.out", dir / "quiet.err", 120);
    ASSERT_EQ(quiet.status, 0);
    ASSERT_NE(readFile(dir / "quiet.out").find("gantrova.xml Cargado\n"), std::string::npos);

    unsigned seed = 20261213;
    writeFile(dir / "soak.input", randomScript(seed, lengthMs));
    SampledRun soak = runSampled({"--headless", "--disc", dir / "disc", "--card", dir / "card", "--input",
                                  dir / "soak.input", "--until", std::to_string(lengthMs)},
                                 dir / "soak.out", dir / "soak.err", 60 * minutes + 600);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_EQ(soak.status, 0);
    EXPECT_EQ(readFile(dir / "soak.out"), readFile(dir / "quiet.out"));
    EXPECT_EQ(readFile(dir / "soak.err"), readFile(dir / "quiet.err"));

    // Flat: after the first two fifths (start-up, the song's first buffers,
    // screens drawn for the first time) neither figure may climb above what it
    // reached by then, give or take a little.
    ASSERT_GE(soak.samples.size(), 10u) << "too few samples of a running program";
    size_t settled = soak.samples.size() * 2 / 5;
    long earlyRss = 0;
    int earlyFds = 0;
    for (size_t i = 0; i < settled; ++i) {
        earlyRss = std::max(earlyRss, soak.samples[i].rssKb);
        earlyFds = std::max(earlyFds, soak.samples[i].descriptors);
    }
    long lateRss = 0;
    int lateFds = 0;
    for (size_t i = settled; i < soak.samples.size(); ++i) {
        lateRss = std::max(lateRss, soak.samples[i].rssKb);
        lateFds = std::max(lateFds, soak.samples[i].descriptors);
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine for a while instead of reusing
    // them, so resident memory climbs with every allocation; its leak check at the end
    // of the run stands in, and the plain build checks the figure.
    (void)lateRss;
#else
    EXPECT_LE(lateRss, earlyRss + 2048) << "resident memory grew from " << earlyRss << " KiB to " << lateRss;
#endif
    EXPECT_LE(lateFds, earlyFds) << "open descriptors grew from " << earlyFds << " to " << lateFds;
}

}  // namespace
