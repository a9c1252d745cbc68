// gantrova pages on the demo disc: every page and the about screen byte for byte as headless
// --screenshot runs with the script its help describes show them, the sheet of all pages,
// a card left untouched, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The demo disc is found under the build directory named by GANTROVA_BINARY_DIR, which the build
// supplies as a macro.
const std::string kDemoDisc = std::string(GANTROVA_BINARY_DIR) + "/demo-disc";

// The controller script and run end of each picture, as `gantrova help pages` gives them.
struct Shot {
    std::string script;
    int untilMs;
};
// Page N is reached by pressing R1 N-1 times, press i at 3000+300i ms and released 100 ms later,
// with the picture taken at 7000+300(N-1) ms. Page 2 gives the script "3000 R1\n3100 -\n" and ends
// at 7300; page 1 has an empty script and ends at 7000.
Shot pageShot(int page) {
    Shot shot{"", 7000 + 300 * (page - 1)};
    for (int i = 0; i < page - 1; ++i)
        shot.script += std::to_string(3000 + 300 * i) + " R1\n" + std::to_string(3100 + 300 * i) + " -\n";
    return shot;
}
// SELECT is pressed at 3000 ms and released at 3100, and the picture is taken at 4000 ms.
const Shot kAboutShot = {"3000 SELECT\n3100 -\n", 4000};

// Every file under a folder with its bytes.
std::vector<std::pair<std::string, std::string>> folderContents(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        contents.emplace_back(entry.path().string(), entry.is_regular_file() ? readFile(entry.path()) : "<dir>");
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(PagesTest, DemoDiscPagesAboutAndSheetAreWhatTheMenuShows) {
    ScratchDir dir;
    // A card of its own: the demo disc's installation list would write to it at every start.
    writeFile(dir / "card/NOTES/KEEP.TXT", "mine\n");
    // Snapshot taken before the pages run, so any file it creates, removes or rewrites on the card
    // shows up in the comparison below.
    auto cardBefore = folderContents(dir / "card");
    std::string out = dir / "out";
    RunResult run = runGantrova({"pages", "--disc", kDemoDisc, "--card", dir / "card", "--language", "es", "--video",
                                 "ntsc", "--out", out},
                                600);
    ASSERT_EQ(run.status, 0) << run.err;
    // The demo disc's 12 items fill two pages, so a third page file must not appear.
    EXPECT_NE(run.err.find("2 pages of 12 items"), std::string::npos) << run.err;
    EXPECT_EQ(folderContents(dir / "card"), cardBefore) << "the card is left as it was";
    EXPECT_FALSE(fileExists(out + "/page-3.png"));

    std::vector<std::pair<std::string, Shot>> shots = {{"page-1.png", pageShot(1)},
                                                       {"page-2.png", pageShot(2)},
                                                       {"about.png", kAboutShot}};
    // The index i names a separate card copy for each reference run. Each screenshot run then
    // starts from the card as the pages run saw it, not one already written by an earlier
    // screenshot run at its start.
    for (size_t i = 0; i < shots.size(); ++i) {
        const auto& [name, shot] = shots[i];
        SCOPED_TRACE(name);
        std::string card = dir / ("reference-card-" + std::to_string(i));
        fs::copy(dir / "card", card, fs::copy_options::recursive);
        writeFile(dir / "script.input", shot.script);
        std::string reference = dir / ("reference-" + name);
        RunResult screenshot = runGantrova({"--headless", "--disc", kDemoDisc, "--card", card, "--language", "es",
                                            "--video", "ntsc", "--input", dir / "script.input", "--until",
                                            std::to_string(shot.untilMs), "--screenshot", reference});
        ASSERT_EQ(screenshot.status, 0) << screenshot.err;
        // The files are compared with == inside EXPECT_TRUE, so a mismatch prints only the
        // message, not the PNG bytes.
        EXPECT_TRUE(readFile(out + "/" + name) == readFile(reference)) << "differs from the --screenshot run";
    }

    PngImage page1, page2, about, sheet;
    ASSERT_TRUE(readPng(out + "/page-1.png", page1) && readPng(out + "/page-2.png", page2));
    ASSERT_TRUE(readPng(out + "/about.png", about) && readPng(out + "/sheet.png", sheet));
    EXPECT_EQ(page1.width, 512);
    EXPECT_EQ(page1.height, 448);
    // Each page with its first item selected (white frame in the top-left place) and text in the ticker.
    for (const PngImage* page : {&page1, &page2}) {
        EXPECT_TRUE(regionIs(*page, 26, 71, 4, 163, 0xFFFFFF));
        EXPECT_GT(countColor(*page, 50, 36, 390, 17, 0xFEFEFA), 50);
    }
    // The two pages and the about screen must each be distinct pictures, not one screen saved
    // under several names.
    EXPECT_NE(page1.pixels, page2.pixels);
    EXPECT_NE(page1.pixels, about.pixels);

    // The sheet: page 1, 8 black columns, page 2.
    ASSERT_EQ(sheet.width, 512 + 8 + 512);
    ASSERT_EQ(sheet.height, 448);
    bool sameAsPages = true;
    // The scan stops comparing after the first differing pixel, through the short-circuit, and
    // reports one result for the whole sheet.
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x)
            sameAsPages = sameAsPages && sheet.at(x, y) == page1.at(x, y) && sheet.at(520 + x, y) == page2.at(x, y);
    EXPECT_TRUE(sameAsPages);
    EXPECT_TRUE(regionIs(sheet, 512, 0, 8, 448, 0x000000));
}

// Usage errors end with status 2. A disc that exists but has no readable menu ends with status 1.
TEST(PagesTest, UsageErrorsAndADiscWithoutMenu) {
    ScratchDir dir;
    // The disc folder exists and holds a file, but it has no menu file, so only the menu read can
    // fail.
    writeFile(dir / "empty-disc/README.TXT", "no menu here\r\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"pages", "--out", dir / "out"}, 2, "--disc PATH is needed"},
        {{"pages", "--disc", kDemoDisc}, 2, "--out DIR is needed"},
        {{"pages", "--disc", dir / "no-such-disc", "--out", dir / "out"}, 2, "no-such-disc: No such file"},
        {{"pages", "--disc", kDemoDisc, "--language", "fr", "--out", dir / "out"}, 2, "invalid --language 'fr'"},
        {{"pages", "--disc", kDemoDisc, "--video", "secam", "--out", dir / "out"}, 2, "invalid --video 'secam'"},
        {{"pages", "--disc", kDemoDisc, "--out"}, 2, "option '--out' needs a value"},
        {{"pages", "--disc", kDemoDisc, "--frames", "x", "--out", dir / "out"}, 2, "unknown option '--frames'"},
        {{"pages", "--disc", dir / "empty-disc", "--out", dir / "out"}, 1, "the menu file cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        RunResult run = runGantrova(c.arguments);
        EXPECT_EQ(run.status, c.status);
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the command's prefix.
        EXPECT_EQ(run.err.rfind("gantrova: pages: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The out folder is shared by every case, so a picture left by any failed run would also
        // fail the cases after it.
        EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << "no picture is left";
    }
    RunResult help = runGantrova({"help", "pages"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: gantrova pages --disc PATH", 0), 0u);
    // The help text must state the same timing that pageShot builds its scripts from.
    EXPECT_NE(help.out.find("R1 pressed N-1 times, at 3000, 3300, 3600, ... ms, each held 100 ms"), std::string::npos);
}

}  // namespace
