// gantrova menu, run as a user runs it: menus built from programs and pictures on a disc
// folder and a card image, what the menu then shows, and texts, programs, pictures and
// folders it refuses without changing a byte.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/gfx/gfx_host.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The tool's own helper program from the build folder, used wherever a native executable is
// needed. In the listings its file name shows up cut to eight upper-case characters (GANTROVA in
// APPS).
const std::string kNativeProgram = std::string(GANTROVA_BINARY_DIR) + "/gantrova_args";

// Runs the real executable as "gantrova menu" followed by the given arguments, and passes the
// options (such as an environment) through unchanged.
RunResult menu(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
    std::vector<std::string> all = {"menu"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runGantrova(all, options);
}

// A picture whose colours change across it, so that a thumbnail's place and scale show.
std::vector<uint32_t> gradient(int width, int height, int seed) {
    // The red byte rises with x and is offset by the seed, the green byte rises with y, and the
    // blue byte is the seed times three. Each is masked to 0..255, in the 0x00BBGGRR layout that
    // decodeJpegFile also produces. For example, at width 640, x = 320 and seed 0 give 320 * 255 /
    // 640 = 127 in the low byte.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>((x * 255 / width + seed) & 0xFF) |
                                                         static_cast<uint32_t>(y * 255 / height) << 8 |
                                                         static_cast<uint32_t>((seed * 3) & 0xFF) << 16;
    return pixels;
}

void writePng(const std::string& path, int width, int height, int seed) {
    std::vector<uint32_t> pixels = gradient(width, height, seed);
    // ASSERT inside a void helper only returns from the helper, so a failed write shows as a
    // failure but the calling test goes on.
    ASSERT_TRUE(gfxWritePixelsPng(pixels.data(), width, height, path.c_str()));
}

void writeJpeg(const std::string& path, int width, int height, int seed) {
    std::vector<uint32_t> pixels = gradient(width, height, seed);
    std::vector<uint8_t> rgb;
    // Unpacks each pixel low byte first, so the encoder gets the red, green and blue order that
    // gradient packs.
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
    writeFile(path, encodeJpeg(width, height, 3, rgb));
}

// A JPEG file decoded by libjpeg, as 0x00BBGGRR pixels.
PngImage decodeJpegFile(const std::string& path) {
    std::string bytes = readFile(path);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // With libjpeg's standard error manager, a fatal decode error ends the process rather than
    // returning, so a broken reference JPEG stops the whole test binary.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // The output colour space has to be chosen after the header is read and before decompression
    // starts; JCS_RGB gives three bytes per pixel, which matches the row buffer below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    PngImage image;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    // Reads one scanline per call into the single row buffer and packs each pixel as red | green
    // << 8 | blue << 16, the same layout as the screenshot pixels it is compared against.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// The mean and largest difference, per colour channel, between a 130 x 155 region of the
// screen and a thumbnail.
void compareRegion(const PngImage& screen, int left, int top, const PngImage& thumb, double& mean, int& largest) {
    // The sum is kept in a long because it covers every channel of every pixel. A 130 x 155
    // thumbnail gives 60,450 differences of up to 255 each.
    long total = 0;
    largest = 0;
    for (int y = 0; y < thumb.height; ++y)
        for (int x = 0; x < thumb.width; ++x)
            for (int shift : {0, 8, 16}) {
                int a = static_cast<int>(screen.at(left + x, top + y) >> shift & 0xFF);
                int b = static_cast<int>(thumb.at(x, y) >> shift & 0xFF);
                total += std::abs(a - b);
                largest = std::max(largest, std::abs(a - b));
            }
    // The mean is taken over width * height * 3 channel samples, so a mean of 2.0 means an average
    // difference of two levels per colour channel.
    mean = static_cast<double>(total) / (thumb.width * thumb.height * 3);
}

std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that does not exist lists as empty, so tests can ask for THUMBS before anything
    // made it.
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, because directory_iterator gives no fixed order and the tests compare whole vectors.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MenuToolTest, ThreeAddedProgramsMakeACleanDiscThatShowsTheirPictures) {
    ScratchDir dir;
    // The disc folder is not created here; the first add makes it.
    std::string disc = dir / "disc";
    writeFile(dir / "hello.sh", "#!/bin/sh\necho hello\n");
    writeFile(dir / "ps2game.elf", consoleElfHeader());
    writePng(dir / "one.png", 640, 480, 0);
    writeJpeg(dir / "two.jpg", 200, 300, 90);
    writePng(dir / "three.png", 60, 40, 170);
    struct Added {
        std::string program, picture, name;
    };
    // The order of these adds is the order of the items, and so the left-to-right place on the
    // screen that the loop at the end checks.
    std::vector<Added> adds = {{kNativeProgram, "one.png", "Args"},
                               {dir / "hello.sh", "two.jpg", "Hello"},
                               {dir / "ps2game.elf", "three.png", "Ps2game"}};
    // A console program runs through the emulator of the settings file, as check would judge it.
    writeFile(dir / "config/gantrova/gantrova.conf", "emulator = true {}\n");
    RunOptions withEmulator;
    // XDG_CONFIG_HOME points the tool at dir/config, so it reads the gantrova/gantrova.conf
    // written above; runs without this environment see no emulator.
    withEmulator.environment = {"XDG_CONFIG_HOME=" + dir / "config"};
    for (const Added& add : adds) {
        RunResult run = menu({"--disc", disc, "add", add.program, "--picture", dir / add.picture, "--description",
                              "A line about " + add.name},
                             withEmulator);
        ASSERT_EQ(run.status, 0) << run.err;
        // Each add writes a progress line containing "added item" to standard error, not standard
        // output.
        EXPECT_NE(run.err.find("added item"), std::string::npos) << run.err;
    }
    // Program files keep their extension in upper case. The native program, which has none, is
    // stored under the first eight characters of its name.
    EXPECT_EQ(listing(disc + "/APPS"), (std::vector<std::string>{"GANTROVA", "HELLO.SH", "PS2GAME.ELF"}));
    // Each thumbnail is named after its program's stored base name with .JPG, whatever format the
    // source picture had.
    EXPECT_EQ(listing(disc + "/THUMBS"), (std::vector<std::string>{"GANTROVA.JPG", "HELLO.JPG", "PS2GAME.JPG"}));
    std::string menuFile = readFile(disc + "/GANTROVA.XML");
    // Values sit on their own line, indented four spaces, and lines end in CR LF.
    EXPECT_NE(menuFile.find("<name>\r\n    Hello\r\n"), std::string::npos);
    // Holds only if the first LF in the file directly follows a CR, which shows the writer does
    // not emit bare LF line ends.
    EXPECT_EQ(menuFile.find('\n'), menuFile.find("\r\n") + 1) << "CR LF line ends";

    fs::create_directories(dir / "card");
    RunResult check = runGantrova({"check", "--disc", disc, "--card", dir / "card"}, withEmulator);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.err.find("0 errors, 0 warnings\n"), std::string::npos) << check.err;
    // Without the emulator, launching the console program would fail: check says so.
    check = runGantrova({"check", "--disc", disc, "--card", dir / "card"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find("is a console (MIPS) program, and no emulator is set"), std::string::npos) << check.err;

    std::string shot = dir / "shot.png";
    // The menu runs headless until virtual time 7000 ms, then saves a screenshot of what it shows.
    RunResult run = runGantrova({"--headless", "--disc", disc, "--card", dir / "card", "--language", "en", "--until",
                                 "7000", "--screenshot", shot});
    ASSERT_EQ(run.status, 0) << run.err;
    PngImage screen;
    ASSERT_TRUE(readPng(shot, screen));
    for (int place = 0; place < 3; ++place) {
        SCOPED_TRACE(adds[static_cast<size_t>(place)].picture);
        std::string reference = dir / ("reference-" + std::to_string(place) + ".jpg");
        // The thumb subcommand makes the thumbnail the same way add does, which gives a reference
        // for what each slot should show.
        ASSERT_EQ(runGantrova({"thumb", dir / adds[static_cast<size_t>(place)].picture, reference}).status, 0);
        PngImage thumb = decodeJpegFile(reference);
        ASSERT_EQ(thumb.width, 130);
        double mean;
        int largest;
        // Slots are 160 pixels apart, starting at x = 30 and y = 75. Places 0, 1 and 2 start at x
        // = 30, 190 and 350.
        compareRegion(screen, 160 * place + 30, 75, thumb, mean, largest);
        // The menu's own decoder rounds its colour conversion a little differently.
        EXPECT_LT(mean, 2.0);
        EXPECT_LE(largest, 12);
    }
}

TEST(MenuToolTest, TextsTheMenuCannotShowAreRefusedAndNothingIsWritten) {
    ScratchDir dir;
    std::string disc = dir / "disc";
    writeFile(dir / "run.sh", "#!/bin/sh\n");
    // One good item first, so the refusals below have an existing menu and APPS folder that must
    // stay unchanged.
    ASSERT_EQ(menu({"--disc", disc, "add", dir / "run.sh", "--name", "Kept"}).status, 0);
    std::string before = readFile(disc + "/GANTROVA.XML");
    auto appsBefore = listing(disc + "/APPS");
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // Each case pairs the options of a refused add with a part of its message. Width is measured
    // in pixels of the box as well as in bytes of the field, bytes outside ASCII are named in hex,
    // and markup-like text is refused in both name and description.
    std::vector<Case> cases = {
        {{"--name", "A name far too wide for its box"}, "its box is 138 pixels (17 characters)"},
        {{"--name", std::string(70, 'x')}, "its field holds 63"},
        {{"--name", "Caf\xC3\xA9"}, "(UTF-8 bytes C3 A9)"},
        {{"--name", "Ok", "--description",
          "Ma\xC3\xB1"
          "ana"},
         "in the description"},
        {{"--name", "Ok", "--description", "</description>"}, "GANTROVA.XML:"},
        {{"--name", "Ok", "--description", "<item>"}, "read as description text"},
    };
    for (const Case& c : cases) {
        // The last option is the offending text, which names the case in a failure message.
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> arguments = {"--disc", disc, "add", dir / "run.sh"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        RunResult run = menu(arguments);
        // Text the menu cannot show is a usage error with status 2, unlike bad files, which give
        // status 1 (see BadProgramsPicturesAndMenusAreNamedAndLoseNothing).
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), before);
        EXPECT_EQ(listing(disc + "/APPS"), appsBefore);
    }
    // Editing an existing item is held to the same text rules as adding one.
    RunResult edit = menu({"--disc", disc, "edit", "1", "--name", "Se\xC3\xB1or"});
    EXPECT_EQ(edit.status, 2) << edit.err;
    EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), before);

    // Usage errors, and the help from the same definitions.
    EXPECT_EQ(menu({"add", dir / "run.sh"}).status, 2);
    // Giving both --disc and --card is refused as well.
    EXPECT_EQ(menu({"--disc", disc, "--card", dir / "card", "ls"}).status, 2);
    EXPECT_EQ(menu({"--disc", disc, "frobnicate"}).status, 2);
    // Only one item exists, so item 2 is out of range.
    EXPECT_EQ(menu({"--disc", disc, "rm", "2"}).status, 2);
    RunResult help = runGantrova({"help", "menu"});
    EXPECT_EQ(help.status, 0);
    // The help text comes from the same option definitions, so each subcommand and option named
    // here must appear in it.
    for (const char* word : {"add", "ls", "rm", "move", "edit", "scan", "--picture", "--force"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(MenuToolTest, RemoveMoveEditAndTheJsonListing) {
    ScratchDir dir;
    std::string disc = dir / "disc";
    for (const char* name : {"alpha", "beta", "gamma"}) {
        writeFile(dir / (std::string(name) + ".sh"), "#!/bin/sh\n");
        // The first letter's character code is the seed, which gives each program a picture of its
        // own. At 130 x 155 the pictures are already thumbnail size.
        writePng(dir / (std::string(name) + ".png"), 130, 155, name[0]);
        ASSERT_EQ(menu({"--disc", disc, "add", dir / (std::string(name) + ".sh"), "--picture",
                        dir / (std::string(name) + ".png")})
                      .status,
                  0);
    }
    // Moves item 3 (gamma) to position 1, giving gamma, alpha, beta; the edit below then changes
    // item 2, which is now alpha.
    ASSERT_EQ(menu({"--disc", disc, "move", "3", "1"}).status, 0);
    // Repeating --description adds one line for each occurrence. The new picture is stored as
    // ALPHA1.JPG, and ALPHA.JPG is no longer listed afterwards.
    RunResult edit = menu({"--disc", disc, "edit", "2", "--name", "First Letter", "--description", "Line one",
                           "--description", "Line two", "--picture", dir / "gamma.png"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    RunResult ls = menu({"--disc", disc, "ls", "--json"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    // Names default to the program's base name with a capital first letter. Paths are disc paths
    // with backslashes and a ;1 ending, doubled here by JSON escaping.
    EXPECT_EQ(ls.out,
              "[\n"
              "  {\"number\": 1, \"name\": \"Gamma\", \"program\": \"cdrom0:\\\\APPS\\\\GAMMA.SH;1\", "
              "\"thumbnail\": \"cdrom0:\\\\THUMBS\\\\GAMMA.JPG;1\", \"description\": []},\n"
              "  {\"number\": 2, \"name\": \"First Letter\", \"program\": \"cdrom0:\\\\APPS\\\\ALPHA.SH;1\", "
              "\"thumbnail\": \"cdrom0:\\\\THUMBS\\\\ALPHA1.JPG;1\", \"description\": [\"Line one\", \"Line two\"]},\n"
              "  {\"number\": 3, \"name\": \"Beta\", \"program\": \"cdrom0:\\\\APPS\\\\BETA.SH;1\", "
              "\"thumbnail\": \"cdrom0:\\\\THUMBS\\\\BETA.JPG;1\", \"description\": []}\n"
              "]\n");
    // The replaced thumbnail went with the edit; the removed item takes its files along.
    ASSERT_EQ(menu({"--disc", disc, "rm", "1"}).status, 0);
    // Removing item 1 (gamma) removes GAMMA.SH and GAMMA.JPG as well.
    EXPECT_EQ(listing(disc + "/APPS"), (std::vector<std::string>{"ALPHA.SH", "BETA.SH"}));
    EXPECT_EQ(listing(disc + "/THUMBS"), (std::vector<std::string>{"ALPHA1.JPG", "BETA.JPG"}));
    RunResult text = menu({"--disc", disc, "ls"});
    // The plain listing pads the number and name into fixed-width columns.
    EXPECT_EQ(text.out,
              "  1  First Letter       cdrom0:\\APPS\\ALPHA.SH;1  cdrom0:\\THUMBS\\ALPHA1.JPG;1\n"
              "  2  Beta               cdrom0:\\APPS\\BETA.SH;1  cdrom0:\\THUMBS\\BETA.JPG;1\n");
    fs::create_directories(dir / "card");
    // check passes against an empty card folder, so the disc stands on its own after the changes.
    EXPECT_EQ(runGantrova({"check", "--disc", disc, "--card", dir / "card"}).status, 0);

    // A hand-written menu keeps its other lines through a change.
    std::string handWritten =
        "<gantrova>\r\n<!-- mine -->\r\n<item>\r\n<name>\r\nOld\r\n<path>\r\n"
        "cdrom0:\\APPS\\BETA.SH;1\r\n</item>\r\n</gantrova>\r\n";
    writeFile(disc + "/GANTROVA.XML", handWritten);
    // --at 1 puts the new item before the existing one.
    ASSERT_EQ(menu({"--disc", disc, "add", dir / "beta.sh", "--at", "1", "--name", "New"}).status, 0);
    std::string after = readFile(disc + "/GANTROVA.XML");
    // rfind with start position 0 tests that the text begins with this prefix. The comment line
    // stays, and the new item is written with indentation.
    EXPECT_EQ(after.rfind("<gantrova>\r\n<!-- mine -->\r\n  <item>\r\n    <name>\r\n    New\r\n", 0), 0u) << after;
    EXPECT_NE(after.find("<item>\r\n<name>\r\nOld\r\n"), std::string::npos) << after;
}

TEST(MenuToolTest, ScanMakesItemsOfTheProgramsInAFolderAndSaysWhatItSkips) {
    ScratchDir dir;
    std::string folder = dir / "mine";
    fs::create_directories(folder);
    // A copy under a lower-case name with an underscore, to show how scan turns a file name into
    // an item name (Zeta Tool) and a short file name (ZETA_TOO).
    fs::copy_file(kNativeProgram, folder + "/zeta_tool");
    writeFile(folder + "/My Game \xC3\xB1u.sh", "#!/bin/sh\necho game\n");
    // A text file with the program's base name supplies the item: its first line is the name, and
    // the following lines are the description lines.
    writeFile(folder + "/My Game \xC3\xB1u.txt", "Space Race\nRace through space.\nTwo players.\n");
    writePng(folder + "/My Game \xC3\xB1u.png", 300, 300, 40);
    // Files that do not belong to a program: a picture and a text of their own, and a file that is
    // not executable.
    writePng(folder + "/holiday.png", 50, 50, 1);
    writeFile(folder + "/notes.txt", "remember\n");
    writeFile(folder + "/data.bin", "\x01\x02");
    std::string disc = dir / "disc";
    RunResult run = menu({"--disc", disc, "scan", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    // The bare "skipped " makes sure a summary line mentions skips at all. Each skipped file is
    // then named with its reason.
    for (const char* skipped : {"skipped " /* holiday */, "holiday.png: a picture with no program",
                                "notes.txt: a text with no program", "data.bin: not a program"})
        EXPECT_NE(run.err.find(skipped), std::string::npos) << skipped << "\n" << run.err;
    RunResult ls = menu({"--disc", disc, "ls"});
    // The short file name drops the spaces and stays within eight characters. An item without a
    // picture shows "-" for the thumbnail.
    EXPECT_EQ(ls.out,
              "  1  Space Race         cdrom0:\\APPS\\MYGAMENU.SH;1  cdrom0:\\THUMBS\\MYGAMENU.JPG;1\n"
              "  2  Zeta Tool          cdrom0:\\APPS\\ZETA_TOO;1  -\n");
    // Description lines are written indented four spaces and end in CR LF, like names.
    EXPECT_NE(readFile(disc + "/GANTROVA.XML").find("Race through space.\r\n    Two players.\r\n"), std::string::npos);
    fs::create_directories(dir / "card");
    RunResult check = runGantrova({"check", "--disc", disc, "--card", dir / "card"});
    EXPECT_EQ(check.status, 0) << check.err;

    // A folder of a thousand files: every program becomes an item, with a name of its own.
    std::string many = dir / "many";
    // Only every tenth file (i = 0, 10, ... 990) is a shell script, so the folder holds 100
    // programs among 1,000 files.
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        // Every program shares its first eight characters, "program-", so cutting names alone
        // would make them collide.
        std::snprintf(name, sizeof name, "/program-%04d%s", i, i % 10 == 0 ? ".sh" : ".dat");
        writeFile(many + name, i % 10 == 0 ? "#!/bin/sh\n" : "data\n");
    }
    RunResult big = menu({"--disc", dir / "big", "scan", many});
    // Only the first 2,000 characters of standard error are printed, because it names about 900
    // skipped files.
    ASSERT_EQ(big.status, 0) << big.err.substr(0, 2000);
    EXPECT_NE(big.err.find("added 100 items"), std::string::npos);
    // 100 separate files in APPS show that each program got a short name of its own.
    EXPECT_EQ(listing(dir / "big/APPS").size(), 100u);
    RunResult bigList = menu({"--disc", dir / "big", "ls", "--json"});
    // The last program is item 100. Its name comes from "program-0990" with the dash turned into a
    // space and a capital first letter.
    EXPECT_NE(bigList.out.find("{\"number\": 100, \"name\": \"Program 0990\""), std::string::npos);
}

TEST(MenuToolTest, ACardImageTakesTheSameChanges) {
    ScratchDir dir;
    std::string card = dir / "card.ps2";
    // The card subcommand formats a new card image file, and the menu commands then work inside
    // that image.
    ASSERT_EQ(runGantrova({"card", "format", card}).status, 0);
    writeFile(dir / "games/hello.sh", "#!/bin/sh\necho hello\n");
    writeFile(dir / "games/hello.txt", "Hello There\nSays hello.\n");
    writeJpeg(dir / "games/hello.jpg", 260, 310, 7);
    RunResult scan = menu({"--card", card, "scan", dir / "games"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    RunResult add = menu(
        {"--card", card, "add", kNativeProgram, "--name", "Args", "--picture", dir / "games/hello.jpg"});
    ASSERT_EQ(add.status, 0) << add.err;
    // Moves the added Args item in front of the scanned Hello item.
    ASSERT_EQ(menu({"--card", card, "move", "2", "1"}).status, 0);

    RunResult ls = runGantrova({"card", "ls", card, "GANTROVA/APPS"});
    EXPECT_NE(ls.out.find("HELLO.SH"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("GANTROVA"), std::string::npos) << ls.out;
    RunResult get = runGantrova({"card", "get", card, "GANTROVA/GANTROVA.XML", "-"});
    ASSERT_EQ(get.status, 0);
    // On a card, paths use mc0:/GANTROVA/... with forward slashes and no ;1 ending, unlike disc
    // paths.
    EXPECT_NE(get.out.find("  <item>\r\n    <name>\r\n    Args\r\n    <path>\r\n    mc0:/GANTROVA/APPS/GANTROVA\r\n"),
              std::string::npos)
        << get.out;
    EXPECT_NE(get.out.find("Hello There\r\n    <path>\r\n    mc0:/GANTROVA/APPS/HELLO.SH\r\n"), std::string::npos);
    // The program is stored byte for byte, read back through card get with "-" meaning standard
    // output.
    EXPECT_EQ(runGantrova({"card", "get", card, "GANTROVA/APPS/HELLO.SH", "-"}).out, "#!/bin/sh\necho hello\n");
    // card check tests the image's own structure, while the later check tests the menu on it.
    EXPECT_EQ(runGantrova({"card", "check", card}).status, 0);
    RunResult check = runGantrova({"check", "--card", card});
    EXPECT_EQ(check.status, 0) << check.err;

    // A refused change leaves the image byte for byte as it was.
    std::string before = readFile(card);
    // Twenty wide characters overflow the name box: a text refusal, status 2.
    EXPECT_EQ(menu({"--card", card, "edit", "1", "--name", std::string(20, 'w')}).status, 2);
    // A text file is not a program: status 1.
    EXPECT_EQ(menu({"--card", card, "add", dir / "games/hello.txt"}).status, 1);
    EXPECT_EQ(readFile(card) == before, true);
}

TEST(MenuToolTest, BadProgramsPicturesAndMenusAreNamedAndLoseNothing) {
    ScratchDir dir;
    std::string disc = dir / "disc";
    writeFile(dir / "ok.sh", "#!/bin/sh\n");
    ASSERT_EQ(menu({"--disc", disc, "add", dir / "ok.sh"}).status, 0);
    std::string before = readFile(disc + "/GANTROVA.XML");
    // A minimal ELF header, which the tool should report as being for another machine.
    std::string otherMachine = std::string(
                                   "\x7F"
                                   "ELF\x01\x01\x01",
                                   7) +
                               std::string(9, '\0') + std::string("\x02\x00\x28\x00", 4) + std::string(32, '\0');
    writeFile(dir / "arm.elf", otherMachine);
    writeFile(dir / "noscript.sh", "#!/no/such/interpreter\n");
    // Begins like a JPEG file and then holds plain text, so it fails only when decoded.
    writeFile(dir / "broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "not really a picture");
    writeFile(dir / "text.png", "hello");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each case must fail with status 1 and leave the menu file, APPS and THUMBS untouched.
    std::vector<Case> cases = {
        {{"add", dir / "arm.elf"}, "an ELF program for another machine (machine 40)"},
        {{"add", dir / "noscript.sh"}, "its interpreter '/no/such/interpreter' is not a program"},
        {{"add", dir / "missing"}, "No such file or directory"},
        {{"add", dir.path}, "a folder"},
        {{"add", dir / "ok.sh", "--picture", dir / "broken.jpg"}, "broken.jpg"},
        {{"add", dir / "ok.sh", "--picture", dir / "text.png"}, "neither a JPEG nor a PNG picture"},
        {{"edit", "1", "--picture", dir / "text.png"}, "neither a JPEG nor a PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"--disc", disc};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult run = menu(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), before);
        EXPECT_EQ(listing(disc + "/APPS"), (std::vector<std::string>{"OK.SH"}));
        // THUMBS never appears, even in the picture cases, so pictures are checked before anything
        // is written to the disc.
        EXPECT_FALSE(fs::exists(disc + "/THUMBS"));
    }

    // A menu whose item has no end: the tool says where, and leaves it for a person to mend.
    std::string damaged = "<gantrova>\r\n<item>\r\n<name>\r\nHalf\r\n";
    writeFile(disc + "/GANTROVA.XML", damaged);
    RunResult run = menu({"--disc", disc, "add", dir / "ok.sh"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("item 1 has no </item> (line 2)"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), damaged);

    // A change that leaves check's error is taken back, or kept with --force.
    before =
        "<gantrova>\r\n<item>\r\n<name>\r\nGone\r\n<path>\r\ncdrom0:\\APPS\\GONE.SH;1\r\n</item>\r\n"
        "</gantrova>\r\n";
    writeFile(disc + "/GANTROVA.XML", before);
    // The add itself is valid, but the check run after it still finds GONE.SH missing, so the
    // change is undone and the tool reports "taken back".
    RunResult refused = menu({"--disc", disc, "add", dir / "ok.sh", "--name", "Second"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is not on the disc"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("taken back"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(disc + "/GANTROVA.XML"), before);
    EXPECT_EQ(listing(disc + "/APPS"), (std::vector<std::string>{"OK.SH"}));
    // --force comes before the subcommand and keeps the change despite the check error.
    RunResult forced = menu({"--disc", disc, "--force", "add", dir / "ok.sh", "--name", "Second"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readFile(disc + "/GANTROVA.XML").find("Second"), std::string::npos);
}

}  // namespace
