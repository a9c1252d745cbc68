// Reading a menu file with the menu's own reader and putting whole items in and out of it.
#include "tools/menu/menu_document.h"

#include <cstring>

#include "menu/menu_file.h"

namespace {

// What the reader's fill and count passes noted, kept for the document being read.
std::vector<std::pair<int, int>>* noteSpans = nullptr;
// Index from 0 of the first line the reader marks as the root's end, or -1 until one is seen; this
// and noteSpans are file-scope because noteLine, the plain function handed to menuWatchLines,
// holds no state of its own.
int noteRootEnd = -1;

// Note numbers count from 1 and become indices from 0; spans grow with {-1, -1} up to the noted
// item, so an item missing its start or end line keeps -1 there.
void noteLine(const MenuLineNote& note) {
    int index = note.number - 1;
    // Only the first root-end note is kept; any later one leaves noteRootEnd as it is.
    if (note.use == MenuLineUse::kCountRootEnd && noteRootEnd < 0) noteRootEnd = index;
    if (note.item < 0 || !noteSpans) return;
    if (noteSpans->size() <= static_cast<size_t>(note.item))
        noteSpans->resize(static_cast<size_t>(note.item) + 1, {-1, -1});
    auto& span = (*noteSpans)[static_cast<size_t>(note.item)];
    if (note.use == MenuLineUse::kItemStart) span.first = index;
    if (note.use == MenuLineUse::kItemEnd) span.second = index;
}

// Bounded by the array size, so a field that fills its whole array without a terminating zero
// still stops at the array's end.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// Each line keeps its '\r', and bytes() joins lines with '\n', giving CRLF line ends; rootEnd 2
// points at "</gantrova>", so the first item inserted goes before that line.
MenuDocument MenuDocument::empty() {
    MenuDocument document;
    document.lines = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r", "<gantrova>\r", "</gantrova>\r"};
    document.rootEnd = 2;
    return document;
}

// Example: lines {"a\r", "b\r"} give "a\r\nb\r", with a final "\n" only when finalLineFeed is set.
std::string MenuDocument::bytes() const {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalLineFeed) text += '\n';
    }
    return text;
}

// New items go just before the root's closing line; with none noted, just after the last item;
// otherwise at the end of the file.
int MenuDocument::appendLine() const {
    if (rootEnd >= 0) return rootEnd;
    if (!spans.empty()) return spans.back().second + 1;
    return static_cast<int>(lines.size());
}

// The layout is fixed: <item> at offset 0, the name value at 2, <description> at 5 and description
// lines from 6. originLine in menu_change.cpp depends on these offsets.
std::vector<std::string> itemLines(const MenuEntry& entry) {
    std::vector<std::string> lines = {
        "  <item>\r",         "    <name>\r", "    " + entry.name + "\r", "    <path>\r", "    " + entry.path + "\r",
        "    <description>\r"};
    for (const std::string& line : entry.description) lines.push_back("    " + line + "\r");
    lines.push_back("    </description>\r");
    if (!entry.image.empty()) {
        lines.push_back("    <image>\r");
        lines.push_back("    " + entry.image + "\r");
    }
    lines.push_back("  </item>\r");
    return lines;
}

void MenuDocument::insert(size_t position, const MenuEntry& entry) {
    int at = position < spans.size() ? spans[position].first : appendLine();
    // The last line must end for the item's lines to start a line of their own.
    if (at == static_cast<int>(lines.size())) finalLineFeed = true;
    std::vector<std::string> added = itemLines(entry);
    int count = static_cast<int>(added.size());
    lines.insert(lines.begin() + at, added.begin(), added.end());
    for (auto& span : spans)
        if (span.first >= at) span.first += count, span.second += count;
    if (rootEnd >= at) rootEnd += count;
    // Inserted after the shift, so the new span {at, at + count - 1} is not moved by it.
    spans.insert(spans.begin() + static_cast<long>(position), {at, at + count - 1});
    items.insert(items.begin() + static_cast<long>(position), entry);
}

// position must name an existing item. Only spans after the removed lines move up, by the number
// of lines removed.
void MenuDocument::erase(size_t position) {
    auto [first, last] = spans[position];
    int count = last - first + 1;
    lines.erase(lines.begin() + first, lines.begin() + last + 1);
    spans.erase(spans.begin() + static_cast<long>(position));
    items.erase(items.begin() + static_cast<long>(position));
    for (auto& span : spans)
        if (span.first > last) span.first -= count, span.second -= count;
    if (rootEnd > last) rootEnd -= count;
}

// The new item goes at the same position, so the numbers of all other items stay the same.
void MenuDocument::replace(size_t position, const MenuEntry& entry) {
    erase(position);
    // An item put back in its own place: in front of the one that followed it.
    insert(position, entry);
}

// The menu's reader, not `bytes`, gives the items and spans: menuCountItems and menuReadItems are
// handed no bytes, so the caller must serve the same file first, as loadDocument does. `bytes`
// supplies only the kept lines, each still ending in '\r'.
bool readMenuDocument(const std::string& bytes, MenuDocument& document, std::string& error) {
    document = MenuDocument{};
    document.existed = true;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            document.lines.push_back(bytes.substr(at));
            // Set only when the last line has no '\n'; otherwise it keeps the default from
            // MenuDocument{}.
            document.finalLineFeed = false;
            break;
        }
        document.lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }

    std::vector<std::pair<int, int>> spans;
    noteSpans = &spans;
    noteRootEnd = -1;
    menuWatchLines(noteLine);
    int count = menuCountItems();
    // One extra element, so that data() points at a valid element even when count is 0.
    std::vector<MenuItem> items(static_cast<size_t>(count > 0 ? count : 0) + 1);
    int read = count >= 0 ? menuReadItems(items.data(), count) : -1;
    menuWatchLines(nullptr);
    noteSpans = nullptr;
    if (count < 0 || read < 0) {
        error = "the menu file cannot be read";
        return false;
    }
    document.rootEnd = noteRootEnd;
    // An item that was counted but never noted gets {-1, -1} here and is refused below.
    spans.resize(static_cast<size_t>(count), {-1, -1});
    for (int i = 0; i < count; ++i) {
        const MenuItem& item = items[static_cast<size_t>(i)];
        auto span = spans[static_cast<size_t>(i)];
        if (span.first < 0 || span.second < 0) {
            error = "item " + std::to_string(i + 1) +
                    (span.first < 0 ? " is counted but never read"
                                    : " has no </item> (line " + std::to_string(span.first + 1) + ")") +
                    ": mend the file by hand first; 'gantrova check' tells more";
            return false;
        }
        MenuEntry entry{field(item.name, sizeof item.name),
                        field(item.path, sizeof item.path),
                        {},
                        field(item.image, sizeof item.image)};
        std::string description = field(item.description, sizeof item.description);
        size_t start = 0;
        // The reader's description holds each line with a '\n' in front of it. The search starts
        // one character past that '\n', so "\nA\nB" gives {"A", "B"}.
        while (start < description.size()) {
            size_t end = description.find('\n', start + 1);
            if (end == std::string::npos) end = description.size();
            entry.description.push_back(description.substr(start + 1, end - start - 1));
            start = end;
        }
        document.items.push_back(entry);
        document.spans.push_back(span);
    }
    return true;
}
