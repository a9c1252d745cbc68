// The menu file reader: the tag format, line clean-up, where the file is read
// from, and files that end early, hold NUL bytes or overlong lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menu/menu_file.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

// Every line, the last one included, gets a CR LF ending. Cases that need LF-only endings or no
// final line end write their text directly instead.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The expected text of one menu record as plain strings. expectItem compares these against the
// fixed-width char arrays of MenuItem.
struct Item {
    std::string name, path, description, image;
};

// The loop below checks the first count entries of items and ignores any beyond them. So a case
// with count 0 may leave items empty.
struct MenuCase {
    const char* title;
    std::string file;
    int count;                // what the count pass finds
    std::vector<Item> items;  // what the fill pass gives for those count records
};

// SetUp resets the run state and turns log echo off, so output is only collected for
// hostStandardLog. It then points the disc and card paths at fresh scratch directories. TearDown
// turns echo back on and resets again, so the next test starts from defaults.
class MenuFile : public ::testing::Test {
protected:
    void SetUp() override {
        freshRun();
        hostSetLogEcho(false);
        runOptions().discPath = disc.path;
        runOptions().cardPath = card.path;
    }
    void TearDown() override {
        hostSetLogEcho(true);
        freshRun();
    }
    // The disc menu file lives at disc / "GANTROVA.XML" and the card one at card /
    // "GANTROVA/GANTROVA.XML".
    ScratchDir disc, card;
};

// A record as a caller's fresh allocation leaves it: not cleared.
std::vector<MenuItem> dirtyRecords(int count) {
    std::vector<MenuItem> items(static_cast<size_t>(count));
    // Filling every byte with the pattern means a field the reader neither fills nor clears keeps
    // non-NUL bytes. expectItem then catches it, as does the untouched-record check.
    memset(items.data(), 0xAA, items.size() * sizeof(MenuItem));
    return items;
}

// Each ASSERT runs before the std::string conversions. An unterminated field would otherwise be
// read past its width.
void expectItem(const MenuItem& item, const Item& expected) {
    // Every field is terminated inside its width.
    ASSERT_LT(strnlen(item.name, sizeof item.name), sizeof item.name);
    ASSERT_LT(strnlen(item.path, sizeof item.path), sizeof item.path);
    ASSERT_LT(strnlen(item.description, sizeof item.description), sizeof item.description);
    ASSERT_LT(strnlen(item.image, sizeof item.image), sizeof item.image);
    EXPECT_EQ(std::string(item.name), expected.name);
    EXPECT_EQ(std::string(item.path), expected.path);
    EXPECT_EQ(std::string(item.description), expected.description);
    EXPECT_EQ(std::string(item.image), expected.image);
}

// The items the item-by-item fill pass hands over, in the order handed.
std::vector<MenuItem> handedOver;
// The callback checks that indices arrive as 0, 1, 2, … with none skipped or repeated, by
// comparing each one with the number of items kept so far.
void keepHandedItem(int index, const MenuItem& item) {
    EXPECT_EQ(index, static_cast<int>(handedOver.size()));
    handedOver.push_back(item);
}

}  // namespace

// The cut cases show the limits the reader keeps. A name holds at most 63 characters, a path and
// an image 99 each, a description 1023. A single line is cut to 255 characters. With 300 'L's, the
// description gets "\n" plus 255 of them, and "after" is still read as its own line.
TEST_F(MenuFile, ReadsTheTagFormat) {
    const std::string long300(300, 'L');
    const std::string desc200(200, 'd');
    const MenuCase cases[] = {
        {"the example item",
         crlf({"<gantrova>", "<item>", "<name>", "Demo Player", "<path>", "mc0:/APPS/PLAYER.ELF", "<description>",
               "Plays demo discs.", "Press START to begin.", "</description>", "<image>", "mc0:/APPS/PLAYER.JPG",
               "</item>", "</gantrova>"}),
         1,
         {{"Demo Player", "mc0:/APPS/PLAYER.ELF", "\nPlays demo discs.\nPress START to begin.",
           "mc0:/APPS/PLAYER.JPG"}}},
        {"closing root tag first", crlf({"</gantrova>", "<item>", "<name>", "Late", "</item>"}), 0, {}},
        {"text after a tag is ignored and the value is the next line",
         crlf({"<item>", "<name>Inline</name>", "Next Line", "</item>", "</gantrova>"}),
         1,
         {{"Next Line", "", "", ""}}},
        {"indented tags count, other letter case does not",
         crlf({" \t<item>", "\t<name>", "  Indented", "<NAME>", "Upper", " <path>", "\tcdrom0:\\A.ELF;1", "\t </item>",
               "</gantrova>"}),
         1,
         {{"Indented", "cdrom0:\\A.ELF;1", "", ""}}},
        {"the later of two tags wins",
         crlf({"<item>", "<name>", "First", "<name>", "Second", "<description>", "old", "</description>",
               "<description>", "new", "</description>", "</item>", "</gantrova>"}),
         1,
         {{"Second", "", "\nnew", ""}}},
        {"empty description blocks and values",
         crlf({"<item>", "<description>", "</description>", "<name>", "", "</item>", "<item>", "<description>", "",
               "</description>", "</item>", "</gantrova>"}),
         2,
         {{"", "", "", ""}, {"", "", "\n", ""}}},
        {"inside a description only its closing tag counts",
         crlf({"<item>", "<description>", "<name>", "  <item>", "</item>", "</description>", "</item>", "</gantrova>"}),
         2,  // the count pass sees two item tags; the file holds one item
         {{"", "", "\n<name>\n<item>\n</item>", ""}, {"", "", "", ""}}},
        {"several items, missing fields stay empty",
         crlf({"<?xml version=\"1.0\"?>", "<gantrova>", "<!-- two -->", "<item>", "<name>", "A", "</item>",
               "stray text", "<item>", "<image>", "b.jpg", "</item>", "</gantrova>", "<item>"}),
         2,
         {{"A", "", "", ""}, {"", "", "", "b.jpg"}}},
        // Mends of files that the console program could not get through.
        {"no closing root tag", crlf({"<item>", "<name>", "Only", "</item>"}), 1, {{"Only", "", "", ""}}},
        {"the file ends inside a description",
         crlf({"<item>", "<name>", "Cut", "<description>", "first"}),
         1,
         {{"Cut", "", "\nfirst", ""}}},
        {"the file ends after a value tag", crlf({"<item>", "<path>"}), 1, {{"", "", "", ""}}},
        {"a NUL byte ends the file",
         crlf({"<item>", "<name>", "Before"}) + std::string("\0", 1) + crlf({"<path>", "after", "</item>"}),
         1,
         {{"Before", "", "", ""}}},
        {"a NUL byte as the last byte of a full read ends the file",
         crlf({"<item>", "<name>", "Kept"}) + std::string(255 - 0, 'x').substr(0, 255) + std::string("\0", 1) +
             crlf({"</item>", "<item>", "</gantrova>"}),
         1,
         {{"Kept", "", "", ""}}},
        {"values longer than their fields are cut",
         crlf({"<item>", "<name>", std::string(100, 'n'), "<path>", std::string(150, 'p'), "<image>",
               std::string(120, 'i'), "</item>", "</gantrova>"}),
         1,
         {{std::string(63, 'n'), std::string(99, 'p'), "", std::string(99, 'i')}}},
        {"a line longer than the buffer is cut and the next line still read",
         crlf({"<item>", "<description>", long300, "after", "</description>", "<name>", long300, "<path>", "P",
               "</item>", "</gantrova>"}),
         1,
         {{std::string(63, 'L'), "P", "\n" + std::string(255, 'L') + "\nafter", ""}}},
        {"a description is cut at 1023 characters",
         crlf({"<item>", "<description>", desc200, desc200, desc200, desc200, desc200, desc200, "</description>",
               "<name>", "Still read", "</item>", "</gantrova>"}),
         1,
         {{"Still read", "",
           ("\n" + desc200 + "\n" + desc200 + "\n" + desc200 + "\n" + desc200 + "\n" + desc200 + "\n" + desc200)
               .substr(0, 1023),
           ""}}},
        {"LF-only line ends keep the last character",
         "<item>\n<name>\nLF Name\n<description>\nline\n</description>\n</item>\n</gantrova>\n",
         1,
         {{"LF Name", "", "\nline", ""}}},
        {"a last line without a line end", std::string("<item>\r\n<name>\r\nEnd"), 1, {{"End", "", "", ""}}},
    };
    // Each case overwrites the disc menu file and runs all three calls on it. First the count,
    // then the fill into plain records, then the item-by-item hand-over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(disc / "GANTROVA.XML", c.file);
        // In the nested-description case the count is 2 because the count pass matches item tags
        // even inside a description. The fill pass still has to produce two records, the second
        // left empty.
        ASSERT_EQ(menuCountItems(), c.count);
        // One record more than the count is passed in dirty. If the fill pass wrote past count
        // records, that extra record would no longer start with the fill pattern.
        std::vector<MenuItem> items = dirtyRecords(c.count + 1);
        ASSERT_EQ(menuReadItems(items.data(), c.count), 0);
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            expectItem(items[static_cast<size_t>(i)], c.items[static_cast<size_t>(i)]);
        }
        // The record after the counted ones is never touched.
        EXPECT_EQ(static_cast<unsigned char>(items.back().name[0]), 0xAA);
        // Item by item through one record: the same items.
        handedOver.clear();
        // The same count goes to the callback form, which must hand over the same records in
        // order. Its results are checked with the same expectItem as the array form.
        ASSERT_EQ(menuReadEachItem(c.count, keepHandedItem), 0);
        ASSERT_EQ(handedOver.size(), static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i)
            expectItem(handedOver[static_cast<size_t>(i)], c.items[static_cast<size_t>(i)]);
    }
    // Every case, including the cut and early-ending files, must be read without writing any log
    // line.
    EXPECT_EQ(hostStandardLog(), "");
}

// The file holds one item but three records are asked for. The two extra records must come back as
// empty, terminated strings, not left dirty. The callback form must also still be called three
// times.
TEST_F(MenuFile, MoreRecordsThanItemsAreLeftEmpty) {
    writeFile(disc / "GANTROVA.XML", crlf({"<item>", "<name>", "One", "</item>"}));
    std::vector<MenuItem> items = dirtyRecords(3);
    EXPECT_EQ(menuReadItems(items.data(), 3), 0);
    expectItem(items[0], {"One", "", "", ""});
    expectItem(items[1], {"", "", "", ""});
    expectItem(items[2], {"", "", "", ""});
    handedOver.clear();
    EXPECT_EQ(menuReadEachItem(3, keepHandedItem), 0);
    ASSERT_EQ(handedOver.size(), 3u);
    expectItem(handedOver[0], {"One", "", "", ""});
    expectItem(handedOver[2], {"", "", "", ""});
}

// The disc file has one item and the card file two, so the count shows which file was read. With
// both present, the disc wins.
TEST_F(MenuFile, TheDiscComesFirstThenTheCard) {
    writeFile(disc / "GANTROVA.XML", crlf({"<item>", "<name>", "Disc", "</item>", "</gantrova>"}));
    writeFile(card / "GANTROVA/GANTROVA.XML",
              crlf({"<item>", "<name>", "Card", "</item>", "<item>", "</item>", "</gantrova>"}));
    EXPECT_EQ(menuCountItems(), 1);
    std::vector<MenuItem> items = dirtyRecords(2);
    // The return value is not checked here. Only the name read from the disc file matters.
    menuReadItems(items.data(), 1);
    EXPECT_STREQ(items[0].name, "Disc");

    // Both a disc path without the menu file and an empty disc path must fall back to the card
    // file. Each run gives a count of 2 and "Card" as the first name.
    for (const std::string& discPath : {disc.path + "/elsewhere", std::string()}) {
        runOptions().discPath = discPath;  // a disc without the menu file, then no disc at all
        EXPECT_EQ(menuCountItems(), 2);
        EXPECT_EQ(menuReadItems(items.data(), 2), 0);
        EXPECT_STREQ(items[0].name, "Card");
    }
    EXPECT_EQ(hostStandardLog(), "");
}

// With no disc path and no card file, both the count and the fill return -1.
TEST_F(MenuFile, NeitherFileLogsTheDiscPath) {
    runOptions().discPath.clear();
    MenuItem item;
    EXPECT_EQ(menuCountItems(), -1);
    EXPECT_EQ(menuReadItems(&item, 1), -1);
    // Each failed call writes one line. That line names the cdrom0 path even though the disc path
    // is empty and the card was also tried.
    EXPECT_EQ(hostStandardLog(),
              "Fallo abriendo el archivo cdrom0:\\GANTROVA.XML;1\n"
              "Fallo abriendo el archivo cdrom0:\\GANTROVA.XML;1\n");
}

// A tag only matches after leading spaces and tabs, and anything after it on the line is ignored.
// Letter case must match, a leading non-blank character prevents a match, and a cut-off tag does
// not count.
TEST(MenuLines, TagsAndCleanUp) {
    EXPECT_TRUE(lineHasTag("<item>", "<item>"));
    EXPECT_TRUE(lineHasTag(" \t <item> trailing", "<item>"));
    EXPECT_FALSE(lineHasTag("x<item>", "<item>"));
    EXPECT_FALSE(lineHasTag("<Item>", "<item>"));
    EXPECT_FALSE(lineHasTag("<ite", "<item>"));
    // trimLine drops leading spaces and tabs and a trailing CR, keeps inner spaces, and leaves
    // empty or all-blank input as an empty string.
    const std::pair<const char*, const char*> trims[] = {
        {"  \tValue\r", "Value"}, {"Value", "Value"}, {"\r", ""}, {"", ""}, {" \t", ""}, {"a b\r", "a b"},
    };
    for (const auto& [in, out] : trims) {
        // trimLine edits in place, so each input is copied into a writable buffer large enough for
        // every entry in the table.
        char text[64];
        strcpy(text, in);
        trimLine(text);
        EXPECT_STREQ(text, out) << "from \"" << in << "\"";
    }
}
