// The menu file as `gantrova menu` edits it: its lines as written, and each item as the
// menu's own reader reads it, with the lines it spans. Changes move whole items and keep
// every other line (comments, the declaration) as it was.
#pragma once
#include <string>
#include <vector>

#include "state/gantrova_state.h"

struct MenuEntry {
    std::string name;
    std::string path;
    std::vector<std::string> description;  // one entry a line
    std::string image;
};

struct MenuDocument {
    bool existed = false;
    std::vector<std::string> lines;  // without their LF; a CR stays
    bool finalLineFeed = true;
    std::vector<MenuEntry> items;
    std::vector<std::pair<int, int>> spans;  // first and last line index of each item
    int rootEnd = -1;                        // index of the "</gantrova>" line, -1 when none

    // The file a menu starts as.
    static MenuDocument empty();
    std::string bytes() const;
    // The line index an appended item goes to.
    int appendLine() const;
    void insert(size_t position, const MenuEntry& entry);
    void erase(size_t position);
    void replace(size_t position, const MenuEntry& entry);
};

// Reads the menu the options' disc or card serve with the menu's reader; false with `error`
// set when an item runs into the end of the file (nothing could be put after it).
bool readMenuDocument(const std::string& bytes, MenuDocument& document, std::string& error);

// The lines an item is written as, with CR LF line ends.
std::vector<std::string> itemLines(const MenuEntry& entry);
