// gantrova menu: the work of each command (ls, add, rm, move, edit, scan) on the menu of a
// disc folder or a memory card.
#include "tools/menu/menu_items.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/menu/folder_writes.h"
#include "tools/menu/menu_names.h"

namespace fs = std::filesystem;

namespace menu_tool {

namespace {

// ---- JSON --------------------------------------------------------------------------------

// A JSON string of a menu text: the file's bytes are ISO-8859-1.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A menu file's item number given on the command line, checked against the menu.
bool itemIndex(long number, const MenuDocument& document, size_t& index, bool allowEnd = false) {
    long count = static_cast<long>(document.items.size()) + (allowEnd ? 1 : 0);
    if (number < 1 || number > count) {
        usageError("no item " + std::to_string(number) + ": the menu has " + std::to_string(document.items.size()) +
                   (document.items.size() == 1 ? " item" : " items"));
        return false;
    }
    index = static_cast<size_t>(number - 1);
    return true;
}

// The files an item brought that no other item names: they go with it.
void stageRemovals(Context& context, const MenuDocument& document, const MenuEntry& gone, MenuChange& change) {
    for (const std::string& devicePath : {gone.path, gone.image}) {
        std::string inside = context.store->pathInside(devicePath);
        if (inside.empty() || devicePath.empty()) continue;
        std::string folder = inside.substr(0, inside.rfind('/') == std::string::npos ? 0 : inside.rfind('/'));
        if (folder != context.store->appsFolder() && folder != context.store->thumbsFolder()) continue;
        bool named = false;
        for (const MenuEntry& other : document.items)
            if (context.store->pathInside(other.path) == inside || context.store->pathInside(other.image) == inside)
                named = true;
        if (!named && context.store->exists(inside)) change.files.push_back({inside, "", "", true});
    }
}

// The companion of a program in a scanned folder: NAME.ext or PROGRAM.ext, whichever is there.
std::string companion(const std::set<std::string>& files, const std::string& program,
                      const std::vector<std::string>& extensions) {
    for (const std::string& base : {stemOf(program), program})
        for (const std::string& extension : extensions)
            for (const std::string& file : files)
                if (file.size() == base.size() + 1 + extension.size() && file.compare(0, base.size(), base) == 0 &&
                    file[base.size()] == '.' && sameName(file.substr(base.size() + 1), extension))
                    return file;
    return "";
}

// What stands at a path where a regular file is expected, for the message that skips it;
// "" for a regular file. Nothing is opened: a named pipe would hold the scan up.
std::string notRegular(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISREG(info.st_mode)) return "";
    if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO), not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device, not a regular file";
    if (S_ISDIR(info.st_mode)) return "a folder, not a regular file";
    return "not a regular file";
}

// The text beside a program (its first megabyte): false when it is no regular file.
bool readText(const std::string& path, std::string& text) {
    if (!readRegularHostFile(path, text)) return false;
    if (text.size() > (1u << 20)) text.resize(1u << 20);
    return true;
}

void reportSkipped(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "gantrova: menu: scan: skipped %s: %s\n", path.c_str(), why.c_str());
}

}  // namespace

// ---- Commands ----------------------------------------------------------------------------

int listItems(Context& context, bool json) {
    if (!context.store->exists(context.store->menuPath()))
        return failure(context.store->shownPath(context.store->menuPath()) + ": no menu file");
    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    if (json) {
        std::string text = "[";
        for (size_t i = 0; i < document.items.size(); ++i) {
            const MenuEntry& item = document.items[i];
            text += i == 0 ? "\n  " : ",\n  ";
            text += "{\"number\": " + std::to_string(i + 1) + ", \"name\": " + jsonText(item.name) +
                    ", \"program\": " + jsonText(item.path) + ", \"thumbnail\": " + jsonText(item.image) +
                    ", \"description\": [";
            for (size_t k = 0; k < item.description.size(); ++k)
                text += (k ? ", " : "") + jsonText(item.description[k]);
            text += "]}";
        }
        text += document.items.empty() ? "]\n" : "\n]\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    for (size_t i = 0; i < document.items.size(); ++i) {
        const MenuEntry& item = document.items[i];
        std::printf("%3zu  %-17s  %s  %s\n", i + 1, item.name.c_str(), item.path.c_str(),
                    item.image.empty() ? "-" : item.image.c_str());
    }
    return 0;
}

int addItem(Context& context, const NewItem& item, long at) {
    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    size_t index = document.items.size();
    if (at > 0 && !itemIndex(at, document, index, true)) return 2;
    MenuChange change;
    MenuEntry entry;
    if (!stageItem(context, item, change, entry, error)) return failure(error + "; nothing was changed");
    document.insert(index, entry);
    return commit(context, document, change, {index},
                  "added item " + std::to_string(index + 1) + ", \"" + entry.name + "\" (" + entry.path + ")");
}

int removeItem(Context& context, long number) {
    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    size_t index;
    if (!itemIndex(number, document, index)) return 2;
    MenuEntry gone = document.items[index];
    document.erase(index);
    MenuChange change;
    stageRemovals(context, document, gone, change);
    return commit(context, document, change, {}, "removed item " + std::to_string(number) + ", \"" + gone.name + "\"");
}

int moveItem(Context& context, long from, long to) {
    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    size_t source, target;
    if (!itemIndex(from, document, source) || !itemIndex(to, document, target)) return 2;
    MenuEntry moved = document.items[source];
    document.erase(source);
    document.insert(target, moved);
    MenuChange change;
    return commit(context, document, change, {target},
                  "moved item " + std::to_string(from) + ", \"" + moved.name + "\", to " + std::to_string(to));
}

int editItem(Context& context, long number, const std::string* name, const std::string* picture,
             const std::vector<std::string>* description) {
    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    size_t index;
    if (!itemIndex(number, document, index)) return 2;
    MenuEntry entry = document.items[index];
    MenuEntry before = entry;
    MenuChange change;
    if (name) entry.name = *name;
    if (description) entry.description = *description;
    if (picture) {
        std::string bytes;
        if (!makeThumbnail(*picture, bytes, error)) return failure(error + "; nothing was changed");
        // A new name, so that the old picture stays until the menu names the new one.
        std::string program = context.store->pathInside(entry.path);
        std::string fileName = program.empty() ? fs::path(*picture).filename().string()
                                               : fs::path(program).filename().string();
        std::string stem = freeStem(context, fileName);
        std::string thumbPath = context.store->thumbsFolder() + "/" + stem + ".JPG";
        change.files.push_back({thumbPath, bytes, "", false});
        entry.image = context.store->devicePath(thumbPath);
    }
    document.replace(index, entry);
    if (picture) {
        MenuEntry oldPicture;
        oldPicture.image = before.image;
        stageRemovals(context, document, oldPicture, change);
    }
    return commit(context, document, change, {index},
                  "changed item " + std::to_string(number) + ", \"" + entry.name + "\"");
}

int scanFolder(Context& context, const std::string& folder) {
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) return usageError("scan: " + folder + ": not a folder");
    std::set<std::string> files;
    for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed))
        files.insert(entry->path().filename().string());
    if (failed) return failure(folder + ": cannot read the folder: " + failed.message());

    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    MenuChange change;
    std::vector<size_t> changed;
    std::set<std::string> used;
    std::vector<std::string> skipped;
    // Programs first, so that the pictures and texts beside them are known to be theirs.
    std::vector<std::string> programs;
    for (const std::string& file : files) {
        std::string why = whyNotProgram(folder + "/" + file);
        if (why.empty()) programs.push_back(file);
    }
    for (const std::string& program : programs) {
        used.insert(program);
        NewItem item;
        item.program = folder + "/" + program;
        std::string text = companion(files, program, {"txt"});
        if (!text.empty() && !notRegular(folder + "/" + text).empty()) {
            used.insert(text);
            reportSkipped(folder + "/" + text, notRegular(folder + "/" + text));
            text.clear();
        }
        if (!text.empty()) {
            used.insert(text);
            std::string content;
            readText(folder + "/" + text, content);
            std::vector<std::string> lines;
            size_t at = 0;
            while (at < content.size()) {
                size_t end = content.find('\n', at);
                if (end == std::string::npos) end = content.size();
                std::string line = content.substr(at, end - at);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                at = end + 1;
            }
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            if (!lines.empty()) {
                item.name = lines.front();
                item.nameGiven = true;
                item.description.assign(lines.begin() + 1, lines.end());
            }
        }
        std::string picture = companion(files, program, {"png", "jpg", "jpeg"});
        if (!picture.empty()) {
            used.insert(picture);
            std::string why = notRegular(folder + "/" + picture);
            if (why.empty())
                item.picture = folder + "/" + picture;
            else
                reportSkipped(folder + "/" + picture, why);
        }
        MenuEntry entry;
        if (!stageItem(context, item, change, entry, error)) return failure(error + "; nothing was changed");
        document.insert(document.items.size(), entry);
        changed.push_back(document.items.size() - 1);
    }
    for (const std::string& file : files) {
        if (used.count(file)) continue;
        std::string extension = upper(extensionOf(file));
        std::string why = extension == "TXT" ? "a text with no program of its name beside it"
                          : extension == "PNG" || extension == "JPG" || extension == "JPEG"
                              ? "a picture with no program of its name beside it"
                              : "not a program: " + whyNotProgram(folder + "/" + file);
        std::fprintf(stderr, "gantrova: menu: scan: skipped %s: %s\n", (folder + "/" + file).c_str(), why.c_str());
    }
    if (programs.empty())
        return failure("scan: " + folder + " holds no program the menu can start; nothing was changed");
    return commit(context, document, change, changed,
                  "added " + std::to_string(programs.size()) + (programs.size() == 1 ? " item" : " items") + " from " +
                      folder);
}

}  // namespace menu_tool
