// gantrova check, inside: the checks of one menu item (check_items.cpp, check_texts.cpp).
#pragma once
#include <string>

#include "tools/check/check.h"

// A line of the menu file as the reader cleans a value up (trimLine), and its length;
// a line longer than the line buffer counts whole.
std::string trimmedLine(const MenuCheck& menu, int line);
size_t valueLength(const MenuCheck& menu, int line);
// What the screen makes of the first character of a text that the font cannot show
// (ticker: the description's font; else the name box); "" when all can be shown.
std::string unshownCharacters(const std::string& text, bool ticker);
// The name and description: their lengths, characters and width. `number` counts from 1.
void checkItemTexts(CheckReport& report, const MenuCheck& menu, const CheckedItem& checked, int number);
