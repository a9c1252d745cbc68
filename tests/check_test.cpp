// gantrova check, run as a user runs it: broken discs (each showing one fault) give the
// expected FILE:LINE line and exit status, the demo disc passes, and --json holds the same
// findings as the text.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Every line, the last one too, gets CR LF, so an empty last element adds a bare CRLF line,
    // which is how the installation lists end.
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The lines of one well-formed item.
std::vector<std::string> itemLines(const std::string& name = "Demo",
                                   const std::string& path = "cdrom0:\\APPS\\RUN.SH;1",
                                   const std::string& image = "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                   const std::vector<std::string>& description = {"Runs the demo."}) {
    // Each tag sits on its own line with its value on the next line; inside menuFile, kItem's
    // lines land as <item> 3, name 5, path 7, description text from 9, <image> 11, image path 12,
    // </item> 13.
    std::vector<std::string> lines = {"<item>", "<name>", name, "<path>", path, "<description>"};
    // Each description element is one more line, so a longer description pushes <image> and the
    // image path down by the same count.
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

// Takes the first list by value and appends the second, so neither of the caller's lists changes;
// the 500-item case calls it once per item.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JPEG written by libjpeg with the choices the menu's decoder must catch.
std::string specialJpeg(int width, int height, bool progressive, bool cmyk) {
    // Both structs start zeroed; jpeg_std_error installs libjpeg's standard handler, which ends
    // the process on an error instead of returning.
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and sets buffer and size when compression
    // finishes; both must start empty.
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    // The component count and colour space are set before jpeg_set_defaults, because the defaults
    // it picks depend on in_color_space.
    compress.input_components = cmyk ? 4 : 3;
    compress.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&compress);
    // The progressive scan script is chosen after jpeg_set_defaults, so the defaults do not
    // replace it.
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    // One row of mid-grey 0x80 in every component, width times components bytes long, reused for
    // every scanline.
    std::vector<unsigned char> row(static_cast<size_t>(width) * compress.input_components, 0x80);
    // Writes one scanline per call until all rows are in; next_scanline counts the rows written so
    // far.
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    // The bytes are copied out before the buffer that jpeg_mem_dest allocated is freed with free.
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

// The first 20 bytes of an ELF executable header for a machine (8 = the console's MIPS).
std::string elfHeader(int machine) {
    // Twenty header bytes with the machine value at byte 18, followed by 64 NUL bytes, so the file
    // is 84 bytes long.
    std::string header = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, static_cast<char>(machine), 0};
    return header + std::string(64, '\0');
}

// A colour thumbnail cut in the middle of its coded data.
std::string truncatedJpeg() {
    // 130 x 155 colour pixels with a changing pattern, so the coded data after the header is long
    // enough to cut.
    std::vector<uint8_t> pixels(130 * 155 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    std::string full = encodeJpeg(130, 155, 3, pixels);
    // The JPEG start-of-scan marker; everything before it is kept, plus a third of the rest: a
    // 6,000-byte file with the marker at 600 keeps 600 + 5,400 / 3 = 2,400 bytes.
    size_t scan = full.find("\xFF\xDA");
    return full.substr(0, scan + (full.size() - scan) / 3);
}

// writeDisc makes a file executable only when its bytes equal these exactly, so the plain-text and
// bad-interpreter programs of the cases stay as written.
const char kScript[] = "#!/bin/sh\necho hello\n";

// One case of kBrokenDiscs: the files to lay out, the start of one output line check must give,
// and the exit status it must end with.
struct BrokenDisc {
    const char* title;
    std::string menu;                          // GANTROVA.XML of the disc ("" = none)
    std::map<std::string, std::string> files;  // more files: "disc/..." or "card/..."
    std::string install;                       // INSTALL.CNF ("" = none)
    std::string expected;                      // a whole output line starts so ({disc}, {card} = roots;
                                               // ending in a line feed: the whole line)
    int status;
    bool cardImage = false;  // the "card/..." files go onto a card image
};

// Digits grouped by threes, as check writes sizes.
std::string withCommas(size_t value) {
    // Puts a comma before each digit whose count of digits after it is a multiple of three: for
    // 1234567 (7 digits) commas go before indexes 1 and 4, giving 1,234,567; a value under 1,000
    // gets none.
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Gives a file of a card image (made without ECC) a length far past the card, so that
// the image lists it and reading it fails.
void spoilCardFileLength(const std::string& image, const std::string& name) {
    // The whole image is read into memory, patched and written back.
    std::string card = readFile(image);
    // A directory entry holds its length at byte 4 and its name at byte 0x40.
    size_t nameAt = card.find(name + std::string(1, '\0'));
    // A failed ASSERT here returns from this function only; the caller goes on.
    ASSERT_NE(nameAt, std::string::npos);
    // Takes the first place where the name is followed by a NUL as the entry's name field, and
    // steps back 0x40 bytes to the start of the entry.
    size_t entry = nameAt - 0x40;
    // Writes F0 FF FF FF into the four length bytes at offset 4 of the entry.
    for (int i = 0; i < 4; ++i) card[entry + 4 + i] = static_cast<char>(0xF0 | (i ? 0xFF : 0));
    writeFile(image, card);
}

// Each TEST_F gets a fresh scratch root; cardPath stays empty until writeDisc runs, and expand and
// check then fall back to root/card.
class Check : public ::testing::Test {
protected:
    // The disc of the cases: a runnable script and a good thumbnail, unless a case replaces them.
    // A file's bytes "<dir>" make a folder, "<fifo>" a named pipe, "<unreadable>" (on a card
    // image) a file the image lists but cannot give.
    void writeDisc(const BrokenDisc& broken) {
        // The defaults every case starts from; a case's own files with the same path replace them,
        // so a case changes a file by naming its path.
        std::map<std::string, std::string> files = {{"disc/APPS/RUN.SH", kScript},
                                                    {"disc/THUMBS/DEMO.JPG", makeSolidJpeg(130, 155, 0x3060C0)}};
        for (const auto& [path, bytes] : broken.files) files[path] = bytes;
        // An empty menu or install string means no such file, so the case of an empty menu file
        // gives the file through files instead.
        if (!broken.menu.empty()) files["disc/GANTROVA.XML"] = broken.menu;
        if (!broken.install.empty()) files["disc/INSTALL.CNF"] = broken.install;
        // The result of mkdir is not checked, since the folder may already be there when a test
        // writes a disc twice without wiping it.
        mkdir((root / "disc").c_str(), 0755);
        // A card image is a single file, card.ps2, while a plain card is the folder root/card.
        cardPath = root / (broken.cardImage ? "card.ps2" : "card");
        if (broken.cardImage) {
            // The image is formatted without ECC, as spoilCardFileLength needs to patch its bytes
            // in place.
            ASSERT_EQ(runGantrova({"card", "format", cardPath, "--no-ecc"}).status, 0);
        } else {
            mkdir(cardPath.c_str(), 0755);
        }
        // The map is ordered by path, so every "card/" file is placed before any "disc/" file.
        for (const auto& [path, bytes] : files) {
            // rfind with position 0 only tests whether the path starts with "card/"; this branch
            // applies only to card images, while plain card files are written under root/card
            // below.
            if (broken.cardImage && path.rfind("card/", 0) == 0) {
                std::string cardFile = path.substr(5);
                // Makes each parent folder in turn: "GANTROVA/SUB/X" makes GANTROVA, then
                // GANTROVA/SUB; results are unchecked, since a folder may already exist from an
                // earlier file.
                for (size_t slash = cardFile.find('/'); slash != std::string::npos;
                     slash = cardFile.find('/', slash + 1))
                    runGantrova({"card", "mkdir", cardPath, cardFile.substr(0, slash)});
                // Every card file goes through the same staging file root/put, which each put
                // overwrites.
                writeFile(root / "put", bytes);
                ASSERT_EQ(runGantrova({"card", "put", cardPath, root / "put", cardFile}).status, 0);
                // The "<unreadable>" text is put first as ordinary content, then its entry is
                // spoiled by the last part of its card path.
                if (bytes == "<unreadable>") spoilCardFileLength(cardPath, cardFile.substr(cardFile.rfind('/') + 1));
                continue;
            }
            // A "<dir>" entry becomes a folder rather than a file holding those bytes.
            if (bytes == "<dir>") {
                mkdir((root / path).c_str(), 0755);
                continue;
            }
            if (bytes == "<fifo>") {
                // An empty file is written first and removed, leaving the folders above it in
                // place for mkfifo, which makes no folder itself.
                writeFile(root / path, "");
                unlink((root / path).c_str());
                ASSERT_EQ(mkfifo((root / path).c_str(), 0644), 0);
                continue;
            }
            writeFile(root / path, bytes);
            // Only the exact script bytes become executable.
            if (bytes == kScript) chmod((root / path).c_str(), 0755);
        }
    }
    // Fills in the roots that the expected texts name, using the card of the last written disc.
    std::string expand(std::string text) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{disc}", root / "disc"},
                                         {"{card}", cardPath.empty() ? root / "card" : cardPath}}) {
            // Searches from the start after each replacement, so every occurrence is replaced.
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    }
    // Runs check against the fixture's disc and card, with any extra options added after them.
    RunResult check(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"check", "--disc", root / "disc", "--card",
                                              cardPath.empty() ? root / "card" : cardPath};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runGantrova(arguments);
    }
    // The scratch folder of the test; `root / name` gives a path inside it and root.path is its
    // own path.
    ScratchDir root;
    std::string cardPath;  // the card of the last disc written
};

// A prefix ending in a line feed stands for a whole line.
bool hasLineStarting(const std::string& text, const std::string& prefix) {
    // getline drops each line feed; the code adds it back, so a prefix ending in a line feed
    // matches only a line that is exactly that text, and "a: b\n" matches the line "a: b" but not
    // "a: bc".
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if ((line + "\n").rfind(prefix, 0) == 0) return true;
    return false;
}

// The default item with every field good; the cases build their broken menus around it.
const std::vector<std::string> kItem = itemLines();

// A table laid out by hand, a case a line or two.
// clang-format off
const BrokenDisc kBrokenDiscs[] = {
    // The menu file's structure.
    {"no menu file", "", {}, "", "{disc}/GANTROVA.XML: error: no menu file: the disc has no GANTROVA.XML at its root, and the card has no GANTROVA/GANTROVA.XML ({card}/GANTROVA/GANTROVA.XML)", 1},
    {"menu file the card image cannot read", "", {{"card/GANTROVA/GANTROVA.XML", "<unreadable>"}}, "",
     "{disc}/GANTROVA.XML: error: no menu file: the disc has no GANTROVA.XML at its root, and the card's "
     "GANTROVA/GANTROVA.XML cannot be read from the card image {card}, which is damaged there", 1, true},
    {"menu file on the card only", "", {{"card/GANTROVA/GANTROVA.XML", menuFile(itemLines("Demo", "cdrom0:\\APPS\\GONE.ELF;1"))}}, "",
     "{card}/GANTROVA/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\GONE.ELF;1\" is not on the disc", 1},
    {"empty menu file", "", {{"disc/GANTROVA.XML", ""}}, "",
     "{disc}/GANTROVA.XML: error: the file is empty: the menu shows an empty page, with nothing to start\n", 1},
    {"menu file without items", menuFile({"<!-- nothing yet -->"}), {}, "",
     "{disc}/GANTROVA.XML: error: the file holds no item: the menu shows an empty page, with nothing to start\n", 1},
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
    {"last item without its </item>", crlf(joined({"<gantrova>"}, std::vector<std::string>(kItem.begin(), kItem.end() - 1))),
     {}, "", "{disc}/GANTROVA.XML:2: warning: the file ends inside this item: </item> is missing; the reader keeps the item as it is\n", 0},
    {"more than the console's memory", menuFile([] {
         // Five hundred copies of the default item, 11 lines each, so the body runs to 5,500
         // lines.
         std::vector<std::string> body;
         for (int i = 0; i < 500; ++i) body = joined(body, kItem);
         return body;
     }()),
     {}, "",
     "{disc}/GANTROVA.XML: warning: on the console this menu would need 33.0 MiB, more than its 32 MiB of main memory, "
     "and start-up would stop there with \"fallo reservando memoria\"; this PC has the room and runs it\n", 0},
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
     "{disc}/GANTROVA.XML:9: warning: the line is 300 characters long; the line reader keeps its first 255 and skips the rest, "
     "so the text is cut", 0},
    {"311-character line, counted without its CR", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                                                     {std::string(311, 'x')})), {}, "",
     "{disc}/GANTROVA.XML:9: warning: the line is 311 characters long", 0},
    // What the screen shows of the texts.
    {"name longer than its field", menuFile(itemLines(std::string(70, 'N'))), {}, "",
     "{disc}/GANTROVA.XML:5: warning: the name is 70 characters long; its field holds 63, so the menu keeps \"NNN", 0},
    {"name wider than its box", menuFile(itemLines("Twenty Characters Ab")), {}, "",
     "{disc}/GANTROVA.XML:5: warning: the name is 20 characters (160 pixels) wide; its box is 138 pixels (17 characters), "
     "so the text runs 11 and 11 pixels past its left and right edges", 0},
    {"UTF-8 in a name", menuFile(itemLines("Caf\xC3\xA9")), {}, "",
     "{disc}/GANTROVA.XML:5: warning: in the name, one character cannot be shown, as the name box shows character codes "
     "32-127 only: \"\xC3\xA9\" (UTF-8 bytes C3 A9) shows as a blank cell, a blank cell; the file is read as 8-bit text", 0},
    {"every unshowable character of a name", menuFile(itemLines("\xE9t\xE9 \x01 na\xEF" "f")), {}, "",
     "{disc}/GANTROVA.XML:5: warning: in the name, 3 characters cannot be shown, as the name box shows character codes "
     "32-127 only: byte 0xE9 (\"\xC3\xA9\" in ISO-8859-1) shows as a blank cell (2 times); byte 0x01 shows as a blank "
     "cell; and byte 0xEF (\"\xC3\xAF\" in ISO-8859-1) shows as a blank cell\n", 0},
    {"accent in a description", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                                   {"Caf\xE9"})), {}, "",
     "{disc}/GANTROVA.XML:9: warning: in the description, one character cannot be shown, as the ticker's font has "
     "character codes 32-159 only (128-159 as Windows-1252 signs): byte 0xE9 (\"\xC3\xA9\" in ISO-8859-1) shows as a blank cell", 0},
    {"description longer than its field", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\DEMO.JPG;1",
                                                             std::vector<std::string>(5, std::string(250, 'd')))), {}, "",
     "{disc}/GANTROVA.XML:8: warning: the description is 1255 characters long with the line feed in front of each "
     "line; its field holds 1023, so the ticker stops at \"...ddd", 0},
    {"path longer than its field", menuFile(itemLines("Demo", "cdrom0:\\" + std::string(100, 'P'))), {}, "",
     "{disc}/GANTROVA.XML:7: error: the path is 108 characters long; its field holds 99", 1},
    // Programs.
    {"program missing", menuFile(itemLines("Demo", "cdrom0:\\APPS\\GONE.ELF;1")), {}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\GONE.ELF;1\" is not on the disc ({disc}/APPS/GONE.ELF)", 1},
    // A missing program is named as written, whatever the disc's folders are called.
    {"program missing, its folder in other letter case", menuFile(itemLines("Demo", "cdrom0:\\apps\\GONE.ELF;1")), {}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\apps\\GONE.ELF;1\" is not on the disc ({disc}/apps/GONE.ELF)", 1},
    {"program missing, its folder too", menuFile(itemLines("Demo", "cdrom0:\\NONE\\GONE.ELF;1")), {}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\NONE\\GONE.ELF;1\" is not on the disc ({disc}/NONE/GONE.ELF)", 1},
    {"program missing, its folder spelt two ways", menuFile(itemLines("Demo", "cdrom0:\\apps\\GONE.ELF;1")),
     {{"disc/Apps/OTHER.SH", kScript}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\apps\\GONE.ELF;1\" is not on the disc ({disc}/apps/GONE.ELF)", 1},
    {"program not loadable", menuFile(kItem), {{"disc/APPS/RUN.SH", "plain text\n"}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\RUN.SH;1\" ({disc}/APPS/RUN.SH): this PC cannot load "
     "it: neither an ELF program nor a #! script; launching this item fails", 1},
    {"console program without an emulator", menuFile(kItem), {{"disc/APPS/RUN.SH", elfHeader(8)}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\RUN.SH;1\" ({disc}/APPS/RUN.SH) is a console (MIPS) "
     "program, and no emulator is set", 1},
    {"program that is a FIFO", menuFile(kItem), {{"disc/APPS/RUN.SH", "<fifo>"}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"cdrom0:\\APPS\\RUN.SH;1\" is not a file the menu opens: "
     "{disc}/APPS/RUN.SH is a named pipe (FIFO): launching this item fails", 1},
    {"card path in other letter case", menuFile(itemLines("Demo", "mc0:/APPS/run.sh")), {{"card/APPS/RUN.SH", kScript}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/APPS/run.sh\" is not on the card, which has mc0:/APPS/RUN.SH", 1},
    {"card image path in other letter case", menuFile(itemLines("Demo", "mc0:/APPS/run.sh")), {{"card/APPS/RUN.SH", kScript}}, "",
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/APPS/run.sh\" is not on the card, which has mc0:/APPS/RUN.SH", 1, true},
    // Thumbnails: whatever shows the default thumbnail is a warning on the <image> line.
    {"thumbnail missing", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\THUMBS\\NONE.JPG;1")), {}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\NONE.JPG;1\" is not on the disc "
     "({disc}/THUMBS/NONE.JPG): the menu shows the default thumbnail\n", 0},
    {"thumbnail of the wrong size", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", makeSolidJpeg(131, 155, 0x3060C0)}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is "
     "131 x 155; a thumbnail must be exactly 130 x 155: the menu shows the default thumbnail\n", 0},
    {"greyscale thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", makeSolidJpeg(130, 155, 0x808080, true)}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is a "
     "greyscale JPEG; a thumbnail must be in colour (RGB): the menu shows the default thumbnail\n", 0},
    {"CMYK thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", specialJpeg(130, 155, false, true)}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is a CMYK JPEG", 0},
    {"progressive thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", specialJpeg(130, 155, true, false)}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is a progressive JPEG", 0},
    {"truncated thumbnail", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", truncatedJpeg()}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is cut short: only ", 0},
    {"thumbnail not a JPEG", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", "\x89PNG\r\n\x1A\nrest"}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is a PNG picture, not a JPEG", 0},
    {"thumbnail path longer than its field", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\" + std::string(100, 'T'))), {}, "",
     "{disc}/GANTROVA.XML:12: warning: the image path is 108 characters long; its field holds 99, so the menu opens", 0},
    {"thumbnail that is a FIFO", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", "<fifo>"}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" is not a file the menu opens: "
     "{disc}/THUMBS/DEMO.JPG is a named pipe (FIFO): the menu shows the default thumbnail\n", 0},
    {"thumbnail over 4 MiB", menuFile(kItem), {{"disc/THUMBS/DEMO.JPG", makeSolidJpeg(130, 155, 0x3060C0) + std::string(4 << 20, '\0')}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" ({disc}/THUMBS/DEMO.JPG) is " +
         withCommas(makeSolidJpeg(130, 155, 0x3060C0).size() + (4 << 20)) +
         " bytes; the menu reads no thumbnail file over 4 MiB (4,194,304 bytes): the menu shows the default thumbnail\n", 0},
    {"card image thumbnail in other letter case", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "mc0:/THUMBS/demo.jpg")),
     {{"card/THUMBS/DEMO.JPG", makeSolidJpeg(130, 155, 0x3060C0)}}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"mc0:/THUMBS/demo.jpg\" is not on the card, which has mc0:/THUMBS/DEMO.JPG", 0, true},
    {"thumbnail the card image cannot read", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "mc0:/THUMBS/DEMO.JPG")),
     {{"card/THUMBS/DEMO.JPG", "<unreadable>"}}, "",
     "{disc}/GANTROVA.XML:12: error: the thumbnail \"mc0:/THUMBS/DEMO.JPG\" cannot be read from the card image {card}, which is damaged there", 1, true},
    {"disc path matching only without case", menuFile(itemLines("Demo", "cdrom0:\\APPS\\RUN.SH;1", "cdrom0:\\thumbs\\demo.jpg;1")), {}, "",
     "{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\thumbs\\demo.jpg;1\" matches THUMBS/DEMO.JPG only because a disc ignores letter case", 0},
    // The installation list (more in InstallationLines).
    {"installation line without destination", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1", ""}),
     "{disc}/INSTALL.CNF:1: error: no destination", 1},
    {"installation path too long", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/" + std::string(100, 'L'), ""}),
     "{disc}/INSTALL.CNF:1: error: a path is longer than 99 characters", 1},
    {"installed copy named in other letter case", menuFile(itemLines("Demo", "mc0:/GANTROVA/run.sh")), {},
     crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", ""}),
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/GANTROVA/run.sh\" differs only in letter case from the installation's copy mc0:/GANTROVA/RUN.SH", 1},
    {"installed script whose interpreter is missing", menuFile(itemLines("Demo", "mc0:/GANTROVA/RUN.SH")),
     {{"disc/APPS/RUN.SH", "#!/no/such/shell\n"}}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", ""}),
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/GANTROVA/RUN.SH\" ({disc}/APPS/RUN.SH, which the installation "
     "copies there): this PC cannot load it: its interpreter '/no/such/shell' is not a program on this computer", 1},
    {"installed copy the installation never gets to", menuFile(itemLines("Demo", "mc0:/GANTROVA/RUN.SH")), {},
     crlf({"cdrom0:\\GONE;1 mc0:/GANTROVA/GONE", "cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", ""}),
     "{disc}/GANTROVA.XML:7: error: the program \"mc0:/GANTROVA/RUN.SH\" is not on the card: line 2 of the installation "
     "list copies it there, but the installation stops at line 1 and never gets to it: launching this item fails\n", 1},
    {"lines after the list's end", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", "", "cdrom0:\\A;1 mc0:/GANTROVA/A"}),
     "{disc}/INSTALL.CNF:3: warning: the list ends at the short line 2", 0},
};
// clang-format on

TEST_F(Check, EachBrokenDiscGivesItsLineAndStatus) {
    // Each case is laid out on the same scratch root in table order.
    for (const BrokenDisc& broken : kBrokenDiscs) {
        SCOPED_TRACE(broken.title);
        // Removes the disc, the card folder and the card image of the previous case, so that
        // case's files cannot change this one's findings; the root path is single-quoted for the
        // shell.
        std::string ignored = "rm -rf '" + root.path + "'/disc '" + root.path + "'/card '" + root.path + "'/card.ps2";
        ASSERT_EQ(std::system(ignored.c_str()), 0);
        writeDisc(broken);
        RunResult run = check();
        // The exit status must match exactly, and the stderr text is printed when it does not.
        EXPECT_EQ(run.status, broken.status) << run.err;
        // The expected text has its roots filled in before matching; when it does not end in a
        // line feed, only the start of an output line has to match.
        EXPECT_TRUE(hasLineStarting(run.err, expand(broken.expected))) << run.err;
    }
}

// The installation list's findings, all of them: every line is checked, and where the
// installation stops is said once.
TEST_F(Check, InstallationLines) {
    // One installation-list case; unlike the broken-disc table, all of a case's INSTALL.CNF lines
    // are compared, not one line.
    struct Case {
        const char* title;
        std::vector<std::string> list;
        std::map<std::string, std::string> files;
        std::string findings;  // every INSTALL.CNF line of the output ({disc}, {card}, {list} = INSTALL.CNF)
    };
    // The text about where the installation stops, which belongs only on the line of the first
    // copy that fails; the other failing lines must not repeat it.
    const std::string stops = "; the installation stops at the first copy that fails: it shows \"Error: ";
    // An empty findings text means check must give no INSTALL.CNF line at all for that list.
    const Case cases[] = {
        {"a good list",
         {"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH", "cdrom0:\\APPS\\RUN.SH;1 mc0:RUN2.SH"},
         {},
         ""},
        {"every failing line, the stop said once",
         {"cdrom0:\\GONE.ELF;1 mc0:/GANTROVA/GONE.ELF", "cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH",
          "cdrom0:\\APPS\\RUN.SH;1 mc0:/APPS/RUN.SH", "cdrom0:\\APPS\\RUN.SH;1 cdrom0:\\RUN.SH"},
         {},
         "{list}:1: error: the source \"cdrom0:\\GONE.ELF;1\" does not open: {disc}/GONE.ELF is not there" + stops +
             "cdrom0:\\GONE.ELF;1\", skips the rest of the list (3 lines) and copies only the menu file\n"
             "{list}:3: error: the folder mc0:/APPS does not exist on the card ({card}/APPS) and the installation "
             "makes "
             "no folder but mc0:GANTROVA, so the copy to \"mc0:/APPS/RUN.SH\" fails\n"
             "{list}:4: error: the destination \"cdrom0:\\RUN.SH\" is not on the memory card (mc0:): the installation "
             "writes only to the card\n"},
        {"a folder inside the installation's folder",
         {"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/SUB/RUN.SH", "cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH"},
         {},
         "{list}:1: error: the folder mc0:/GANTROVA/SUB does not exist on the card ({card}/GANTROVA/SUB) and the "
         "installation makes no folder but mc0:GANTROVA, so the copy to \"mc0:/GANTROVA/SUB/RUN.SH\" fails" +
             stops + "mc0:/GANTROVA/SUB/RUN.SH\", skips the rest of the list (1 line) and copies only the menu file\n"},
        {"a folder the card has", {"cdrom0:\\APPS\\RUN.SH;1 mc0:/APPS/RUN.SH"}, {{"card/APPS", "<dir>"}}, ""},
        {"comment lines",
         {"# copies the demo", "#cdrom0:\\OLD.ELF;1 mc0:/GANTROVA/OLD.ELF", "#nothing",
          "cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH"},
         {},
         "{list}:1: error: the source \"#\" does not open: a line starting with # is no comment to the installation, "
         "which reads \"#\" as the file to copy" +
             stops +
             "#\", skips the rest of the list (3 lines) and copies only the menu file\n"
             "{list}:2: error: the source \"#cdrom0:\\OLD.ELF;1\" does not open: a line starting with # is no comment "
             "to the "
             "installation, which reads \"#cdrom0:\\OLD.ELF;1\" as the file to copy\n"
             "{list}:3: error: no destination: a line holds the source path, spaces or tabs, then the card path (a "
             "line "
             "starting with # is no comment to the installation); the installation passes over this line\n"},
        {"a space in a destination",
         {"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/MY RUN.SH", "cdrom0:\\APPS\\RUN.SH;1\tmc0:/GANTROVA/B.SH  "},
         {},
         "{list}:1: warning: the destination \"mc0:/GANTROVA/MY RUN.SH\" holds a space or a tab: the installation "
         "takes "
         "the whole rest of the line as the destination, spaces and all\n"
         "{list}:2: warning: the destination \"mc0:/GANTROVA/B.SH  \" holds a space or a tab: the installation takes "
         "the whole rest of the line as the destination, spaces and all\n"},
        {"sources in other letter case",
         {"cdrom0:\\apps\\run.sh;1 mc0:/GANTROVA/RUN.SH", "mc0:/APPS/run.sh mc0:/GANTROVA/RUN2.SH"},
         {{"card/APPS/RUN.SH", kScript}},
         "{list}:1: warning: the source \"cdrom0:\\apps\\run.sh;1\" matches APPS/RUN.SH only because a disc ignores "
         "letter case; under this name a copy on a card would not be found\n"
         "{list}:2: error: the source \"mc0:/APPS/run.sh\" does not open: the card has mc0:/APPS/RUN.SH, and names on "
         "a "
         "card keep their letter case\n"},
        {"the save folder with files but no icon file",
         {"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH"},
         {{"card/GANTROVA/OLD.BIN", "old"}},
         "{list}: error: the card has the folder mc0:GANTROVA ({card}/GANTROVA) with files but without its icon.sys: "
         "the installation cannot make its save folder and copies nothing\n"},
        {"the save folder empty, without its icon file",
         {"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN.SH"},
         {{"card/GANTROVA", "<dir>"}},
         ""},
    };
    // The menu is the good kItem in every case, so any error comes from the list and its files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // No case here uses a card image, so the disc and the card folder are all there is to
        // remove.
        std::string ignored = "rm -rf '" + root.path + "'/disc '" + root.path + "'/card";
        ASSERT_EQ(std::system(ignored.c_str()), 0);
        std::vector<std::string> list = c.list;
        // The list gets an empty last line, so it ends as the lists of the broken-disc table do.
        list.push_back("");
        // Only the title, menu, files and installation list are used from this BrokenDisc; its
        // expected text and status are left empty.
        writeDisc({c.title, menuFile(kItem), c.files, crlf(list), "", 0});
        RunResult run = check();
        // Gathers every stderr line that starts with the path of INSTALL.CNF, in output order,
        // each with its line feed.
        std::string findings, prefix = root / "disc/INSTALL.CNF";
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0) findings += line + "\n";
        std::string expected = c.findings;
        // Replaces every "{list}" (6 characters) with the path of INSTALL.CNF before the disc and
        // card roots are filled in.
        for (size_t at; (at = expected.find("{list}")) != std::string::npos;) expected.replace(at, 6, prefix);
        EXPECT_EQ(findings, expand(expected)) << run.err;
        // A case expects status 1 exactly when one of its findings is an error; warnings alone, or
        // no findings, must give 0.
        EXPECT_EQ(run.status, expected.find(": error: ") != std::string::npos ? 1 : 0) << run.err;
    }
}

// A console program launches only through an emulator: given with --emulator or in the
// settings file, and one that is there.
TEST_F(Check, ConsoleProgramsAndTheEmulator) {
    // One disc serves every case: its program is an ELF header for the console's machine, so only
    // the emulator settings change from case to case.
    writeDisc({"console", menuFile(kItem), {{"disc/APPS/RUN.SH", elfHeader(8)}}, "", "", 0});
    const std::string settings = root / "gantrova.conf";
    const std::string program = expand(
        "the program \"cdrom0:\\APPS\\RUN.SH;1\" ({disc}/APPS/RUN.SH) is a console (MIPS) program");
    struct Case {
        const char* title;
        std::string settingsFile;  // "" for none
        std::vector<std::string> options;
        std::string finding;  // the GANTROVA.XML:7 finding, or "" for none
    };
    const Case cases[] = {
        {"none", "", {}, "error: " + program + ", and no emulator is set"},
        {"given", "", {"--emulator", "/bin/true {}"}, ""},
        {"in the settings file", "# mine\nemulator = /bin/true -batch {}\n", {"--config", settings}, ""},
        {"in the default settings file", "emulator = true\n", {}, ""},
        {"not installed",
         "emulator = no-such-emulator {}\n",
         {"--config", settings},
         "error: " + program + ", and the emulator 'no-such-emulator' (" + settings +
             ":1) is not an executable program (looked up in PATH): launching this item fails\n"},
        {"the option over the file",
         "emulator = no-such-emulator {}\n",
         {"--config", settings, "--emulator", "true"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A config home inside the scratch root, so the user's own settings cannot reach these
        // runs.
        std::string configHome = root / "config";
        // Removes the settings files of the previous case, so a case without a settings file has
        // none.
        std::string ignored = "rm -rf '" + configHome + "' '" + settings + "'";
        ASSERT_EQ(std::system(ignored.c_str()), 0);
        if (!c.settingsFile.empty()) {
            writeFile(settings, c.settingsFile);
            // The same text goes to the --config path and to the default settings place under the
            // config home, so the case without --config finds it there.
            writeFile(configHome + "/gantrova/gantrova.conf", c.settingsFile);
        }
        // cardPath is the plain card folder writeDisc made for this disc.
        std::vector<std::string> arguments = {"check", "--disc", root / "disc", "--card", cardPath};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        RunOptions options;
        // XDG_CONFIG_HOME points check at the test's own config home for its default settings
        // file.
        options.environment = {"XDG_CONFIG_HOME=" + configHome};
        RunResult run = runGantrova(arguments, options);
        std::string line = expand("{disc}/GANTROVA.XML:7: ");
        // Any output line at GANTROVA.XML:7 must appear exactly when the case expects a finding.
        EXPECT_EQ(run.err.find(line) != std::string::npos, !c.finding.empty()) << run.err;
        if (!c.finding.empty()) {
            EXPECT_TRUE(hasLineStarting(run.err, line + c.finding)) << run.err;
        }
        // Status 1 goes with a finding, 0 with none.
        EXPECT_EQ(run.status, c.finding.empty() ? 0 : 1) << run.err;
    }
    // A settings file that cannot be read stops check as it stops the menu.
    RunResult missing = check({"--config", root / "none.conf"});
    // A settings file that cannot be read gives status 2, not the 1 of findings.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("gantrova: check: " + root / "none.conf" + ": cannot read the settings file"),
              std::string::npos)
        << missing.err;
}

// Thumbnail files far past the menu's limit are not read: a 1.5 GB one and one past what a
// 32-bit size holds (both sparse) are told apart from the picture they do not show, with
// check's memory bounded.
TEST_F(Check, HugeThumbnailsAreNotRead) {
    struct Case {
        long long size;
        std::string shown;
    };
    // 3,221,225,472 is above 2,147,483,647, the largest signed 32-bit value; the shown texts are
    // the sizes as check groups them.
    const Case cases[] = {{1500000000LL, "1,500,000,000 bytes"}, {3221225472LL, "3,221,225,472 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Rewrites the good disc each round, so the thumbnail is back to the small JPEG before it
        // is resized.
        writeDisc({"huge", menuFile(kItem), {}, "", "", 0});
        // Extending with truncate adds a hole of zero bytes after the JPEG without writing them,
        // so the file takes little disk space.
        ASSERT_EQ(truncate((root / "disc/THUMBS/DEMO.JPG").c_str(), c.size), 0);
        RunResult run = check();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(hasLineStarting(
            run.err, expand("{disc}/GANTROVA.XML:12: warning: the thumbnail \"cdrom0:\\THUMBS\\DEMO.JPG;1\" "
                            "({disc}/THUMBS/DEMO.JPG) is " +
                            c.shown +
                            "; the menu reads no "
                            "thumbnail file over 4 MiB (4,194,304 bytes): the menu shows the default thumbnail\n")))
            << run.err;
        // It holds at most the menu's own pictures, never the file.
        EXPECT_LT(run.peakMemoryKb, 400 * 1024);
    }
}

TEST_F(Check, TheGoodFixtureHasNoFindingButTheMemoryNote) {
    // An installation list that copies the script to the card, and a menu with the one good item;
    // the case's expected text and status are left empty.
    writeDisc({"good", menuFile(kItem), {}, crlf({"cdrom0:\\APPS\\RUN.SH;1 mc0:/GANTROVA/RUN2.SH", ""}), "", 0});
    RunResult run = check();
    EXPECT_EQ(run.status, 0);
    // check writes its findings to stderr only; stdout stays empty.
    EXPECT_EQ(run.out, "");
    // The whole stderr must be exactly the memory note and the summary; the last figure in the
    // note is the size of the thumbnail file on the disc.
    EXPECT_EQ(run.err, expand("{disc}/GANTROVA.XML: note: the menu holds 3,782,826 bytes (3.6 MiB) while it runs: "
                              "3,721,080 for its built-in pictures, 1,296 for 1 item and 60,450 for 1 thumbnail, "
                              "and up to " +
                              std::to_string(makeSolidJpeg(130, 155, 0x3060C0).size()) +
                              " more while it reads a thumbnail file\n"
                              "gantrova: check: 0 errors, 0 warnings\n"));
}

TEST_F(Check, TheDemoDiscHasNoError) {
    // The card is the scratch root itself, since no disc is written in this test.
    RunResult run = runGantrova(
        {"check", "--disc", std::string(GANTROVA_BINARY_DIR) + "/demo-disc", "--card", root.path});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only errors are ruled out; warnings and notes on the demo disc are allowed.
    EXPECT_EQ(run.err.find(": error: "), std::string::npos) << run.err;
    EXPECT_TRUE(hasLineStarting(run.err, "gantrova: check: 0 errors")) << run.err;
}

// The same disc is checked twice, once as text and once with --json, and the two sets of findings
// must match line for line.
TEST_F(Check, JsonHoldsTheSameFindingsAsTheText) {
    // Several findings at once, with quotes, backslashes and UTF-8 in their messages.
    writeDisc({"many",
               menuFile(joined(itemLines("Caf\xC3\xA9 \"Quoted\" Name Too Wide", "cdrom0:\\APPS\\GONE.ELF;1"),
                               itemLines("Second", "mc0:/X", "cdrom0:\\THUMBS\\NONE.JPG;1"))),
               {},
               "",
               "",
               1});
    // Both runs check the same files, so any difference comes from the output form alone.
    RunResult text = check();
    RunResult json = check({"--json"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(json.status, 1);
    // With --json the findings go to stdout and stderr stays empty, summary line included.
    EXPECT_EQ(json.err, "");
    // The JSON is written to a file for Python to read back.
    writeFile(root / "findings.json", json.out);
    // The findings written back in the text form by Python's JSON reader.
    RunResult parsed = runProgram("/usr/bin/python3",
                                  {"-c",
                                   "import json, sys\n"
                                   "out = ''\n"
                                   "for f in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                                   "    assert set(f) == {'file', 'line', 'severity', 'message'}\n"
                                   "    where = f['file'] + (':%d' % f['line'] if f['line'] else '')\n"
                                   "    out += '%s: %s: %s\\n' % (where, f['severity'], f['message'])\n"
                                   "sys.stdout.buffer.write(out.encode('utf-8'))\n",
                                   root / "findings.json"});
    // A failed parse or a finding with other keys than the four makes Python exit with a non-zero
    // status.
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    // Drops the summary line and anything after it, which the JSON form does not hold.
    std::string textFindings = text.err.substr(0, text.err.rfind("gantrova: check:"));
    EXPECT_EQ(parsed.out, textFindings);
    // At least five findings, so the comparison covers quotes, backslashes and UTF-8 rather than
    // one or two lines.
    EXPECT_GE(std::count(textFindings.begin(), textFindings.end(), '\n'), 5);
}

// Each row gives the arguments, the status, and text that must appear in stderr and in stdout.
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
        {{"help", "check"},
         0,
         "",
         "Usage: gantrova check [--disc PATH] [--card PATH] [--emulator CMD] [--config FILE] [--json]"},
        {{"check", "--help"},
         0,
         "",
         "Usage: gantrova check [--disc PATH] [--card PATH] [--emulator CMD] [--config FILE] [--json]"},
    };
    for (const Usage& usage : cases) {
        // The last argument names the case in failure messages.
        SCOPED_TRACE(usage.arguments.back());
        RunResult run = runGantrova(usage.arguments);
        EXPECT_EQ(run.status, usage.status);
        // An empty expected text is found at position 0 of any output, so "" sets no requirement
        // on that stream.
        EXPECT_NE(run.err.find(usage.inErr), std::string::npos) << run.err;
        // The help text goes to stdout with status 0, while usage errors go to stderr with status
        // 2.
        EXPECT_NE(run.out.find(usage.inOut), std::string::npos) << run.out;
    }
}

}  // namespace
