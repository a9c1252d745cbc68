// gantrova menu, inside: names made from file names.
#pragma once
#include <cstddef>
#include <string>

namespace menu_tool {

// A file name without its extension, and its extension ("" when none).
std::string stemOf(const std::string& fileName);
std::string extensionOf(const std::string& fileName);
// "my_cool-game.elf" -> "My Cool Game", cut at a word to fit the name box.
std::string readableName(const std::string& fileName);
// Capital letters and digits of a text, at most `length` of them.
std::string shortNamePart(const std::string& text, size_t length);
// Equal but for the case of letters.
bool sameName(const std::string& a, const std::string& b);
std::string upper(std::string text);

}  // namespace menu_tool
