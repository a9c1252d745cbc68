// Start-up: module loading and its failure messages, console settings, screen.
#include <gtest/gtest.h>

#include <string>

#include "app/startup.h"
#include "platform/pc/gfx/gfx_host.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

// Each test starts from a fresh run set up headless, with its memory card in a scratch folder that
// is removed with the fixture; log echo is turned off here and back on in TearDown.
struct StartupTest : ::testing::Test {
    ScratchDir card;
    void SetUp() override {
        freshRun();
        hostSetLogEcho(false);
        runOptions().headless = true;
        runOptions().cardPath = card.path;
    }
    void TearDown() override { hostSetLogEcho(true); }

    // Runs start-up; returns the exit status when it stopped, -1 when it went through.
    int runStartup() {
        // A start-up that stops throws HostRunEnded carrying the exit status, so catching it is
        // how a stop is told apart from a start-up that returns.
        try {
            startConsole();
        } catch (const HostRunEnded& ended) {
            return ended.status;
        }
        return -1;
    }
};

// With no options changed, start-up logs only on the serial channel and leaves the NTSC screen
// numbers in screenSettings and in the drawing kit.
TEST_F(StartupTest, LogsTheSerialLinesAndSetsUpAnNtscScreen) {
    EXPECT_EQ(runStartup(), -1);
    EXPECT_EQ(hostSerialLog(), "Reset IOP\nEsperando la sincronizacion del IOP\nInicio de RPC\n");
    EXPECT_EQ(hostStandardLog(), "");
    ASSERT_NE(screenSettings, nullptr);
    EXPECT_EQ(screenSettings->width, 512);
    EXPECT_EQ(screenSettings->height, 448);
    EXPECT_EQ(screenSettings->pictureX, 128);
    EXPECT_EQ(screenSettings->pictureY, 50);
    EXPECT_EQ(screenSettings->colors[0], 0xDA4918u);
    EXPECT_EQ(screenSettings->colors[2], 0xFFFFFFu);
    EXPECT_EQ(screenSettings->colors[3], 0x9C9C9Cu);
    EXPECT_EQ(gfxScreenWidth(), 512);
    EXPECT_EQ(gfxScreenHeight(), 448);
}

TEST_F(StartupTest, RegionLetterEGivesAPalScreen) {
    // The option must be set before start-up; only the height and picture position differ from
    // NTSC here, 512 against 448.
    runOptions().pal = true;
    EXPECT_EQ(runStartup(), -1);
    EXPECT_EQ(screenSettings->height, 512);
    EXPECT_EQ(screenSettings->pictureX, 136);
    EXPECT_EQ(screenSettings->pictureY, 75);
    EXPECT_EQ(gfxScreenHeight(), 512);
}

TEST_F(StartupTest, LanguageComesFromTheConfigurationWord) {
    struct Case {
        uint32_t word;
        int language;
    };
    // As these cases pin down, bits 13-15 hold a version: for 0x00032000, bits 13-15 are 1, so
    // bits 16-20 give 3; with version 0, only bit 4 counts.
    const Case cases[] = {
        {0x00000000, 0},  // no version: bit 4 clear, Japanese
        {0x00000010, 1},  // no version: bit 4 set, English
        {0x001F0010, 1},  // no version: bits 16-20 are not read
        {0x00032000, 3},  // version 1: bits 16-20 = 3, Spanish
        {0x0001E000, 1},  // version 7: English
        {0x00052010, 5},  // version 1: bit 4 is not read
    };
    for (const Case& c : cases) EXPECT_EQ(languageFromConfigWord(c.word), c.language) << c.word;

    // The language option, not a configuration word, is what start-up leaves in the global
    // language.
    runOptions().language = 3;
    EXPECT_EQ(runStartup(), -1);
    EXPECT_EQ(language, 3);
}

TEST_F(StartupTest, EachFailedModuleStopsWithItsMessageOnItsChannel) {
    struct Case {
        const char* module;
        bool serial;
        const char* message;
    };
    const Case cases[] = {
        {"rom0:CDVDMAN", false, "sifLoadModule cdvdman failed: -7\n"},
        {"rom0:CDVDFSV", false, "sifLoadModule CDVDFSV failed: -7\n"},
        {"rom0:SIO2MAN", true, "sifLoadModule sio failed: -7\n"},
        {"rom0:MCMAN", false, "sifLoadModule MCMAN failed: -7\n"},
        {"rom0:MCSERV", false, "sifLoadModule MCSERV failed: -7\n"},
        {"rom0:LIBSD", false, "sifLoadModule LIBSD failed: -7\n"},
    };
    // SetUp ran only once for the fixture, so each case resets the run and sets the options again;
    // clearing screenSettings lets the check below show that start-up stopped before the screen.
    for (const Case& c : cases) {
        freshRun();
        runOptions().headless = true;
        runOptions().cardPath = card.path;
        kernelFailModule(c.module, -7);
        screenSettings = nullptr;
        EXPECT_EQ(runStartup(), 1) << c.module;
        // The SIO2MAN failure is the only case reported on the serial channel; the others go to
        // standard output.
        std::string channel = c.serial ? hostSerialLog() : hostStandardLog();
        EXPECT_NE(channel.find(c.message), std::string::npos) << c.module << ": " << channel;
        EXPECT_EQ(screenSettings, nullptr) << "the screen is set up only after the modules";
    }
}

TEST_F(StartupTest, AFailedControllerModuleIsNotReported) {
    // Unlike the modules above, a PADMAN failure lets start-up go through and writes nothing to
    // the standard log.
    kernelFailModule("rom0:PADMAN", -7);
    EXPECT_EQ(runStartup(), -1);
    EXPECT_EQ(hostStandardLog(), "");
}

TEST_F(StartupTest, AMemoryCardThatCannotBeMadeStopsStartUp) {
    // The card path names a plain file, so no card folder can be made there.
    runOptions().cardPath = card / "file";
    writeFile(card / "file", "not a directory");
    EXPECT_EQ(runStartup(), 1);
    EXPECT_EQ(hostStandardLog(), "Failed to initialise memcard server!\n");
}

TEST_F(StartupTest, AMissingDiscStopsStartUp) {
    runOptions().discPath = card / "no-such-disc";
    EXPECT_EQ(runStartup(), 1);
    EXPECT_EQ(hostStandardLog(), "Fallo la inicializacion del CDVD!\n");
}

TEST_F(StartupTest, AMusicModuleThatDoesNotStartStopsStartUp) {
    // Makes the IOP's run of a module buffer fail with -12, which start-up reports by name and
    // stops on.
    iopFailModuleBuffer(-12);
    EXPECT_EQ(runStartup(), 1);
    EXPECT_EQ(hostStandardLog(), "sifExecModuleBuffer amigamod.irx failed: -12\n");
}

}  // namespace
