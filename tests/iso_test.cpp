// Menu discs as authors make them with genisoimage: with Rock Ridge (-R), with Joliet
// (-J) and with neither. Long names and their letter case, the version suffix, Rock Ridge
// permissions, and the whole program on each image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kScriptColor = 0x2040C0;
constexpr uint32_t kLongColor = 0x20A040;
constexpr int kScriptStatus = 7;

struct Kind {
    const char* name;
    std::vector<std::string> options;  // genisoimage's, before -o
    bool longNames;                    // Rock Ridge or Joliet names are there
    bool rockRidge;
};

const Kind kKinds[] = {
    {"Rock Ridge", {"-R"}, true, true},
    {"Joliet", {"-J"}, true, false},
    {"plain ISO 9660", {}, false, false},
};

// A disc directory: a script item with a short thumbnail name, an item whose thumbnail
// has a long mixed-case name, referenced as the menu references every path.
struct IsoDisc {
    ScratchDir dir;
    std::string tree = dir / "tree";
    std::string marker = dir / "script-ran.txt";

    IsoDisc() {
        writeFile(tree + "/GANTROVA.XML",
                  "<?xml version=\"1.0\"?>\r\n<gantrova>\r\n"
                  "<item>\r\n<name>\r\nScript\r\n<path>\r\ncdrom0:\\APPS\\START.SH;1\r\n<description>\r\n"
                  "Runs a script\r\n</description>\r\n<image>\r\ncdrom0:\\THUMBS\\SHORT.JPG;1\r\n</item>\r\n"
                  "<item>\r\n<name>\r\nLong\r\n<path>\r\ncdrom0:\\APPS\\NONE.ELF;1\r\n<description>\r\n"
                  "A long thumbnail name\r\n</description>\r\n<image>\r\n"
                  "cdrom0:\\THUMBS\\LONGTHUMBNAILNAME.JPG;1\r\n</item>\r\n</gantrova>\r\n");
        writeFile(tree + "/THUMBS/SHORT.JPG", makeSolidJpeg(130, 155, kScriptColor));
        writeFile(tree + "/THUMBS/LongThumbnailName.jpg", makeSolidJpeg(130, 155, kLongColor));
        writeFile(tree + "/APPS/Start.sh", "#!/bin/sh\necho ran > '" + marker + "'\nexit 7\n");
        chmod((tree + "/APPS/Start.sh").c_str(), 0755);
    }

    // The image of the tree, or "" when genisoimage cannot be run.
    std::string image(const Kind& kind) {
        std::string iso = dir / (std::string(kind.options.empty() ? "plain" : kind.options[0].substr(1)) + ".iso");
        std::vector<std::string> arguments = {"-quiet"};
        arguments.insert(arguments.end(), kind.options.begin(), kind.options.end());
        arguments.insert(arguments.end(), {"-o", iso, tree});
        return runProgram("/usr/bin/genisoimage", arguments).status == 0 ? iso : "";
    }
};

class IsoImage : public ::testing::Test {
protected:
    void SetUp() override { freshRun(); }
    void TearDown() override { freshRun(); }

    static std::string readWhole(const std::string& path) {
        int fd = fioOpen(path.c_str(), kFioReadOnly);
        if (fd <= 0) return "<missing>";
        int size = fioLseek(fd, 0, kFioSeekEnd);
        fioLseek(fd, 0, kFioSeekSet);
        std::string bytes(static_cast<size_t>(size), '\0');
        EXPECT_EQ(fioRead(fd, bytes.data(), size), size);
        fioClose(fd);
        return bytes;
    }
};

TEST_F(IsoImage, NamesMatchAsAuthorsWroteThemInAnyCaseWithOrWithoutTheVersion) {
    IsoDisc disc;
    const std::string thumb = makeSolidJpeg(130, 155, kLongColor);
    struct Lookup {
        const char* path;
        bool needsLongNames;
    } lookups[] = {
        {"cdrom0:\\THUMBS\\LongThumbnailName.jpg", true},
        {"cdrom0:\\thumbs\\LONGTHUMBNAILNAME.JPG;1", true},
        {"cdrom0:/Thumbs/longthumbnailname.jpg", true},
        {"cdrom0:\\APPS\\..\\THUMBS\\LongThumbnailName.jpg;1", true},
    };
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::string iso = disc.image(kind);
        if (iso.empty()) GTEST_SKIP() << "genisoimage is not available";
        freshRun();
        runOptions().discPath = iso;
        for (const Lookup& lookup : lookups) {
            SCOPED_TRACE(lookup.path);
            EXPECT_EQ(readWhole(lookup.path), lookup.needsLongNames && !kind.longNames ? "<missing>" : thumb);
        }
        // Short names are found on every kind of image, in any case, with or without ";1".
        EXPECT_EQ(readWhole("cdrom0:\\thumbs\\short.jpg"), readFile(disc.tree + "/THUMBS/SHORT.JPG"));
        // So is the 8.3 name the primary volume gives a long name, which is all the
        // console's disc driver sees, long names or not.
        EXPECT_EQ(readWhole("cdrom0:\\THUMBS\\LONGTHUM.JPG;1"), thumb);
        EXPECT_EQ(readWhole("cdrom0:\\GANTROVA.XML;1"), readFile(disc.tree + "/GANTROVA.XML"));
        EXPECT_LT(fioOpen("cdrom0:\\THUMBS\\LongThumbnailName", kFioReadOnly), 0);
        EXPECT_LT(fioOpen("cdrom0:\\THUMBS", kFioReadOnly), 0);

        // A handed-out copy may be run only when Rock Ridge says the file may be.
        char host[4096];
        ASSERT_TRUE(fioHostPath("cdrom0:\\APPS\\START.SH;1", host, sizeof host));
        EXPECT_EQ(readFile(host), readFile(disc.tree + "/APPS/Start.sh"));
        struct stat info;
        ASSERT_EQ(stat(host, &info), 0);
        EXPECT_EQ((info.st_mode & S_IXUSR) != 0, kind.rockRidge);
    }
}

TEST_F(IsoImage, ADamagedImageFindsNothingAndKeepsGoing) {
    IsoDisc disc;
    std::string iso = disc.image(kKinds[0]);
    if (iso.empty()) GTEST_SKIP() << "genisoimage is not available";
    std::string whole = readFile(iso);
    size_t thumbnailAt = whole.find(makeSolidJpeg(130, 155, kLongColor));
    ASSERT_NE(thumbnailAt, std::string::npos);
    ScratchDir scratch;
    struct Damage {
        const char* name;
        std::string bytes;
    } damages[] = {
        // The volume descriptors and directories stay; the file's extent is cut short.
        {"cut inside a file", whole.substr(0, thumbnailAt + 10)},
        {"cut inside its volume descriptors", whole.substr(0, 2048 * 16 + 100)},
        {"no volume at all", std::string(whole.size(), 'x')},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string path = scratch / "damaged.iso";
        writeFile(path, damage.bytes);
        freshRun();
        runOptions().discPath = path;
        EXPECT_LT(fioOpen("cdrom0:\\THUMBS\\LongThumbnailName.jpg", kFioReadOnly), 0);
    }
}

// A tree ten folders deep: deeper than the primary volume allows, so genisoimage -R moves
// the eighth folder (H) to rr_moved and leaves a child link in its place.
constexpr char kDeepFolder[] = "A/B/C/D/E/F/G/H/I/J";
constexpr char kDeepPath[] = "cdrom0:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\";
constexpr uint32_t kDeepColor = 0xC06020;

struct DeepDisc {
    ScratchDir dir;
    std::string tree = dir / "tree";
    std::string marker = dir / "deep-ran.txt";
    std::string program = "#!/bin/sh\necho ran > '" + marker + "'\nexit 7\n";

    DeepDisc() {
        writeFile(tree + "/GANTROVA.XML",
                  std::string("<gantrova>\r\n<item>\r\n<name>\r\nDeep\r\n<path>\r\n") + kDeepPath +
                      "PROG.SH;1\r\n<description>\r\nTen folders down\r\n</description>\r\n<image>\r\n" + kDeepPath +
                      "THUMB.JPG;1\r\n</item>\r\n</gantrova>\r\n");
        writeFile(tree + "/" + kDeepFolder + "/PROG.SH", program);
        chmod((tree + "/" + kDeepFolder + "/PROG.SH").c_str(), 0755);
        writeFile(tree + "/" + kDeepFolder + "/THUMB.JPG", makeSolidJpeg(130, 155, kDeepColor));
    }

    std::string image(const std::vector<std::string>& options) {
        std::string iso = dir / "deep.iso";
        std::vector<std::string> arguments = {"-quiet"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"-o", iso, tree});
        return runProgram("/usr/bin/genisoimage", arguments).status == 0 ? iso : "";
    }
};

TEST_F(IsoImage, RelocatedFoldersAreFollowedWhereTheyWere) {
    DeepDisc disc;
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-R"}, {"-R", "-J"}}) {
        SCOPED_TRACE(options.size() == 1 ? "Rock Ridge" : "Rock Ridge and Joliet");
        std::string iso = disc.image(options);
        if (iso.empty()) GTEST_SKIP() << "genisoimage is not available";
        freshRun();
        runOptions().discPath = iso;
        std::string program = std::string(kDeepPath) + "PROG.SH;1";
        EXPECT_EQ(readWhole(program), disc.program);
        EXPECT_EQ(readWhole("cdrom0:/a/b/c/d/e/f/g/h/i/j/prog.sh"), disc.program);
        EXPECT_EQ(readWhole(std::string(kDeepPath) + "THUMB.JPG;1"), makeSolidJpeg(130, 155, kDeepColor));
        // The folder where the image keeps it is there too, as the image lists it.
        EXPECT_EQ(readWhole("cdrom0:\\RR_MOVED\\H\\I\\J\\PROG.SH;1"), disc.program);
        // The child link's own record is no file.
        EXPECT_LT(fioOpen("cdrom0:\\A\\B\\C\\D\\E\\F\\G\\H", kFioReadOnly), 0);
        EXPECT_LT(fioOpen("cdrom0:\\A\\B\\C\\D\\E\\F\\G\\H\\PROG.SH", kFioReadOnly), 0);

        char host[4096];
        ASSERT_TRUE(fioHostPath(program.c_str(), host, sizeof host));
        EXPECT_EQ(readFile(host), disc.program);
        struct stat info;
        ASSERT_EQ(stat(host, &info), 0);
        EXPECT_TRUE(info.st_mode & S_IXUSR);
    }
}

// Folders and files whose names differ only in letter case: the name spelled exactly as
// asked wins, else the first in byte order (capitals before small letters), on a disc
// directory and on its images alike.
TEST_F(IsoImage, NamesDifferingOnlyInCaseResolveAsOnTheDirectory) {
    ScratchDir dir;
    std::string tree = dir / "tree";
    writeFile(tree + "/Apps/RUN.SH", "in Apps");
    writeFile(tree + "/APPS/RUN.SH", "in APPS");
    writeFile(tree + "/Apps/ONLY.TXT", "only in Apps");
    writeFile(tree + "/Mixed/Note.txt", "Note.txt");
    writeFile(tree + "/Mixed/NOTE.TXT", "NOTE.TXT");
    writeFile(tree + "/Mixed/note.txt", "note.txt");
    struct Lookup {
        const char* path;
        const char* content;
    } lookups[] = {
        {"cdrom0:\\APPS\\RUN.SH;1", "in APPS"},      {"cdrom0:\\Apps\\RUN.SH;1", "in Apps"},
        {"cdrom0:\\apps\\run.sh", "in APPS"},        {"cdrom0:\\aPPS\\RUN.SH", "in APPS"},
        {"cdrom0:\\Apps\\ONLY.TXT", "only in Apps"}, {"cdrom0:\\MIXED\\Note.txt", "Note.txt"},
        {"cdrom0:\\MIXED\\note.txt;1", "note.txt"},  {"cdrom0:\\MIXED\\NOTE.txt", "NOTE.TXT"},
    };
    struct Disc {
        const char* name;
        std::vector<std::string> options;  // genisoimage's; none for the directory itself
    } discs[] = {{"directory", {}},
                 {"Rock Ridge", {"-R"}},
                 {"Joliet", {"-J"}},
                 {"Rock Ridge and Joliet", {"-R", "-J"}}};
    for (const Disc& disc : discs) {
        SCOPED_TRACE(disc.name);
        std::string path = tree;
        if (!disc.options.empty()) {
            path = dir / "case.iso";
            std::vector<std::string> arguments = {"-quiet"};
            arguments.insert(arguments.end(), disc.options.begin(), disc.options.end());
            arguments.insert(arguments.end(), {"-o", path, tree});
            if (runProgram("/usr/bin/genisoimage", arguments).status != 0)
                GTEST_SKIP() << "genisoimage is not available";
        }
        freshRun();
        runOptions().discPath = path;
        for (const Lookup& lookup : lookups) EXPECT_EQ(readWhole(lookup.path), lookup.content) << lookup.path;
    }
}

// ---- The whole program --------------------------------------------------------------

PngImage menuOn(const std::string& iso, const ScratchDir& dir) {
    writeFile(dir / "none.input", "");
    std::string png = dir / "screen.png";
    RunResult run = runGantrova({"--headless", "--disc", iso, "--card", dir / "card", "--input", dir / "none.input",
                                 "--until", "3000", "--screenshot", png});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("gantrova.xml Cargado\n"), std::string::npos) << run.out;
    PngImage screen;
    EXPECT_TRUE(readPng(png, screen));
    return screen;
}

TEST(IsoMenu, EveryKindOfImageShowsTheSameMenuWithItsLongThumbnailNames) {
    IsoDisc disc;
    std::vector<PngImage> screens;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::string iso = disc.image(kind);
        if (iso.empty()) GTEST_SKIP() << "genisoimage is not available";
        PngImage screen = menuOn(iso, disc.dir);
        EXPECT_TRUE(regionIs(screen, 34, 79, 122, 147, kScriptColor, 12));
        // The long name is read where the image keeps it; else the default picture stands.
        EXPECT_EQ(regionIs(screen, 160 + 34, 79, 122, 147, kLongColor, 12), kind.longNames);
        screens.push_back(screen);
    }
    // Rock Ridge and Joliet images show the very same frame.
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0].pixels, screens[1].pixels);
    EXPECT_NE(screens[0].pixels, screens[2].pixels);
}

TEST(IsoMenu, AScriptOnTheImageRuns) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        IsoDisc disc;
        std::string iso = disc.image(kind);
        if (iso.empty()) GTEST_SKIP() << "genisoimage is not available";
        writeFile(disc.dir / "launch.input", "4000 CROSS\n4100 -\n");
        RunResult run = runGantrova({"--headless", "--disc", iso, "--card", disc.dir / "card", "--input",
                                     disc.dir / "launch.input", "--until", "9000"});
        EXPECT_EQ(run.status, kScriptStatus) << run.out << run.err;
        EXPECT_EQ(readFile(disc.marker), "ran\n");
    }
}

TEST(IsoMenu, ADeepFolderOnARockRidgeImageIsShownCheckedAndLaunched) {
    DeepDisc disc;
    std::string iso = disc.image({"-R"});
    if (iso.empty()) GTEST_SKIP() << "genisoimage is not available";
    PngImage screen = menuOn(iso, disc.dir);
    EXPECT_TRUE(regionIs(screen, 34, 79, 122, 147, kDeepColor, 12));

    RunResult check = runGantrova({"check", "--disc", iso, "--card", disc.dir / "card"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err.find("not on the disc"), std::string::npos) << check.err;

    writeFile(disc.dir / "launch.input", "4000 CROSS\n4100 -\n");
    RunResult run = runGantrova({"--headless", "--disc", iso, "--card", disc.dir / "card", "--input",
                                 disc.dir / "launch.input", "--until", "9000"});
    EXPECT_EQ(run.status, kScriptStatus) << run.out << run.err;
    EXPECT_EQ(readFile(disc.marker), "ran\n");
}

}  // namespace
