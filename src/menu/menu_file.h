// The menu file: a line-oriented tag format read in two passes (count, then
// fill), from the disc or, when the disc has none, from the memory card. Also the
// line reading and clean-up shared by the system's text files.
#pragma once

// One menu entry; every field is a NUL-terminated text cut to its width.
struct MenuItem {
    char name[64];           // shown on the main screen
    char path[100];          // program started by a launch
    char description[1024];  // each description line preceded by a line feed
    char image[100];         // thumbnail picture, a 130 x 155 JPEG
};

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
