// gantrova check, run as a user runs it: broken discs (each showing one fault) give the
// expected FILE:LINE line and exit status, the demo disc passes, and --json holds the same
// findings as the text.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The lines of one well-formed item.
std::vector<std::string> itemLines(const std::string& name = "Demo",
                                   const std::string& path = "cdrom0:\\APPS\\RUN.SH;1",
                                   const std::string& image = "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                   const std::vector<std::string>& description = {"Runs the demo."}) {
    std::vector<std::string> lines = {"<item>", "<name>", name, "<path>", path, "<description>"};
    lines.insert(lines.end(), description.begin(), description.end());
    lines.insert(lines.end(), {"</description>", "<image>", image, "</item>"});
    return lines;
}

// A menu file: declaration and root start tag (lines 1-2), the body from line 3, the root end tag.
std::string menuFile(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<gantrova>"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("</gantrova>");
    return crlf(lines);
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JPEG written by libjpeg with the choices the menu's decoder must catch.
std::string specialJpeg(int width, int height, bool progressive, bool cmyk) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = cmyk ? 4 : 3;
    compress.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&compress);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * compress.input_components, 0x80);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

// The first 20 bytes of an ELF executable header for a machine (8 = the console's MIPS).
std::string elfHeader(int machine) {
    std::string header = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                          static_cast<char>(machine), 0};
    return header + std::string(64, '\0');
}

// A colour thumbnail cut in the middle of its coded data.
std::string truncatedJpeg() {
    std::vector<uint8_t> pixels(130 * 155 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    std::string full = encodeJpeg(130, 155, 3, pixels);
    size_t scan = full.find("\xFF\xDA");
    return full.substr(0, scan + (full.size() - scan) / 3);
}

const char kScript[] = "#!/bin/sh\necho hello\n";

struct BrokenDisc {
    const char* title;
    std::string menu;                           // GANTROVA.XML of the disc ("" = none)
    std::map<std::string, std::string> files;  // more files: "disc/..." or "card/..."
    std::string install;                        // INSTALL.CNF ("" = none)
    std::string expected;                       // a whole output line starts so ({disc}, {card} = roots)
    int status;
};

class Check : public ::testing::Test {
protected:
    // The disc of the cases: a runnable script and a good thumbnail, unless a case replaces them.
    void writeDisc(const BrokenDisc& broken) {
        std::map<std::string, std::string> files = {{"disc/APPS/RUN.SH", kScript},
                                                    {"disc/THUMBS/DEMO.JPG", makeSolidJpeg(130, 155, 0x3060C0)}};
        for (const auto& [path, bytes] : broken.files) files[path] = bytes;
        if (!broken.menu.empty()) files["disc/GANTROVA.XML"] = broken.menu;
        if (!broken.install.empty()) files["disc/INSTALL.CNF"] = broken.install;
        for (const auto& [path, bytes] : files) {
            if (bytes == "<dir>") {
                mkdir((root / path).c_str(), 0755);
                continue;
            }
            writeFile(root / path, bytes);
            if (bytes == kScript) chmod((root / path).c_str(), 0755);
        }
        mkdir((root / "disc").c_str(), 0755);
        mkdir((root / "card").c_str(), 0755);
    }
    std::string expand(std::string text) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{disc}", root / "disc"},
                                         {"{card}", root / "card"}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    }
    RunResult check(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"check", "--disc", root / "disc", "--card", root / "card"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runGantrova(arguments);
    }
    ScratchDir root;
};

bool hasLineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

const std::vector<std::string> kItem = itemLines();

const BrokenDisc kBrokenDiscs[] = {
    // The menu file's structure.
    {"no menu file", "", {}, "", "{disc}/GANTROVA.XML: error: no menu file: the disc has no GANTROVA.XML at its root, and the card has no GANTROVA/GANTROVA.XML ({card}/GANTROVA/GANTROVA.XML)", 1},
    {"menu file on the card only", "", {{"card/GANTROVA/GANTROVA.XML", menuFile(itemLines("Demo", "cdrom0:\\APPS\\GONE.ELF;1"))}}, "",
     "{card}/GANTROVA/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\GONE.ELF;1\" is not on the disc", 1},
    {"value missing", menuFile({"<item>", "<name>", "<path>", "cdrom0:\\APPS\\RUN.SH;1", "</item>"}), {}, "",
     "{disc}/GANTROVA.XML:5: error: the value of <name> is missing: the reader takes this tag line, \"<path>\"", 1},
    {"value on its tag's line", menuFile(joined({"<item>", "<name>Demo</name>"}, {"<path>", "cdrom0:\\APPS\\RUN.SH;1", "</item>"})),
     {}, "", "{disc}/GANTROVA.XML:4: error: a value on its tag's line is ignored: the reader takes the next line, \"<path>\", as the name", 1},
    {"description not closed", menuFile({"<item>", "<name>", "Demo", "<description>", "Text", "<image>",
                                         "cdrom0:\\THUMBS\\DEMO.JPG;1", "</item>"}), {}, "",
     "{disc}/GANTROVA.XML:8: error: \"<image>\" is read as description text: the description opened at line 6 has no </description>", 1},
    {"item not closed", menuFile(joined({"<item>", "<name>", "First", "<path>", "cdrom0:\\APPS\\RUN.SH;1"}, kItem)), {}, "",
     "{disc}/GANTROVA.XML:8: error: <item> inside the item of line 3: its </item> is missing", 1},
    {"item inside a description", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1", {"<item>"})), {}, "",
     "{disc}/GANTROVA.XML:9: error: this <item> is counted as an item, but read as description text", 1},
    {"item after the root end tag", menuFile(kItem) + crlf(kItem), {}, "",
     "{disc}/GANTROVA.XML:15: error: this item comes after </gantrova> (line 14)", 1},
    {"tag in other letter case", menuFile(joined({"<item>", "<Name>", "Demo"}, {"<path>", "cdrom0:\\APPS\\RUN.SH;1", "</item>"})), {}, "",
     "{disc}/GANTROVA.XML:4: error: \"<Name>\" is not read: tags are compared with their letter case, write <name>", 1},
    {"unknown tag", menuFile(joined({"<item>", "<title>"}, std::vector<std::string>(kItem.begin() + 1, kItem.end()))), {}, "",
     "{disc}/GANTROVA.XML:4: warning: the reader ignores \"<title>\": it is not one of the item's tags", 0},
    {"a tag inside a comment", menuFile(joined({"<!-- old item:", "<item>", "-->"}, kItem)), {}, "",
     "{disc}/GANTROVA.XML:4: error: this line is inside the comment opened at line 3", 1},
    // Line ends and lengths.
    {"LF-only line ends", "<gantrova>\n<item>\n<name>\nDemo\n<path>\ncdrom0:\\APPS\\RUN.SH;1\n<image>\n"
                          "cdrom0:\\THUMBS\\DEMO.JPG;1\n<description>\nx\n</description>\n</item>\n</gantrova>\n", {}, "",
     "{disc}/GANTROVA.XML:1: warning: 13 lines end (the first here) in LF without CR", 0},
    {"CR-only line ends", "<gantrova>\r<item>\r</item>\r</gantrova>\r", {}, "",
     "{disc}/GANTROVA.XML:1: error: lines end in CR alone", 1},
    {"NUL byte", menuFile({"<item>", "<name>", std::string("De\0mo", 5), "</item>"}), {}, "",
     "{disc}/GANTROVA.XML:5: error: a NUL byte: the line reader stops here", 1},
    {"line longer than the buffer", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                                       {std::string(300, 'x')})), {}, "",
     "{disc}/GANTROVA.XML:9: error: line is 301 characters long; the line reader keeps the first 255", 1},
    // What the screen shows of the texts.
    {"name longer than its field", menuFile(itemLines(std::string(70, 'N'))), {}, "",
     "{disc}/GANTROVA.XML:5: warning: the name is 70 characters long; its field holds 63, so the menu keeps \"NNN", 0},
    {"name wider than its box", menuFile(itemLines("Twenty Characters Ab")), {}, "",
     "{disc}/GANTROVA.XML:5: warning: the name is 20 characters (160 pixels) wide; its box is 138 pixels (17 characters), "
     "so the text runs 11 and 11 pixels past its left and right edges", 0},
    {"UTF-8 in a name", menuFile(itemLines("Caf\xC3\xA9")), {}, "",
     "{disc}/GANTROVA.XML:5: warning: in the name, \"\xC3\xA9\" is written in UTF-8 (bytes C3 A9), and the name box "
     "shows character codes 32-127 only: it shows as a blank cell, a blank cell", 0},
    {"accent in a description", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                                   {"Caf\xE9"})), {}, "",
     "{disc}/GANTROVA.XML:9: warning: in the description, byte 0xE9 (\"\xC3\xA9\" in ISO-8859-1) cannot be shown", 0},
    {"description longer than its field", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                                             std::vector<std::string>(5, std::string(250, 'd')))), {}, "",
     "{disc}/GANTROVA.XML:8: warning: the description is 1255 characters long with the line feed in front of each "
     "line; its field holds 1023, so the ticker stops at \"...ddd", 0},
    {"path longer than its field", menuFile(itemLines("Demo", "cdrom0:\\" + std::string(100, 'P'))), {}, "",
     "{disc}/GANTROVA.XML:7: error: the path is 108 characters long; its field holds 99", 1},
    // Programs.
    {"program missing", menuFile(itemLines("Demo", "cdrom0:\\APPS\\GONE.ELF;1")), {}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\GONE.ELF;1\" is not on the disc ({disc}/APPS/GONE.ELF)", 1},
    {"program not loadable", menuFile(kItem), {{"disc/APPS/RUN.SH", "plain text\n"}}, "",
     "{disc}/APPS/RUN.SH: error: this PC cannot load it: neither an ELF program nor a #! script", 1},
    {"console program", menuFile(kItem), {{"disc/APPS/RUN.SH", elfHeader(8)}}, "",
     "{disc}/APPS/RUN.SH: warning: a console (MIPS) program: this PC runs it only through an emulator given with --emulator", 0},
    {"card path in other letter case", menuFile(itemLines("Demo", "mc0:/APPS/run.sh")), {{"card/APPS/RUN.SH", kScript}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/APPS/run.sh\" is not on the card, which has mc0:/APPS/RUN.SH", 1},
    // Thumbnails.
    {"thumbnail missing", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\NONE.JPG;1")), {}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\NONE.JPG;1\" is not on the disc", 0},
    {"thumbnail of the wrong size", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", makeSolidJpeg(131, 155, 0x3060C0)}}, "",
     "{disc}/THUMBS/DEMO.JPG: error: the picture is 131 x 155; a thumbnail must be exactly 130 x 155", 1},
    {"greyscale thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", makeSolidJpeg(130, 155, 0x808080, true)}}, "",
     "{disc}/THUMBS/DEMO.JPG: error: a greyscale JPEG", 1},
    {"CMYK thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", specialJpeg(130, 155, false, true)}}, "",
     "{disc}/THUMBS/DEMO.JPG: error: a CMYK JPEG", 1},
    {"progressive thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", specialJpeg(130, 155, true, false)}}, "",
     "{disc}/THUMBS/DEMO.JPG: warning: a progressive JPEG", 0},
    {"truncated thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", truncatedJpeg()}}, "",
     "{disc}/THUMBS/DEMO.JPG: error: the picture is cut short: only ", 1},
    {"thumbnail not a JPEG", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", "\x89PNG\r\n\x1A\nrest"}}, "",
     "{disc}/THUMBS/DEMO.JPG: error: a PNG picture, not a JPEG", 1},
    {"disc path matching only without case", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\thumbs\\demo.jpg;1")), {}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\thumbs\\demo.jpg;1\" matches THUMBS/DEMO.JPG only because a disc ignores letter case", 0},
    // The installation list.
    {"installation line without destination", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1", ""}),
     "{disc}/INSTALL.CNF:1: error: no destination", 1},
    {"installation path too long", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/" + std::string(100, 'L'), ""}),
     "{disc}/INSTALL.CNF:1: error: a path is longer than 99 characters", 1},
    {"installation source missing", menuFile(kItem), {}, crlf({"cdrom0:\\GONE.ELF;1 mc0:/GANTROVA/GONE.ELF", "cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", ""}),
     "{disc}/INSTALL.CNF:1: error: source \"cdrom0:\\GONE.ELF;1\" does not open; the installation then skips the rest of the list (1 line)", 1},
    {"installation destination off the card", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 cdrom0:\\RUN.SH", ""}),
     "{disc}/INSTALL.CNF:1: error: destination \"cdrom0:\\RUN.SH\" is not on the memory card", 1},
    {"installation folder missing", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/APPS/RUN.SH", ""}),
     "{disc}/INSTALL.CNF:1: error: the card has no folder mc0:/APPS", 1},
    {"installed copy named in other letter case", menuFile(itemLines("Demo", "mc0:/GANTROVA/run.sh")), {},
     crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", ""}),
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/GANTROVA/run.sh\" differs only in letter case from the installation's copy mc0:/GANTROVA/RUN.SH", 1},
    {"installed script whose interpreter is missing", menuFile(itemLines("Demo", "mc0:/GANTROVA/RUN.SH")),
     {{"disc/APPS/RUN.SH", "#!/no/such/shell\n"}}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", ""}),
     "{disc}/APPS/RUN.SH: error: this PC cannot load it: its interpreter '/no/such/shell' is not a program on this computer", 1},
    {"lines after the list's end", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", "", "cdrom0:\\A;1 mc0:/GANTROVA/A"}),
     "{disc}/INSTALL.CNF:3: warning: the list ends at the short line 2", 0},
};

TEST_F(Check, EachBrokenDiscGivesItsLineAndStatus) {
    for (const BrokenDisc& broken : kBrokenDiscs) {
        SCOPED_TRACE(broken.title);
        std::string ignored = "rm -rf '" + root.path + "'/disc '" + root.path + "'/card";
        ASSERT_EQ(std::system(ignored.c_str()), 0);
        writeDisc(broken);
        RunResult run = check();
        EXPECT_EQ(run.status, broken.status) << run.err;
        EXPECT_TRUE(hasLineStarting(run.err, expand(broken.expected))) << run.err;
    }
}

TEST_F(Check, TheGoodFixtureHasNoFindingButTheMemoryNote) {
    writeDisc({"good", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN2.SH", ""}), "", 0});
    RunResult run = check();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              expand("{disc}/GANTROVA.XML: note: the menu holds 3,782,826 bytes (3.6 MiB) while it runs: "
                     "3,721,080 for its built-in pictures, 1,296 for 1 item and 60,450 for 1 thumbnail, "
                     "and up to " + std::to_string(makeSolidJpeg(130, 155, 0x3060C0).size()) +
                     " more while it reads a thumbnail file\n"
                     "gantrova: check: 0 errors, 0 warnings\n"));
}

TEST_F(Check, TheDemoDiscHasNoError) {
    RunResult run = runGantrova({"check", "--disc", std::string(GANTROVA_BINARY_DIR) + "/demo-disc", "--card",
                                 root.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find(": error: "), std::string::npos) << run.err;
    EXPECT_TRUE(hasLineStarting(run.err, "gantrova: check: 0 errors")) << run.err;
}

TEST_F(Check, JsonHoldsTheSameFindingsAsTheText) {
    // Several findings at once, with quotes, backslashes and UTF-8 in their messages.
    writeDisc({"many", menuFile(joined(itemLines("Caf\xC3\xA9 \"Quoted\" Name Too Wide", "cdrom0:\\APPS\\GONE.ELF;1"),
                                      itemLines("Second", "mc0:/X", "cdrom0:\\THUMBS\\NONE.JPG;1"))),
               {}, "", "", 1});
    RunResult text = check();
    RunResult json = check({"--json"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, "");
    writeFile(root / "findings.json", json.out);
    // The findings written back in the text form by Python's JSON reader.
    RunResult parsed = runProgram(
        "/usr/bin/python3",
        {"-c",
         "import json, sys\n"
         "out = ''\n"
         "for f in json.load(open(sys.argv[1], encoding='utf-8')):\n"
         "    assert set(f) == {'file', 'line', 'severity', 'message'}\n"
         "    where = f['file'] + (':%d' % f['line'] if f['line'] else '')\n"
         "    out += '%s: %s: %s\\n' % (where, f['severity'], f['message'])\n"
         "sys.stdout.buffer.write(out.encode('utf-8'))\n",
         root / "findings.json"});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    std::string textFindings = text.err.substr(0, text.err.rfind("gantrova: check:"));
    EXPECT_EQ(parsed.out, textFindings);
    EXPECT_GE(std::count(textFindings.begin(), textFindings.end(), '\n'), 5);
}

TEST_F(Check, UsageErrorsAndHelp) {
    struct Usage {
        std::vector<std::string> arguments;
        int status;
        std::string inErr;
        std::string inOut;
    };
    const Usage cases[] = {
        {{"check", "--frobnicate"}, 2, "gantrova: check: unknown option '--frobnicate'", ""},
        {{"check", "--disc"}, 2, "gantrova: check: option '--disc' needs a value", ""},
        {{"check", "--disc", root / "nowhere"}, 2, "gantrova: check: --disc " + root / "nowhere", ""},
        {{"check", "extra"}, 2, "gantrova: check: unexpected argument 'extra'", ""},
        {{"help", "check"}, 0, "", "Usage: gantrova check [--disc PATH] [--card PATH] [--json]"},
        {{"check", "--help"}, 0, "", "Usage: gantrova check [--disc PATH] [--card PATH] [--json]"},
    };
    for (const Usage& usage : cases) {
        SCOPED_TRACE(usage.arguments.back());
        RunResult run = runGantrova(usage.arguments);
        EXPECT_EQ(run.status, usage.status);
        EXPECT_NE(run.err.find(usage.inErr), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(usage.inOut), std::string::npos) << run.out;
    }
}

}  // namespace
