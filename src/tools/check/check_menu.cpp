// The menu file, read by the menu's own two passes; the reader notes what it made of
// each line, and this file explains the lines where that differs from what a person
// writing the file meant. Items are handed on one at a time as the fill pass reads them,
// so that a menu of any length is checked in memory of the order of its file's size.
#include <strings.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"
#include "tools/check/check.h"

namespace {

// What the reader made of each line of the running check, by line number (index 0 unused):
// the count pass's use, and the fill pass's use and field. The lines' texts are in the
// scanned file, so a line costs a few bytes here whatever its length.
struct NotedLine {
    MenuLineUse use;
    MenuField field;
};
std::vector<MenuLineUse> countUses;
std::vector<NotedLine> fillNotes;
// The item being filled, with the lines its fields came from so far.
CheckedItem filling;
const EachCheckedItem* eachItem = nullptr;
int unclosedItemLine = 0;  // start line of an item the file ended in, 0 for none

void collectNote(const MenuLineNote& note) {
    bool countPass = note.use == MenuLineUse::kCountOther || note.use == MenuLineUse::kCountItem ||
                     note.use == MenuLineUse::kCountRootEnd;
    size_t number = static_cast<size_t>(note.number);
    if (countPass) {
        if (countUses.size() <= number) countUses.resize(number + 1, MenuLineUse::kCountOther);
        countUses[number] = note.use;
        return;
    }
    if (fillNotes.size() <= number) fillNotes.resize(number + 1, {MenuLineUse::kCountOther, MenuField::kNone});
    fillNotes[number] = {note.use, note.field};
    int field = static_cast<int>(note.field);
    switch (note.use) {
        case MenuLineUse::kItemStart: filling.startLine = note.number; break;
        case MenuLineUse::kItemEnd: filling.endLine = note.number; break;
        case MenuLineUse::kFieldTag:
            filling.tagLine[field] = note.number;
            if (note.field == MenuField::kDescription) {
                filling.valueLine[field] = note.number;
                filling.descriptionLines.clear();
            }
            break;
        case MenuLineUse::kValue: filling.valueLine[field] = note.number; break;
        case MenuLineUse::kDescriptionLine: filling.descriptionLines.push_back(note.number); break;
        default: break;
    }
}

std::string fieldText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The reader hands each item over once read: it is checked and let go.
void takeItem(int index, const MenuItem& item) {
    filling.item = {fieldText(item.name, sizeof item.name), fieldText(item.path, sizeof item.path),
                    fieldText(item.description, sizeof item.description), fieldText(item.image, sizeof item.image)};
    if (filling.startLine > 0 && filling.endLine == 0) unclosedItemLine = filling.startLine;
    if (eachItem && *eachItem) (*eachItem)(filling, index + 1);
    filling = CheckedItem{};
}

const char* const kFieldTags[] = {"", "<name>", "<path>", "<description>", "<image>"};
const char* const kKnownTags[] = {"<item>",        "</item>",        "<name>",  "<path>",
                                  "<description>", "</description>", "<image>", "</gantrova>"};

// The line without its leading spaces and tabs and its trailing CR, spaces and tabs.
std::string stripped(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    size_t end = line.find_last_not_of(" \t\r");
    return line.substr(start, end + 1 - start);
}

bool tagLike(const std::string& line) { return stripped(line).rfind('<', 0) == 0; }

// Lines any XML file holds that the reader rightly passes over.
bool normalXmlLine(const std::string& line) {
    std::string text = stripped(line);
    if (text.rfind("<?xml", 0) == 0 || text.rfind("<!--", 0) == 0 || text == "</gantrova>") return true;
    return text.rfind("<gantrova", 0) == 0 && (text.size() == 9 || text[9] == '>' || text[9] == ' ');
}

// The known tag that the line's tag equals only without regard to letter case; "" if none.
std::string tagInOtherCase(const std::string& line) {
    std::string text = stripped(line);
    for (const char* tag : kKnownTags) {
        size_t length = strlen(tag);
        if (text.size() >= length && strncasecmp(text.c_str(), tag, length) == 0 &&
            strncmp(text.c_str(), tag, length) != 0)
            return tag;
    }
    return "";
}

// The first known tag that the line carries, as the reader tests lines; "" for none.
std::string carriedTag(const std::string& line) {
    for (const char* tag : kKnownTags)
        if (lineHasTag(line.c_str(), tag)) return tag;
    return "";
}

// Line numbers that lie inside a comment opened on an earlier line.
std::vector<int> commentOpeners(const ScannedFile& scanned) {
    std::vector<int> openedAt(scanned.lines.size() + 1, 0);
    int open = 0;
    for (size_t i = 0; i < scanned.lines.size(); ++i) {
        std::string_view text = scanned.line(i);
        if (open) openedAt[i + 1] = open;
        if (open && text.find("-->") != std::string::npos) open = 0;
        size_t start = text.rfind("<!--");
        if (!open && start != std::string::npos && text.find("-->", start) == std::string::npos)
            open = static_cast<int>(i) + 1;
    }
    return openedAt;
}

std::string fieldName(MenuField field) {
    std::string tag = kFieldTags[static_cast<int>(field)];
    return tag.size() > 2 ? tag.substr(1, tag.size() - 2) : tag;
}

void reportIgnoredLine(CheckReport& report, const std::string& file, int number, const NotedLine& note,
                       const std::string& line, int itemStart) {
    if (!tagLike(line) || normalXmlLine(line)) return;
    std::string text = stripped(line);
    std::string other = tagInOtherCase(line);
    if (!other.empty()) {
        report.add(file, number, Severity::kError,
                   quoted(text) + " is not read: tags are compared with their letter case, write " + other);
    } else if (note.use == MenuLineUse::kIgnoredInItem && lineHasTag(line.c_str(), "<item>")) {
        report.add(file, number, Severity::kError,
                   "<item> inside the item of line " + std::to_string(itemStart) +
                       ": its </item> is missing, so the reader reads both items as one (the later "
                       "values replace the earlier ones) and the menu shows an extra, empty item at the end");
    } else if (note.use == MenuLineUse::kOutsideItem &&
               (lineHasTag(line.c_str(), "<name>") || lineHasTag(line.c_str(), "<path>") ||
                lineHasTag(line.c_str(), "<description>") || lineHasTag(line.c_str(), "<image>"))) {
        report.add(file, number, Severity::kError,
                   quoted(text) + " outside an item is ignored: is the <item> line in front of it missing?");
    } else {
        report.add(file, number, Severity::kWarning,
                   "the reader ignores " + quoted(text) +
                       (note.use == MenuLineUse::kIgnoredInItem ? ": it is not one of the item's tags"
                                                                : ": it is not <item>"));
    }
}

}  // namespace

bool checkMenuFile(CheckReport& report, MenuCheck& menu, const EachCheckedItem& each) {
    countUses.clear();
    fillNotes.clear();
    filling = CheckedItem{};
    unclosedItemLine = 0;
    menuWatchLines(collectNote);
    int count = menuCountItems();
    menuWatchLines(nullptr);
    if (count < 0) return false;

    // The count pass opened the disc's file, or the card's when the disc has none.
    menu.devicePath = deviceFileOpens(kMenuFileDiscPath) ? kMenuFileDiscPath : kMenuFileCardPath;
    menu.file = hostPathForMessage(menu.devicePath);
    menu.itemCount = static_cast<size_t>(count);
    const std::string& file = menu.file;
    ScannedFile& scanned = menu.scanned;
    scanTextFile(menu.devicePath, scanned);

    eachItem = &each;
    menuWatchLines(collectNote);
    int read = menuReadEachItem(count, takeItem);
    menuWatchLines(nullptr);
    eachItem = nullptr;
    if (read < 0) return false;

    checkLineEnds(report, file, scanned);
    std::vector<int> inComment = commentOpeners(scanned);
    auto lineText = [&](size_t number) {
        return number >= 1 && number <= scanned.lines.size() ? std::string(scanned.line(number - 1)) : std::string();
    };

    int descriptionOpen = 0;  // line of the "<description>" being read
    bool descriptionTagReported = false;
    int itemStart = 0;  // line of the "<item>" of the item being read
    for (size_t n = 1; n < fillNotes.size(); ++n) {
        const NotedLine& note = fillNotes[n];
        int number = static_cast<int>(n);
        std::string text = lineText(n);
        int field = static_cast<int>(note.field);
        if (n < inComment.size() && inComment[n] && note.use != MenuLineUse::kOutsideItem &&
            note.use != MenuLineUse::kIgnoredInItem && note.use != MenuLineUse::kDescriptionLine) {
            report.add(file, number, Severity::kError,
                       "this line is inside the comment opened at line " + std::to_string(inComment[n]) +
                           ", but the reader knows no comments and reads " + quoted(stripped(text)));
        }
        switch (note.use) {
            case MenuLineUse::kItemStart: itemStart = number; break;
            case MenuLineUse::kFieldTag: {
                if (note.field == MenuField::kDescription) {
                    descriptionOpen = number;
                    descriptionTagReported = false;
                }
                std::string tagText = stripped(text);
                std::string after = tagText.substr(strlen(kFieldTags[field]));
                if (after.find_first_not_of(" \t") != std::string::npos) {
                    std::string next = n + 1 < fillNotes.size() ? stripped(lineText(n + 1)) : "";
                    report.add(file, number, Severity::kError,
                               note.field == MenuField::kDescription
                                   ? "text on the <description> line is ignored: the description is the "
                                     "lines after it, up to </description>"
                                   : "a value on its tag's line is ignored: the reader takes the next "
                                     "line, " +
                                         quoted(next) + ", as the " + fieldName(note.field) +
                                         "; put the value on a line of its own");
                }
                break;
            }
            case MenuLineUse::kValue: {
                bool inlineReported = n > 1 && fillNotes[n - 1].use == MenuLineUse::kFieldTag &&
                                      stripped(lineText(n - 1)).size() > strlen(kFieldTags[field]);
                std::string name = std::string(kFieldTags[field]);
                if (tagLike(text) && !inlineReported)
                    report.add(file, number, Severity::kError,
                               "the value of " + name + " is missing: the reader takes this tag line, " +
                                   quoted(stripped(text)) + ", as the value");
                break;
            }
            case MenuLineUse::kDescriptionLine:
                if (!descriptionTagReported) {
                    std::string tag = carriedTag(text);
                    if (!tag.empty() && tag != "<item>") {
                        report.add(file, number, Severity::kError,
                                   quoted(stripped(text)) +
                                       " is read as description text: the "
                                       "description opened at line " +
                                       std::to_string(descriptionOpen) + " has no </description> before it");
                        descriptionTagReported = true;
                    }
                }
                break;
            case MenuLineUse::kOutsideItem:
            case MenuLineUse::kIgnoredInItem:
                if (!(n < inComment.size() && inComment[n]))
                    reportIgnoredLine(report, file, number, note, text,
                                      note.use == MenuLineUse::kIgnoredInItem ? itemStart : 0);
                break;
            default: break;
        }
    }

    // The last item the fill pass read may have run into the end of the file.
    int lastLine = static_cast<int>(fillNotes.size()) - 1;
    if (unclosedItemLine > 0 && lastLine > 0) {
        const NotedLine& last = fillNotes[static_cast<size_t>(lastLine)];
        bool inDescription = last.use == MenuLineUse::kDescriptionLine ||
                             (last.use == MenuLineUse::kFieldTag && last.field == MenuField::kDescription);
        // The reader keeps what it has read of the item, as if the closing tags were there.
        if (inDescription)
            report.add(file, descriptionOpen, Severity::kWarning,
                       "the file ends inside this description: </description> and </item> are missing; the "
                       "reader takes every line to the end of the file as description text and keeps the item");
        else
            report.add(file, unclosedItemLine, Severity::kWarning,
                       "the file ends inside this item: </item> is missing; the reader keeps the item as it is");
    }

    // Items the count pass counted but the fill pass did not find are left empty.
    // (An <item> inside an item that lacks its </item> is reported as that line is met.)
    for (size_t n = 1; n < countUses.size(); ++n) {
        if (countUses[n] != MenuLineUse::kCountItem) continue;
        MenuLineUse fillUse = n < fillNotes.size() ? fillNotes[n].use : MenuLineUse::kCountOther;
        if (fillUse == MenuLineUse::kItemStart || fillUse == MenuLineUse::kIgnoredInItem) continue;
        report.add(file, static_cast<int>(n), Severity::kError,
                   std::string("this <item> is counted as an item, but ") +
                       (fillUse == MenuLineUse::kDescriptionLine ? "read as description text"
                                                                 : "the reader never gets to it") +
                       ": the menu shows an extra, empty item at the end");
    }

    // The count stops at "</gantrova>": items after it are never read.
    size_t rootEnd = 0;
    for (size_t n = 1; n < countUses.size(); ++n)
        if (countUses[n] == MenuLineUse::kCountRootEnd) rootEnd = n;
    if (rootEnd == 0 && scanned.nulLine == 0) {
        report.add(file, static_cast<int>(scanned.lines.size()), Severity::kWarning,
                   "the file has no </gantrova> line: the reader counts items to the end of the file");
    } else if (rootEnd > 0) {
        int after = 0, first = 0;
        for (size_t i = rootEnd; i < scanned.lines.size(); ++i) {
            if (lineHasTag(scanned.lineText(i), "<item>") && after++ == 0) first = static_cast<int>(i) + 1;
        }
        if (after > 0)
            report.add(file, first, Severity::kError,
                       std::string(after == 1 ? "this item comes"
                                              : "this item and " + std::to_string(after - 1) + " more come") +
                           " after </gantrova> (line " + std::to_string(rootEnd) +
                           "): the reader stops counting there and never reads " + (after == 1 ? "it" : "them"));
    }
    countUses = {};
    fillNotes = {};

    // The menu starts all the same, on a page with nothing to choose. (A file the device fails
    // to read is told as that.)
    if (count == 0 && scanned.readFailedLine == 0)
        report.add(file, 0, Severity::kError,
                   std::string(scanned.lines.empty() ? "the file is empty" : "the file holds no item") +
                       ": the menu shows an empty page, with nothing to start");
    return true;
}
