// The menu file: a line-oriented tag format read in two passes (count, then
// fill), from the disc or, when the disc has none, from the memory card. Also the
// line reading and clean-up shared by the system's text files.
#pragma once

#include "state/gantrova_state.h"

// Where the menu file is looked for, disc first.
extern const char kMenuFileDiscPath[];  // "cdrom0:\GANTROVA.XML;1"
extern const char kMenuFileCardPath[];  // "mc0:/GANTROVA/GANTROVA.XML"

// Size of the line buffer of the system's text files.
constexpr int kTextLineSize = 256;

// Number of items (0 or more), or -1 when neither file can be opened.
int menuCountItems();
// Fills items 0 .. count - 1 in file order; 0, or -1 when neither file can be opened.
int menuReadItems(MenuItem* items, int count);

// True when the line, after leading spaces and tabs, begins with the tag.
bool lineHasTag(const char* line, const char* tag);
// Cleans a value line up in place: leading spaces and tabs and the line end's CR go.
void trimLine(char* text);

// Reads one line with fioGets into a kTextLineSize buffer and always terminates
// it: the line's length without its LF, or -1 once the file has ended (its end,
// or a NUL byte in it). A line too long for the buffer is cut and the rest of
// it skipped.
int readTextLine(int fd, char* line);

// ---- Host side (tools) --------------------------------------------------------------
// What a pass of the reader made of each line it read, so that a checker can explain a
// menu file line by line from the reader's own decisions.
enum class MenuLineUse {
    kCountOther,       // count pass: a line that is neither "<item>" nor "</gantrova>"
    kCountItem,        // count pass: a line carrying "<item>", counted
    kCountRootEnd,     // count pass: the "</gantrova>" line that ends the count
    kOutsideItem,      // fill pass: a line between items other than "<item>": ignored
    kItemStart,        // fill pass: "<item>"
    kFieldTag,         // fill pass: the tag of `field`
    kValue,            // fill pass: the value line of `field`
    kDescriptionLine,  // fill pass: a line of a description block
    kDescriptionEnd,   // fill pass: "</description>"
    kIgnoredInItem,    // fill pass: any other line of an item: ignored
    kItemEnd,          // fill pass: "</item>"
};
enum class MenuField { kNone, kName, kPath, kDescription, kImage };
struct MenuLineNote {
    int number;  // line number in the file, 1 for the first
    MenuLineUse use;
    MenuField field;   // for kFieldTag and kValue, else kNone
    int item;          // index of the item being filled; -1 outside one and in the count pass
    const char* line;  // the line as read, before clean-up
};
// Called once for every line either pass reads, after the reader has decided what the
// line is; null for none.
void menuWatchLines(void (*watcher)(const MenuLineNote& note));
// The fill pass item by item, for a checker that holds one at a time: each of items 0 ..
// count - 1 is read into one record and handed to `eachItem` (in file order, every one,
// those past the end of the file empty) before the next is read; as menuReadItems returns.
int menuReadEachItem(int count, void (*eachItem)(int index, const MenuItem& item));
