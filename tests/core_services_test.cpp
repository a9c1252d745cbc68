// One core per run: a fresh one starts as a run starts, and ending one ends what its
// services began.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/core_services.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

class CoreServicesTest : public ::testing::Test {
protected:
    // Each test begins from a fresh run; echo is switched off so the log lines written below do
    // not print.
    void SetUp() override {
        freshRun();
        hostSetLogEcho(false);
    }
    // Running a fresh run again on the way out means the descriptors, modules and signal state
    // this test leaves behind do not reach the next test.
    void TearDown() override { freshRun(); }
    // The card folder that mc0: paths resolve into once it is set as cardPath.
    ScratchDir card;

    // Lists only file names at the card folder's top level, in whatever order the directory gives
    // them.
    std::vector<std::string> cardEntries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(card.path)) names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(CoreServicesTest, AFreshCoreStartsAsARunStarts) {
    HostOptions options;
    options.cardPath = card.path;
    // Language 3 differs from the fresh default of 1, so the reset can be seen.
    options.language = 3;
    hostSetOptions(options);
    logPrintf("a line\n");
    sio_printf("a serial line\n");
    advanceVirtualClock(5000000);
    kernelFailModule("rom0:PADMAN", -1);
    writeFile(card / "A", "old");
    // Two opens and one module load push the numbering past its start, so that a restart to 1 can
    // be seen afterwards.
    ASSERT_EQ(fioOpen("mc0:/A", kFioReadOnly), 1);
    ASSERT_EQ(fioOpen("mc0:/A", kFioReadOnly), 2);
    ASSERT_EQ(SifLoadModule("rom0:MCMAN", 0, nullptr), 1);

    beginFreshCore();
    hostSetLogEcho(false);
    EXPECT_EQ(hostOptions().cardPath, "");
    EXPECT_EQ(hostOptions().language, 1);
    EXPECT_EQ(hostStandardLog(), "");
    EXPECT_EQ(hostSerialLog(), "");
    EXPECT_EQ(virtualClockNs(), 0);
    EXPECT_EQ(hostRunEndStatus(), -1);
    // No module fails and the identifiers start again; descriptors too.
    EXPECT_EQ(SifLoadModule("rom0:PADMAN", 0, nullptr), 1);
    // The fresh core cleared cardPath, so it must be set again before mc0:/A can be opened.
    runOptions().cardPath = card.path;
    EXPECT_EQ(fioOpen("mc0:/A", kFioReadOnly), 1);
}

TEST_F(CoreServicesTest, EndingTheCoreMidWriteLeavesTheOldFileAndNoTemporary) {
    runOptions().cardPath = card.path;
    writeFile(card / "A", "old");
    int fd = fioOpen("mc0:/A", kFioWriteCreate);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(fioWrite(fd, "new bytes", 9), 9);
    // Two entries are expected: A itself and the temporary that holds the unfinished write.
    ASSERT_EQ(cardEntries().size(), 2u) << "the write goes to a temporary beside the file";

    beginFreshCore();
    EXPECT_EQ(cardEntries(), std::vector<std::string>{"A"});
    EXPECT_EQ(readFile(card / "A"), "old");
}

TEST_F(CoreServicesTest, AFreshCoreHasSeenNoInterrupt) {
    // Once the handlers catch SIGINT, any later clock advance ends the run by throwing
    // HostRunEnded.
    hostCatchInterrupts();
    std::raise(SIGINT);
    EXPECT_TRUE(hostInterrupted());
    EXPECT_THROW(advanceVirtualClock(1), HostRunEnded);

    beginFreshCore();
    EXPECT_FALSE(hostInterrupted());
    EXPECT_NO_THROW(advanceVirtualClock(1));
    // Puts SIGINT and SIGTERM back to their default handling for the rest of the process.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
