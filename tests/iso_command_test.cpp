// gantrova iso, as a disc author runs it: the same folder gives the same bytes, the image
// passes check and shows the menu the folder shows, names are the console's, a folder
// check refuses is not written, and a run stopped or failing at any point leaves OUT as it
// was. The stops and faults run in a child process of the test, one point at a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"
#include "tools/iso/iso_command.h"

namespace {

// Colour of HELLO.JPG's solid thumbnail. It differs from kLongColor, so a thumbnail served in
// place of the other one changes the screenshot's pixels and the file's bytes.
constexpr uint32_t kHelloColor = 0x3080E0;
constexpr uint32_t kLongColor = 0x20A040;
// GANTROVA_BINARY_DIR is pasted in front of the literal, so the demo disc is looked for under the
// build's binary folder.
const std::string kDemoDisc = GANTROVA_BINARY_DIR "/demo-disc";

// Ends every line with CR LF, the last one too. An empty list gives an empty string.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A small disc as an author leaves it: a program in small letters, a script, a thumbnail
// with a long mixed-case name, an installation list. Written in the given order of files,
// so that two copies list their folders differently.
void writeSmallDisc(const std::string& tree, bool reversed = false) {
    // readme.txt is named by neither GANTROVA.XML nor INSTALL.CNF, so the lookups later show that
    // the image still carries files the menu never names.
    std::vector<std::pair<std::string, std::string>> files = {
        {"GANTROVA.XML", crlf({"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                               "<gantrova>",
                               "<item>",
                               "<name>",
                               "Hello",
                               "<path>",
                               "cdrom0:\\APPS\\HELLO;1",
                               "<description>",
                               "Says hello.",
                               "</description>",
                               "<image>",
                               "cdrom0:\\THUMBS\\HELLO.JPG;1",
                               "</item>",
                               "<item>",
                               "<name>",
                               "Greeting",
                               "<path>",
                               "cdrom0:\\APPS\\GREET.SH;1",
                               "<description>",
                               "A script.",
                               "</description>",
                               "<image>",
                               "cdrom0:\\THUMBS\\LongThumbnailName.jpg;1",
                               "</item>",
                               "</gantrova>"})},
        {"INSTALL.CNF", crlf({"cdrom0:\\APPS\\GREET.SH;1 mc0:GANTROVA/GREET.SH"})},
        {"APPS/HELLO", "#!/bin/sh\necho hello\n"},
        {"APPS/GREET.SH", "#!/bin/sh\necho greetings\n"},
        {"THUMBS/HELLO.JPG", makeSolidJpeg(130, 155, kHelloColor)},
        {"THUMBS/LongThumbnailName.jpg", makeSolidJpeg(130, 155, kLongColor)},
        {"readme.txt", "Not named by the menu.\n"},
    };
    if (reversed) std::reverse(files.begin(), files.end());
    for (const auto& [name, bytes] : files) writeFile(tree + "/" + name, bytes);
    chmod((tree + "/APPS/HELLO").c_str(), 0755);
    // The reversed copy also gives GREET.SH 0700 instead of 0755. The first test wants both copies
    // to make identical bytes, so the image may depend only on what the two modes share, such as
    // the owner's execute bit.
    chmod((tree + "/APPS/GREET.SH").c_str(), reversed ? 0700 : 0755);
}

// Puts the "iso" subcommand in front of the arguments and hands the environment entries to
// runGantrova through RunOptions.
RunResult iso(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = {"iso"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.environment = environment;
    return runGantrova(all, options);
}

// The first screen of the menu, as a headless run shows it, on a fresh card of its own.
PngImage firstScreen(const std::string& disc, const ScratchDir& dir, const std::string& name) {
    // An empty input file means the headless run presses nothing. The screenshot is the menu as it
    // stands when --until stops the run.
    writeFile(dir / "none.input", "");
    std::string png = dir / (name + ".png");
    RunResult run = runGantrova({"--headless", "--disc", disc, "--card", dir / (name + "-card"), "--input",
                                 dir / "none.input", "--until", "9000", "--screenshot", png});
    EXPECT_EQ(run.status, 0) << run.err;
    // Without this line the menu file was not loaded, and the two screenshots compared by the
    // caller could match only because both are blank.
    EXPECT_NE(run.out.find("gantrova.xml Cargado\n"), std::string::npos) << run.out;
    PngImage screen;
    EXPECT_TRUE(readPng(png, screen)) << png;
    return screen;
}

TEST(IsoCommand, TheSameFolderGivesTheSameImageWhichPassesCheckAndShowsTheSameMenu) {
    ScratchDir dir;
    writeSmallDisc(dir / "one/small");
    writeSmallDisc(dir / "two/small", true);
    struct Disc {
        const char* name;
        std::string first, second;  // two folders of the same files
    } discs[] = {
        {"demo disc", kDemoDisc, kDemoDisc},
        {"small disc", dir / "one/small", dir / "two/small"},
    };
    for (const Disc& disc : discs) {
        SCOPED_TRACE(disc.name);
        // The disc's name with its spaces removed, for example "small disc" becomes "smalldisc".
        // The caller adds "-folder" or "-image", so every firstScreen call gets its own card
        // folder and png.
        std::string card = disc.name;  // each run installs onto a fresh card of its own
        card.erase(std::remove(card.begin(), card.end(), ' '), card.end());
        // Both paths are reused on each pass of the loop, so each disc overwrites the images the
        // previous disc left.
        std::string first = dir / "first.iso", second = dir / "second.iso";
        RunResult made = iso({disc.first, first});
        ASSERT_EQ(made.status, 0) << made.err;
        // The command reads its image back before finishing and says so on stderr. This checks
        // that the read-back ran on a successful build.
        EXPECT_NE(made.err.find("read back the same"), std::string::npos) << made.err;
        RunResult again = iso({disc.second, second});
        ASSERT_EQ(again.status, 0) << again.err;
        // For the demo disc the same folder is built twice. For the small disc the second copy was
        // written in reverse order with another mode on GREET.SH, so listing order and those mode
        // bits must not reach the bytes.
        EXPECT_TRUE(readFile(first) == readFile(second)) << "two images of one folder differ";

        // The check command is given a card folder that already exists.
        std::filesystem::create_directories(dir / "check-card");
        RunResult check = runGantrova({"check", "--disc", first, "--card", dir / "check-card"});
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_NE(check.err.find("0 errors"), std::string::npos) << check.err;

        PngImage fromFolder = firstScreen(disc.first, dir, card + "-folder");
        PngImage fromImage = firstScreen(first, dir, card + "-image");
        EXPECT_EQ(fromImage.width, fromFolder.width);
        EXPECT_EQ(fromImage.height, fromFolder.height);
        // Same size and the same pixels: the menu drawn from the image must be exactly the one
        // drawn from the folder, thumbnails included.
        EXPECT_TRUE(fromImage.pixels == fromFolder.pixels) << "the menu from the image shows another screen";
    }
}

// The primary volume descriptor's creation date (ECMA-119 8.4.26): 16 digits at byte 813.
std::string volumeCreationDate(const std::string& image) {
    // The primary volume descriptor sits in sector 16 of 2048-byte sectors, at byte 32768. The
    // date starts at 32768 + 813. An image too short to hold it gives "", so the comparison fails
    // instead of reading past the end.
    constexpr size_t kPrimaryVolume = 16 * 2048, kCreationDate = 813;
    return image.size() > kPrimaryVolume + kCreationDate + 16 ? image.substr(kPrimaryVolume + kCreationDate, 16) : "";
}

// The runs share one output file, and each run replaces the previous image.
TEST(IsoCommand, EveryDateIsSourceDateEpochOrTheFixedOne) {
    ScratchDir dir;
    writeSmallDisc(dir / "small");
    struct Case {
        std::vector<std::string> environment;
        const char* date;
    } cases[] = {
        {{"SOURCE_DATE_EPOCH"}, "1970010100000000"},
        {{"SOURCE_DATE_EPOCH="}, "1970010100000000"},
        {{"SOURCE_DATE_EPOCH=1700000000"}, "2023111422132000"},
        {{"SOURCE_DATE_EPOCH=1700000000", "TZ=JST-9"}, "2023111422132000"},
    };
    std::string previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.front());
        RunResult made = iso({dir / "small", dir / "dated.iso"}, c.environment);
        ASSERT_EQ(made.status, 0) << made.err;
        std::string image = readFile(dir / "dated.iso");
        EXPECT_EQ(volumeCreationDate(image), c.date);
        // A time zone changes nothing: the dates are in UTC.
        if (c.environment.size() == 2) {
            EXPECT_TRUE(image == previous) << "the time zone changed the image";
        }
        previous = image;
    }
}

TEST(IsoCommand, NamesOnTheImageAreTheConsolesWithRockRidgeAndJolietBeside) {
    ScratchDir dir;
    writeSmallDisc(dir / "small");
    std::string image = dir / "small.iso";
    // The volume name is given in small letters. The descriptor must hold it in capitals.
    RunResult made = iso({dir / "small", image, "--volume", "my_disc"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string bytes = readFile(image);
    // The primary volume's records: capitals, 8.3, the version; a name without extension keeps its dot.
    for (const char* record :
         {"GANTROVA.XML;1", "INSTALL.CNF;1", "HELLO.;1", "GREET.SH;1", "LONGTHUM.JPG;1", "README.TXT;1"})
        EXPECT_NE(bytes.find(record), std::string::npos) << record;
    // The volume identifier field starts at byte 40 of the descriptor and is padded with spaces.
    // The first 8 bytes are therefore the seven letters of MY_DISC and one space.
    EXPECT_EQ(bytes.substr(16 * 2048 + 40, 8), "MY_DISC ");
    // Joliet keeps the long name, in UCS-2.
    std::string joliet;
    // Each ASCII character becomes two bytes, a zero byte and then the character, which is
    // big-endian UCS-2 as Joliet stores names.
    for (char c : std::string("LongThumbnailName.jpg")) joliet += std::string(1, '\0') + c;
    EXPECT_NE(bytes.find(joliet), std::string::npos);

    // freshRun clears the run state. Setting discPath makes the host file layer answer cdrom0:
    // paths from this image instead of from a folder.
    freshRun();
    runOptions().discPath = image;
    struct Lookup {
        const char* path;
        std::string bytes;
    } lookups[] = {
        {"cdrom0:\\APPS\\HELLO;1", "#!/bin/sh\necho hello\n"},
        {"cdrom0:\\APPS\\GREET.SH;1", "#!/bin/sh\necho greetings\n"},
        {"cdrom0:\\THUMBS\\LONGTHUM.JPG;1", makeSolidJpeg(130, 155, kLongColor)},  // the only name the console sees
        {"cdrom0:\\THUMBS\\LongThumbnailName.jpg", makeSolidJpeg(130, 155, kLongColor)},  // Rock Ridge
        {"cdrom0:\\README.TXT;1", "Not named by the menu.\n"},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.path);
        char host[4096];
        // fioHostPath must turn a cdrom0: path into a host path that readFile and stat can open.
        // The file's bytes and mode are then checked through that host path.
        ASSERT_TRUE(fioHostPath(lookup.path, host, sizeof host));
        EXPECT_TRUE(readFile(host) == lookup.bytes);
        // Rock Ridge keeps the execute bit of the programs, and only theirs.
        struct stat info;
        ASSERT_EQ(stat(host, &info), 0);
        // The execute bit must be set exactly for the paths under APPS. HELLO and GREET.SH need
        // it, while README.TXT and LONGTHUM.JPG must not have it.
        EXPECT_EQ((info.st_mode & S_IXUSR) != 0, std::string(lookup.path).find("APPS") != std::string::npos);
    }
    // Resets again so that no later test inherits this image as its disc.
    freshRun();
}

// What a folder disc serves, the image serves: links (which a folder disc never follows)
// and what is neither file nor folder are left out, saying so; a folder ten levels down is
// found where its author put it.
TEST(IsoCommand, TheImageServesWhatTheFolderServes) {
    ScratchDir dir;
    const std::string tree = dir / "odd";
    // Ten folders below the root plus the file. The root counts as level one, so A to G fill eight
    // levels and H would be the ninth, deeper than the eight levels ISO 9660 allows for
    // directories.
    const std::string deep = "A/B/C/D/E/F/G/H/I/J/PROG.SH";
    writeFile(tree + "/GANTROVA.XML",
              crlf({"<gantrova>", "<item>", "<name>", "Deep", "<path>",
                    "cdrom0:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\PROG.SH;1", "<description>", "Ten folders down.",
                    "</description>", "<image>", "cdrom0:\\THUMBS\\HELLO.JPG;1", "</item>", "</gantrova>"}));
    writeFile(tree + "/" + deep, "#!/bin/sh\necho deep\n");
    chmod((tree + "/" + deep).c_str(), 0755);
    writeFile(tree + "/THUMBS/HELLO.JPG", makeSolidJpeg(130, 155, kHelloColor));
    writeFile(dir / "outside.txt", "outside the disc");
    // One link points inside the disc, one to a file outside it, and one to a folder, and a named
    // pipe is added. Each of the four must be left out and named on stderr.
    ASSERT_EQ(symlink("THUMBS/HELLO.JPG", (tree + "/LINK.JPG").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (tree + "/OUTSIDE.TXT").c_str()), 0);
    ASSERT_EQ(symlink("THUMBS", (tree + "/LINKDIR").c_str()), 0);
    ASSERT_EQ(mkfifo((tree + "/PIPE").c_str(), 0644), 0);

    std::string image = dir / "odd.iso";
    RunResult made = iso({tree, image});
    ASSERT_EQ(made.status, 0) << made.err;
    // The three files the menu reads are GANTROVA.XML, PROG.SH and HELLO.JPG.
    for (const char* said :
         {"left out LINK.JPG: a link", "left out LINKDIR: a link", "left out OUTSIDE.TXT: a link",
          "left out PIPE: neither a file nor a folder", "the 3 files the menu reads read back the same"})
        EXPECT_NE(made.err.find(said), std::string::npos) << said << "\n" << made.err;

    // Opens a cdrom0: path on a fresh run with the given disc. It finds the size by seeking to the
    // end, rewinds, and reads the whole file. Any descriptor of 0 or below gives the marker "<not
    // served>".
    auto served = [](const std::string& disc, const std::string& path) {
        freshRun();
        runOptions().discPath = disc;
        int fd = fioOpen(path.c_str(), kFioReadOnly);
        if (fd <= 0) return std::string("<not served>");
        std::string bytes(static_cast<size_t>(fioLseek(fd, 0, kFioSeekEnd)), '\0');
        fioLseek(fd, 0, kFioSeekSet);
        fioRead(fd, bytes.data(), static_cast<int>(bytes.size()));
        fioClose(fd);
        return bytes;
    };
    for (const char* path :
         {"cdrom0:\\THUMBS\\HELLO.JPG;1", "cdrom0:\\LINK.JPG;1", "cdrom0:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\PROG.SH;1",
          "cdrom0:\\OUTSIDE.TXT;1", "cdrom0:\\LINKDIR\\HELLO.JPG;1", "cdrom0:\\PIPE;1"}) {
        SCOPED_TRACE(path);
        // The folder and the image must agree for every path: the file they both serve, the deep
        // file, and each link and the pipe, whatever the folder gives for them.
        EXPECT_TRUE(served(image, path) == served(tree, path));
    }
    // Together with the comparison above, this shows that the folder disc serves neither of these
    // paths either.
    for (const char* path : {"cdrom0:\\LINK.JPG;1", "cdrom0:\\PIPE;1"}) EXPECT_EQ(served(image, path), "<not served>");
    // The deep folder also stands where the image keeps it, as genisoimage keeps it.
    EXPECT_EQ(served(image, "cdrom0:\\RR_MOVED\\H\\I\\J\\PROG.SH;1"), "#!/bin/sh\necho deep\n");
    freshRun();
}

TEST(IsoCommand, AFolderWithACheckErrorIsRefusedUnlessForced) {
    ScratchDir dir;
    writeSmallDisc(dir / "broken");
    std::filesystem::remove(dir / "broken/APPS/HELLO");
    struct Case {
        const char* name;
        bool oldImage;  // an image is at OUT before
        bool force;
    } cases[] = {{"no image before", false, false}, {"an image before", true, false}, {"forced", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir / "out/broken.iso";
        // Starts each case with an empty out folder, so the count of entries below sees only what
        // this run left.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        if (c.oldImage) writeFile(out, "the old image");
        std::vector<std::string> arguments = {dir / "broken", out};
        if (c.force) arguments.push_back("--force");
        RunResult run = iso(arguments);
        EXPECT_NE(run.err.find("GANTROVA.XML:7: error:"), std::string::npos) << run.err;
        if (!c.force) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("check found 1 error; no image is written"), std::string::npos) << run.err;
            EXPECT_EQ(readFile(out), c.oldImage ? "the old image" : "");
            // The out folder must hold the old image alone, or nothing at all. No partial file may
            // stay behind under any name.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), c.oldImage ? 1 : 0);
        } else {
            // --force writes the image anyway. The check of that image then finds the same error
            // at the same line.
            EXPECT_EQ(run.status, 0) << run.err;
            std::filesystem::create_directories(dir / "card");
            RunResult check = runGantrova({"check", "--disc", out, "--card", dir / "card"});
            EXPECT_EQ(check.status, 1);
            EXPECT_NE(check.err.find("GANTROVA.XML:7: error:"), std::string::npos) << check.err;
        }
    }
}

TEST(IsoCommand, BadArgumentsAreUsageErrorsAndWriteNothing) {
    ScratchDir dir;
    writeSmallDisc(dir / "small");
    writeFile(dir / "file.txt", "x");
    // A folder called folder.iso exists, so that naming an existing folder as OUT is refused.
    std::filesystem::create_directories(dir / "folder.iso");
    std::string out = dir / "out.iso";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* message;
    } cases[] = {
        {{}, {}, "takes the disc folder DIR and the image OUT.iso"},
        {{dir / "small"}, {}, "takes the disc folder DIR and the image OUT.iso"},
        {{dir / "small", out, "extra"}, {}, "takes the disc folder DIR and the image OUT.iso"},
        {{dir / "missing", out}, {}, "is not a folder"},
        {{dir / "file.txt", out}, {}, "is not a folder"},
        {{dir / "small", dir / "folder.iso"}, {}, "is a folder"},
        {{dir / "small", dir / "small/APPS/disc.iso"}, {}, "the image would hold itself"},
        {{dir / "small", out, "--volume", "MY-DISC"}, {}, "a volume name takes A-Z, 0-9 and _"},
        {{dir / "small", out, "--volume", std::string(33, 'A')}, {}, "32 at most"},
        {{dir / "small", out, "--volume", ""}, {}, "option '--volume' needs a name"},
        {{dir / "small", out, "--speed"}, {}, "--speed"},
        {{dir / "small", out}, {"SOURCE_DATE_EPOCH=yesterday"}, "SOURCE_DATE_EPOCH=yesterday is no date"},
        {{dir / "small", out}, {"SOURCE_DATE_EPOCH=99999999999"}, "is no date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult run = iso(c.arguments, c.environment);
        // Every usage error exits with status 2 and its message starts with "gantrova: iso: ". No
        // case may create OUT.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("gantrova: iso: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fileExists(out));
    }
    for (const std::vector<std::string>& help : {std::vector<std::string>{"help", "iso"}, {"iso", "--help"}}) {
        RunResult run = runGantrova(help);
        EXPECT_EQ(run.status, 0);
        // rfind from position 0 succeeds only at the very start, so the help text must begin with
        // the usage line.
        EXPECT_EQ(run.out.rfind("Usage: gantrova iso DIR OUT.iso", 0), 0u) << run.out;
        for (const char* option : {"--volume NAME", "--force", "SOURCE_DATE_EPOCH"})
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(runGantrova({"help"}).out.find("  iso "), std::string::npos);
}

// ---- Stops and faults, one point at a time ------------------------------------------

// Runs `gantrova iso ARGUMENTS` in a child process of the test, which `prepare` may set
// up first and `atStage` may stop; the child's exit status, or 128 + its signal.
int isoInChild(const std::vector<std::string>& arguments, const std::function<void()>& prepare,
               const IsoProgress& atStage) {
    // The child runs the command inside the test's own code rather than as a separate program, so
    // the atStage callback can act inside the command. prepare changes only the child's limits and
    // streams.
    pid_t child = fork();
    if (child == 0) {
        if (prepare) prepare();
        std::vector<std::string> words = {"iso"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers come from the strings in words, which live until _exit, so argv stays valid
        // for the whole call.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int status = isoCommandFollowed(static_cast<int>(words.size()), argv.data(), atStage);
        // _exit does not flush stdio buffers. Without this, messages still held in a buffer would
        // be lost.
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A run killed by a signal is reported as 128 plus the signal's number. SIGKILL, which is 9,
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct StopPoint {
    const char* name;
    IsoStage stage;
    int64_t afterBytes;  // for kWriting: the first piece that reaches this many bytes
};

TEST(IsoCommand, AStopAtAnyPointLeavesTheOldImageOrTheNewOneAndNothingElse) {
    ScratchDir dir;
    writeSmallDisc(dir / "small");
    std::string reference = dir / "reference.iso";
    ASSERT_EQ(iso({dir / "small", reference}).status, 0);
    // The size of a complete image. It sets the byte counts at which the writing stops take place.
    int64_t size = static_cast<int64_t>(readFile(reference).size());
    const StopPoint points[] = {
        {"opened", IsoStage::kStarted, 0},
        {"first piece", IsoStage::kWriting, 1},
        {"half written", IsoStage::kWriting, size / 2},
        {"all written", IsoStage::kWritten, 0},
        {"read back", IsoStage::kChecked, 0},
        {"in place", IsoStage::kInPlace, 0},
    };
    for (const StopPoint& point : points) {
        for (bool oldImage : {false, true}) {
            SCOPED_TRACE(std::string(point.name) + (oldImage ? ", an image before" : ", no image before"));
            std::filesystem::remove_all(dir / "out");
            std::filesystem::create_directories(dir / "out");
            std::string out = dir / "out/disc.iso";
            if (oldImage) writeFile(out, "the old image");
            // For kWriting, the kill comes at the first progress call whose byte count reaches
            // afterBytes. Every other stage is killed on its first call.
            int status = isoInChild({dir / "small", out}, nullptr, [&](IsoStage stage, int64_t bytes) {
                // SIGKILL cannot be caught, so no handler or cleanup code in the command runs
                // after it.
                if (stage == point.stage && (stage != IsoStage::kWriting || bytes >= point.afterBytes)) raise(SIGKILL);
            });
            EXPECT_EQ(status, 128 + SIGKILL);
            // OUT holds the new image only once the kInPlace stage is reached. At every earlier
            // stop it is still the old image, or absent, which reads as "".
            std::string expected = point.stage == IsoStage::kInPlace ? readFile(reference)
                                   : oldImage                        ? "the old image"
                                                                     : "";
            EXPECT_TRUE(readFile(out) == expected) << "OUT is neither the old image nor the new one";
            // No half image under another name either.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), expected.empty() ? 0 : 1);
        }
    }
}

TEST(IsoCommand, AFullDiskLeavesNoImage) {
    ScratchDir dir;
    writeSmallDisc(dir / "small");
    std::string reference = dir / "reference.iso";
    ASSERT_EQ(iso({dir / "small", reference}).status, 0);
    int64_t size = static_cast<int64_t>(readFile(reference).size());
    // Room for nothing, one sector, half the image, and one byte short of it. A write fails at a
    // different point each time.
    for (int64_t room : {int64_t{0}, int64_t{2048}, size / 2, size - 1}) {
        SCOPED_TRACE(room);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        std::string out = dir / "out/disc.iso";
        // The file size limit stands in for a full disk: a write past it fails (EFBIG).
        auto limitFiles = [room] {
            // Past the limit the kernel sends SIGXFSZ, which would end the child. With the signal
            // ignored, the write fails with EFBIG and the command's error path runs.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        // Status 1 is a failed run rather than a usage error. No old image exists, so the out
        // folder must end up empty.
        EXPECT_EQ(isoInChild({dir / "small", out}, limitFiles, nullptr), 1);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 0);
    }
}

TEST(IsoCommand, AFileThatDoesNotReadBackTheSameLeavesNoImage) {
    ScratchDir dir;
    struct Change {
        // Changing the file at kWritten, after the image is written and before it is read back,
        // makes the read-back find bytes that differ from the folder.
        const char* file;  // under the folder, changed once the image is written
        std::string bytes;
        const char* message;
    } changes[] = {
        {"THUMBS/HELLO.JPG", makeSolidJpeg(130, 155, kLongColor), "cdrom0:\\THUMBS\\HELLO.JPG;1 "},
        {"APPS/GREET.SH", "#!/bin/sh\necho greetings, and more\n", "cdrom0:\\APPS\\GREET.SH;1 is "},
        {"INSTALL.CNF", crlf({"cdrom0:\\APPS\\HELLO;1 mc0:GANTROVA/HELLO"}), "cdrom0:\\INSTALL.CNF;1 "},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.file);
        // The change is made on disk by the child, so the folder is rebuilt each time to drop the
        // previous case's edit.
        std::filesystem::remove_all(dir / "small");
        writeSmallDisc(dir / "small");
        std::string out = dir / "disc.iso", said = dir / "said.txt";
        auto keepMessages = [&] {
            // The child's stderr goes to said.txt, unbuffered, because isoInChild returns only the
            // exit status.
            if (std::freopen(said.c_str(), "w", stderr)) setvbuf(stderr, nullptr, _IONBF, 0);
        };
        int status = isoInChild({dir / "small", out}, keepMessages, [&](IsoStage stage, int64_t) {
            if (stage == IsoStage::kWritten) writeFile(dir / "small/" + change.file, change.bytes);
        });
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(fileExists(out));
        std::string messages = readFile(said);
        // The message names the cdrom0: path of the file that differs. The image must also be
        // removed, so OUT does not exist afterwards.
        EXPECT_NE(messages.find(std::string("gantrova: iso: ") + change.message), std::string::npos) << messages;
        EXPECT_NE(messages.find("the image does not read back as the folder; nothing is written"), std::string::npos);
    }
}

}  // namespace
