// gantrova menu, inside: the work of each command. Each returns the exit status; items are
// numbered from 1.
#pragma once
#include <string>
#include <vector>

#include "tools/menu/menu_change.h"

namespace menu_tool {

// Prints the items: number, name, program, thumbnail; or all of them as JSON.
int listItems(Context& context, bool json);
// Adds a program as item `at` (from 1 to the count and one more), or after the last.
int addItem(Context& context, const NewItem& item, bool atGiven, long at);
int removeItem(Context& context, long number);
int moveItem(Context& context, long from, long to);
// A null text leaves it as it is.
int editItem(Context& context, long number, const std::string* name, const std::string* picture,
             const std::vector<std::string>* description);
struct ScanChoices {
    bool update = false;  // items of programs already on the menu are made anew from the folder
    bool prune = false;   // items whose program left the folder are dropped
};
// The menu brought in step with a folder of programs, each with the text and picture of its
// name beside it: the programs not on the menu yet become items (menu_scan.cpp).
int scanFolder(Context& context, const std::string& folder, const ScanChoices& choices);

}  // namespace menu_tool
