// gantrova menu: the names it makes for items from file names, and the 8.3 names of the
// files it copies.
#include "tools/menu/menu_names.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace menu_tool {

namespace {

// The name box shows 17 characters; a name made from a file name is cut to fit it.
constexpr size_t kReadableNameLength = 17;

// The letter a Latin-1 accented letter is written without its accent; 0 for none.
char plainLetter(unsigned code) {
    static const char kPlain[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    if (code < 0xC0 || code > 0xFF) return 0;
    char c = kPlain[code - 0xC0];
    return c == 'x' || c == '/' ? 0 : c;
}

// The text in plain ASCII: accented letters lose their accents, other characters go.
std::string plainAscii(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
            ++at;
            continue;
        }
        // UTF-8: two bytes reach every Latin-1 letter.
        if ((c & 0xE0) == 0xC0 && at + 1 < text.size()) {
            unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[at + 1]) & 0x3Fu);
            if (char plain = plainLetter(code)) out += plain;
            at += 2;
            continue;
        }
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return out;
}

}  // namespace

std::string stemOf(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string extensionOf(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : fileName.substr(dot + 1);
}

// "my_cool-game.elf" -> "My Cool Game": words split at spaces, '_', '-' and '.', each
// word that is all small letters capitalised, cut at a word to fit the name box.
std::string readableName(const std::string& fileName) {
    std::string text = plainAscii(stemOf(fileName));
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '_' || c == '-' || c == '.') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    std::string name;
    for (std::string& each : words) {
        bool small = std::none_of(each.begin(), each.end(),
                                  [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
        if (small) each[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(each[0])));
        std::string longer = name.empty() ? each : name + " " + each;
        if (longer.size() > kReadableNameLength) {
            if (name.empty()) name = each.substr(0, kReadableNameLength);
            break;
        }
        name = longer;
    }
    return name;
}

// Capital letters and digits of a text, at most `length` of them.
std::string shortNamePart(const std::string& text, size_t length) {
    std::string out;
    for (char c : plainAscii(text)) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += c;
        if (out.size() == length) break;
    }
    return out;
}

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace menu_tool
