// gantrova menu install: the installation list at the disc's root. The installation reads a
// line as the source up to its first space or tab, then, past the spaces and tabs, the rest
// of the line as the destination; the list ends at its first line shorter than 3 characters.
// A new line goes after the lines it reads, with CR LF, and is read back with the
// installation's own reader before anything is written.
#include "tools/menu/menu_install.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "install/install.h"
#include "platform/pc/run/run.h"

namespace fs = std::filesystem;

namespace menu_tool {

namespace {

constexpr size_t kLongestPath = 99;   // each path field holds 99 characters and its NUL
constexpr size_t kShortestLine = 3;   // a shorter line, its CR counted, ends the list
constexpr size_t kLongestLine = 253;  // in front of its CR LF: the line reader's buffer

// The list as its lines, and the copies the installation reads from it.
struct InstallList {
    std::string path = "INSTALL.CNF";  // its name at the disc's root
    bool existed = false;
    std::vector<std::string> lines;  // without their LF; a CR stays
    bool finalLineFeed = true;
    size_t count = 0;  // the lines in front of the first short one
    std::vector<InstallEntry> entries;

    std::string bytes() const {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() || finalLineFeed ? "\n" : "");
        return text;
    }
};

// The installation's reader on a disc folder: the copies of its list, as the console reads them.
bool readEntries(const std::string& disc, std::vector<InstallEntry>& entries) {
    HostOptions options = hostOptions();
    std::string servedDisc = options.discPath;
    options.discPath = disc;
    hostSetOptions(options);
    entries.clear();
    int count = installCountEntries();
    if (count >= 0) {
        entries.resize(static_cast<size_t>(count) + 1);
        installReadEntries(entries.data(), count);
        entries.resize(static_cast<size_t>(count));
    }
    options.discPath = servedDisc;
    hostSetOptions(options);
    return count >= 0;
}

// The same list read from a scratch disc that holds only these bytes.
bool readEntriesOf(const std::string& bytes, std::vector<InstallEntry>& entries) {
    std::string pattern = (fs::temp_directory_path() / "gantrova-install-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return false;
    std::string scratch = name.data();
    bool read = false;
    if (FILE* file = std::fopen((scratch + "/INSTALL.CNF").c_str(), "wb")) {
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        read = std::fclose(file) == 0 && written && readEntries(scratch, entries);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return read;
}

bool loadList(Context& context, InstallList& list, std::string& error) {
    for (const std::string& name : context.store->list(""))
        if (strcasecmp(name.c_str(), "INSTALL.CNF") == 0) list.path = name;
    list.existed = context.store->exists(list.path);
    if (!list.existed) return true;
    std::string bytes;
    if (!context.store->read(list.path, bytes)) {
        error = context.store->shownPath(list.path) + ": cannot read: " + std::strerror(errno);
        return false;
    }
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            list.lines.push_back(bytes.substr(at));
            list.finalLineFeed = false;
            break;
        }
        list.lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    while (list.count < list.lines.size() && list.lines[list.count].size() >= kShortestLine) ++list.count;
    // A line longer than the reader's buffer is read as more than one line: such a list is
    // mended by hand before it is edited.
    if (!readEntries(context.store->root(), list.entries) || list.entries.size() != list.count) {
        error = context.store->shownPath(list.path) +
                ": the installation reads this list otherwise than line by line (a line longer than " +
                std::to_string(kLongestLine) +
                " characters, or a NUL byte); mend it by hand first: "
                "'gantrova check' tells more";
        return false;
    }
    return true;
}

std::string sourceOf(const InstallEntry& entry) { return std::string(entry.source, strnlen(entry.source, 100)); }
std::string destinationOf(const InstallEntry& entry) {
    return std::string(entry.destination, strnlen(entry.destination, 100));
}

// The device path of the file a copy reads: a device path as it is, else a file of the disc
// folder, named by its path there or by a path to it from here. "" with `error` set when
// there is none.
std::string sourcePath(const Context& context, const std::string& given, std::string& error) {
    if (given.rfind("cdrom0:", 0) == 0 || given.rfind("mc0:", 0) == 0) return given;
    std::error_code failed;
    fs::path root = fs::absolute(context.store->root(), failed).lexically_normal();
    std::vector<fs::path> tries = {(root / given).lexically_normal(), fs::absolute(given, failed).lexically_normal()};
    for (const fs::path& path : tries) {
        fs::path inside = path.lexically_relative(root);
        if (inside.empty() || *inside.begin() == ".." || !fs::is_regular_file(path, failed)) continue;
        return context.store->devicePath(inside.generic_string());
    }
    error = "install add: " + given + ": not a file of the disc folder " + context.store->root() +
            " (give its path there, APPS/HELLO, or a device path, cdrom0:\\APPS\\HELLO;1)";
    return "";
}

// Why the installation cannot read a line as the copy of source to destination; "" when it can.
std::string whyNotALine(const std::string& source, const std::string& destination) {
    for (const std::string* path : {&source, &destination}) {
        for (unsigned char c : *path)
            if (c < 0x20 || c == 0x7F) return "\"" + *path + "\" holds a control character";
        if (path->size() > kLongestPath)
            return "\"" + *path + "\" is " + std::to_string(path->size()) +
                   " characters long; the installation reads paths of at most 99";
    }
    if (source.find_first_of(" \t") != std::string::npos)
        return "the source \"" + source + "\" holds a space or a tab: the installation reads the source up to there";
    if (destination.rfind("mc0:", 0) != 0)
        return "the destination \"" + destination +
               "\" is not on the memory card (mc0:): the installation writes "
               "only to the card";
    if (destination.find_last_not_of(" \t") + 1 != destination.size())
        return "the destination \"" + destination + "\" ends in a space or a tab, which the installation would keep";
    return "";
}

// The menu as it is, for a change that leaves it so; a disc without one is refused, as the
// installation copies it last and stops without it.
bool menuForList(Context& context, MenuDocument& document, std::string& error) {
    if (!context.store->exists(context.store->menuPath())) {
        error = context.store->shownPath(context.store->menuPath()) +
                ": no menu file: the installation copies it onto the card last and fails without it; make the "
                "menu first (menu add, menu scan)";
        return false;
    }
    return loadDocument(context, document, error);
}

int commitList(Context& context, MenuDocument& document, const InstallList& list, const std::string& done) {
    MenuChange change;
    change.files.push_back({list.path, list.bytes(), "", false});
    return commit(context, document, change, {}, done);
}

}  // namespace

int listInstallLines(Context& context, bool json) {
    InstallList list;
    std::string error;
    if (!loadList(context, list, error)) return failure(error);
    if (!list.existed) return failure(context.store->shownPath(list.path) + ": no installation list");
    std::string text = json ? "[" : "";
    for (size_t i = 0; i < list.entries.size(); ++i) {
        std::string source = sourceOf(list.entries[i]), destination = destinationOf(list.entries[i]);
        if (json) {
            text += (i == 0 ? "\n  " : ",\n  ") + std::string("{\"number\": ") + std::to_string(i + 1) +
                    ", \"source\": " + jsonText(source) + ", \"destination\": " + jsonText(destination) + "}";
        } else {
            char number[32];
            std::snprintf(number, sizeof number, "%3zu  ", i + 1);
            text += number +
                    (source.empty() ? "(the installation passes over this line: 'gantrova check' says why)"
                                    : source + "  " + destination) +
                    "\n";
        }
    }
    if (json) text += list.entries.empty() ? "]\n" : "\n]\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int addInstallLine(Context& context, const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return usageError("install add: an empty path");
    std::string error;
    std::string from = sourcePath(context, source, error);
    if (from.empty()) return usageError(error);
    std::string to = destination.rfind("mc0:", 0) == 0 || destination.rfind("cdrom0:", 0) == 0
                         ? destination
                         : "mc0:/" +
                               destination.substr(std::min(destination.size(), destination.find_first_not_of('/')));
    if (std::string why = whyNotALine(from, to); !why.empty())
        return usageError("install add: " + why + "; nothing was changed");

    InstallList list;
    MenuDocument document;
    if (!loadList(context, list, error) || !menuForList(context, document, error)) return failure(error);
    size_t at = list.count;
    if (at == list.lines.size() && !list.finalLineFeed) {
        list.finalLineFeed = true;
        if (list.lines.back().empty() || list.lines.back().back() != '\r') list.lines.back() += '\r';
    }
    list.lines.insert(list.lines.begin() + static_cast<long>(at), from + " " + to + "\r");

    std::vector<InstallEntry> entries;
    if (!readEntriesOf(list.bytes(), entries)) return failure("cannot read the new list back: a scratch folder");
    if (entries.size() != list.count + 1 || sourceOf(entries[at]) != from || destinationOf(entries[at]) != to)
        return usageError("install add: the installation would not read \"" + from + " " + to +
                          "\" as this copy; nothing was changed");
    return commitList(context, document, list,
                      "added copy " + std::to_string(at + 1) + " to the installation list: " + from + " to " + to);
}

int removeInstallLine(Context& context, long number) {
    InstallList list;
    MenuDocument document;
    std::string error;
    if (!loadList(context, list, error)) return failure(error);
    if (number < 1 || static_cast<size_t>(number) > list.count)
        return usageError("install rm: no copy " + std::to_string(number) + ": the list has " +
                          std::to_string(list.count) + (list.count == 1 ? " copy" : " copies"));
    if (!menuForList(context, document, error)) return failure(error);
    std::string gone = list.lines[static_cast<size_t>(number - 1)];
    if (!gone.empty() && gone.back() == '\r') gone.pop_back();
    list.lines.erase(list.lines.begin() + number - 1);
    std::string done = "removed copy " + std::to_string(number) + " from the installation list: " + gone;
    if (list.count == 1)
        done += "\nthe list holds no copy now; the installation still copies the menu file onto the card";
    return commitList(context, document, list, done);
}

}  // namespace menu_tool
