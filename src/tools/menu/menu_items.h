// gantrova menu, inside: the work of each command. Each returns the exit status; items are
// numbered from 1.
#pragma once
#include <string>
#include <vector>

#include "tools/menu/menu_change.h"

namespace menu_tool {

// Prints the items: number, name, program, thumbnail; or all of them as JSON.
int listItems(Context& context, bool json);
// Adds a program as item `at` (from 1; 0: after the last).
int addItem(Context& context, const NewItem& item, long at);
int removeItem(Context& context, long number);
int moveItem(Context& context, long from, long to);
// A null text leaves it as it is.
int editItem(Context& context, long number, const std::string* name, const std::string* picture,
             const std::vector<std::string>* description);
// Every program in the folder, with the text and picture of its name beside it, as new items.
int scanFolder(Context& context, const std::string& folder);

}  // namespace menu_tool
