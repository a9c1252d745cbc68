// What the screens make of an item's texts: fields cut to their width, characters the
// fonts do not have, and names wider than their box.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/check/check_items.h"

namespace {

// The name box of the main screen: drawLabel8 centres 8-pixel cells in 138 pixels.
constexpr int kNameBoxWidth = 138;
// 138 / 8 leaves room for 17 whole cells, the count named in the width warning below.
constexpr int kCellWidth = 8;
// The name box draws codes 32-127; the ticker's font has codes 32-159, 128-159 holding
// the Windows-1252 signs (the five codes Windows-1252 leaves undefined are blank).
constexpr int kFirstShown = 32;
constexpr int kLastShownInName = 127;
constexpr int kLastShownInTicker = 159;
// Indexed by code minus 0x80; an empty entry is drawn as a blank cell, so shownAs and
// unshownCharacters treat it like a code outside the font.
const char* const kWindows1252Signs[32] = {"\u20AC", "",       "\u201A", "\u0192", "\u201E", "\u2026", "\u2020",
                                           "\u2021", "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "",
                                           "\u017D", "",       "",       "\u2018", "\u2019", "\u201C", "\u201D",
                                           "\u2022", "\u2013", "\u2014", "\u02DC", "\u2122", "\u0161", "\u203A",
                                           "\u0153", "",       "\u017E", "\u0178"};

// The character a Latin-1 byte stands for, as UTF-8 (for messages).
std::string latin1Character(unsigned char c) {
    std::string out;
    // Codes 0x80-0xFF take two UTF-8 bytes, a lead holding the top two bits and a continuation
    // holding the low six; for example 0xE9 gives C3 A9.
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

size_t utf8Length(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // Lead bytes 0x80-0xC1 and 0xF5-0xFF start no sequence here and give 0, so the caller handles
    // such a byte on its own.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // A sequence cut off by the end of the text, or with a byte that is not 10xxxxxx after its
    // lead, also gives 0.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// What one byte shows as: "a blank cell" or the sign the ticker's font draws for it.
std::string shownAs(unsigned char c, int lastShown) {
    if (c >= kFirstShown && c <= lastShown) {
        // With lastShown 127, as for the name box, every byte from 0x80 falls through to a blank
        // cell.
        if (c < 0x80) return std::string("\"") + static_cast<char>(c) + "\"";
        const char* sign = kWindows1252Signs[c - 0x80];
        if (*sign) return std::string("\"") + sign + "\"";
    }
    return "a blank cell";
}

}  // namespace

std::string unshownCharacters(const std::string& text, bool ticker) {
    int lastShown = ticker ? kLastShownInTicker : kLastShownInName;
    std::string where = ticker ? "the ticker's font has character codes 32-159 only (128-159 as "
                                 "Windows-1252 signs)"
                               : "the name box shows character codes 32-127 only";
    // Each character that cannot be shown, once, in the order met, with how often it comes.
    std::vector<std::pair<std::string, int>> found;
    bool utf8 = false;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        // Only bytes from 0x80 are tried as UTF-8; a valid sequence is reported whole, with what
        // each of its bytes draws as 8-bit text. For example, "é" in the ticker is C3 A9 and shows
        // as a blank cell, a blank cell.
        size_t length = c >= 0x80 ? utf8Length(text, at) : 0;
        std::string what;
        if (length > 0) {
            std::string bytes, shows;
            for (size_t k = 0; k < length; ++k) {
                unsigned char b = static_cast<unsigned char>(text[at + k]);
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", b);
                bytes += (k ? " " : "") + std::string(hex);
                shows += (k ? ", " : "") + shownAs(b, lastShown);
            }
            what = "\"" + text.substr(at, length) + "\" (UTF-8 bytes " + bytes + ") shows as " + shows;
            utf8 = true;
            at += length;
        } else {
            ++at;
            // A tab passes only in the ticker; codes 32-127 pass on both screens.
            if ((c == '\t' && ticker) || (c >= kFirstShown && c <= kLastShownInName)) continue;
            // In the ticker, codes 128-159 pass only where the table has a sign.
            if (ticker && c >= 0x80 && c <= kLastShownInTicker && *kWindows1252Signs[c - 0x80]) continue;
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            // Bytes from 0xA0 also name their ISO-8859-1 character, e.g. byte 0xE9 ("é" in
            // ISO-8859-1).
            what = c >= 0xA0 ? "byte " + std::string(hex) + " (\"" + latin1Character(c) + "\" in ISO-8859-1)"
                             : "byte " + std::string(hex);
            what += " shows as a blank cell";
        }
        // Entries are matched on the whole message, so a repeated character raises its count and
        // keeps its first place in the list.
        auto same = std::find_if(found.begin(), found.end(), [&](const auto& entry) { return entry.first == what; });
        if (same != found.end())
            ++same->second;
        else
            found.push_back({what, 1});
    }
    if (found.empty()) return "";
    std::string list;
    for (size_t i = 0; i < found.size(); ++i) {
        // The last entry gets "; and ": three entries read "A; B; and C", two read "A; and B".
        list += (i == 0 ? "" : i + 1 == found.size() ? "; and " : "; ") + found[i].first;
        if (found[i].second > 1) list += " (" + std::to_string(found[i].second) + " times)";
    }
    std::string count = found.size() == 1 ? "one character" : std::to_string(found.size()) + " characters";
    // The ASCII advice is added once when at least one valid UTF-8 sequence was met.
    return count + " cannot be shown, as " + where + ": " + list +
           (utf8 ? "; the file is read as 8-bit text, so write plain ASCII letters" : "");
}

// A startLine of 0 skips the warnings about a missing <name> or <description>, since there is no
// line to point at.
void checkItemTexts(CheckReport& report, const MenuCheck& menu, const CheckedItem& checked, int number) {
    const ItemFields& item = checked.item;
    const std::string& file = menu.file;
    std::string label = "item " + std::to_string(number);
    int nameLine = checked.valueLine[static_cast<int>(MenuField::kName)];
    if (checked.startLine > 0 && checked.tagLine[static_cast<int>(MenuField::kName)] == 0)
        report.add(file, checked.startLine, Severity::kWarning, label + " has no <name>: its name box stays empty");

    size_t nameLength = item.name.size();
    const std::string& name = item.name;
    if (nameLine > 0) {
        // A written value longer than the stored name means the name was cut; the message quotes
        // what was kept.
        size_t written = valueLength(menu, nameLine);
        if (written > nameLength)
            report.add(file, nameLine, Severity::kWarning,
                       "the name is " + std::to_string(written) + " characters long; its field holds 63, " +
                           "so the menu keeps " + quoted(name));
        std::string unshown = unshownCharacters(name, false);
        if (!unshown.empty()) report.add(file, nameLine, Severity::kWarning, "in the name, " + unshown);
        // The width uses the kept name. For example, 20 characters give 160 pixels, 22 past the
        // box: left (22 + 1) / 2 = 11 and right 11.
        int width = kCellWidth * static_cast<int>(nameLength);
        if (width > kNameBoxWidth) {
            int left = (width - kNameBoxWidth + 1) / 2, right = width - kNameBoxWidth - left;
            report.add(file, nameLine, Severity::kWarning,
                       "the name is " + std::to_string(nameLength) + " characters (" + std::to_string(width) +
                           " pixels) wide; its box is " + std::to_string(kNameBoxWidth) + " pixels (17 characters), " +
                           "so the text runs " + std::to_string(left) + " and " + std::to_string(right) +
                           " pixels past its left and right edges");
        }
    }

    int descriptionTag = checked.tagLine[static_cast<int>(MenuField::kDescription)];
    if (checked.startLine > 0 && descriptionTag == 0)
        report.add(file, checked.startLine, Severity::kWarning,
                   label + " has no <description>: its ticker stays empty");
    size_t total = 0;
    for (int line : checked.descriptionLines) {
        // Each line counts one more for the line feed in front of it, so lines of 600 and 500
        // characters give 1102.
        total += 1 + valueLength(menu, line);
        std::string text = trimmedLine(menu, line);
        // Each trimmed line is checked by the ticker's rules, so a tab in a description passes.
        std::string unshown = unshownCharacters(text, true);
        if (!unshown.empty()) report.add(file, line, Severity::kWarning, "in the description, " + unshown);
    }
    size_t kept = item.description.size();
    // The warning needs the sum to reach the field's byte size, text lost beyond what was kept,
    // and a <description> tag line to point at.
    if (total >= sizeof(MenuItem::description) && total > kept && descriptionTag > 0) {
        // The last 30 kept characters at most, with line feeds turned to spaces so that the
        // finding stays on one line.
        std::string tail = item.description.substr(kept > 30 ? kept - 30 : 0);
        for (char& c : tail)
            if (c == '\n') c = ' ';
        report.add(file, descriptionTag, Severity::kWarning,
                   "the description is " + std::to_string(total) + " characters long with the line feed " +
                       "in front of each line; its field holds 1023, so the ticker stops at " + quoted("..." + tail));
    }
}
