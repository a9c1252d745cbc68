// gantrova menu scan: the menu brought in step with a folder of programs. An item is known by
// its program: the copy under the apps folder with the program's bytes, else the copy named
// as scan names that program's copy (the program changed since it was copied). Scanning an
// unchanged folder again changes nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/menu/menu_items.h"
#include "tools/menu/menu_names.h"

namespace fs = std::filesystem;

namespace menu_tool {

namespace {

// Texts past this size are not an item's name and description.
constexpr size_t kLargestText = 1u << 20;

// A program of the folder and the item it makes.
struct FolderProgram {
    std::string file;      // its name in the folder
    NewItem item;          // its item, from the text and picture beside it
    TextOrigin origin;     // where its texts are, when a text gives them
    CheckReport findings;  // what is wrong with that text
    std::string copyName;  // the name its copy gets when no other copy has it: "HELLO.SH"
    int matchedItem = -1;  // the menu item that is its, or -1
    bool sameBytes = false;
};

// A menu item's program copy under the apps folder ("" when its program is elsewhere), and
// a digest of its bytes once they are wanted.
struct ItemCopy {
    std::string inside;
    bool digested = false;
    bool readable = false;
    size_t size = 0;
    size_t digest = 0;
    int program = -1;  // the folder program that is its, or -1
};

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

void reportSkipped(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "gantrova: menu: scan: skipped %s: %s\n", path.c_str(), why.c_str());
}

bool readHostFile(const std::string& path, std::string& bytes, size_t limit) {
    bytes.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    size_t got;
    while (bytes.size() < limit && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// The name and description a program's text gives: the first line, then the rest.
void readItemText(const std::string& path, FolderProgram& program) {
    std::string content;
    if (!readHostFile(path, content, kLargestText)) {
        program.findings.add(path, 0, Severity::kError, std::string("cannot read: ") + std::strerror(errno));
        return;
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < content.size();) {
        size_t end = std::min(content.find('\n', at), content.size());
        std::string line = content.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return;
    if (lines.front().find_first_not_of(" \t") == std::string::npos)
        program.findings.add(path, 1, Severity::kError,
                             "the first line, the item's name, is empty: the menu would show a blank name");
    program.item.name = lines.front();
    program.item.nameGiven = true;
    program.item.description.assign(lines.begin() + 1, lines.end());
    program.origin.file = path;
    program.origin.nameLine = 1;
    for (size_t line = 2; line <= lines.size(); ++line)
        program.origin.descriptionLines.push_back(static_cast<int>(line));
}

// The name scan gives a program's copy when no other file has it.
std::string copyNameOf(const std::string& fileName) {
    std::string stem = shortNamePart(stemOf(fileName), 8);
    std::string extension = shortNamePart(extensionOf(fileName), 3);
    return (stem.empty() ? "PROGRAM" : stem) + (extension.empty() ? "" : "." + extension);
}

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void digestCopy(Context& context, ItemCopy& copy) {
    if (copy.digested) return;
    copy.digested = true;
    std::string bytes;
    copy.readable = context.store->read(copy.inside, bytes);
    copy.size = bytes.size();
    copy.digest = std::hash<std::string>{}(bytes);
}

// Whether an item's copy holds the program's bytes: digests first, then the bytes themselves.
bool sameProgram(Context& context, ItemCopy& copy, const std::string& programPath, size_t programSize,
                 size_t programDigest) {
    digestCopy(context, copy);
    if (!copy.readable || copy.size != programSize || copy.digest != programDigest) return false;
    std::string copied, program;
    return context.store->read(copy.inside, copied) && readHostFile(programPath, program, SIZE_MAX) &&
           copied == program;
}

// Pairs the folder's programs with the items that are theirs: the same bytes under the name
// scan gives them, then the same bytes, then that name alone.
void matchPrograms(Context& context, const std::string& folder, std::vector<FolderProgram>& programs,
                   std::vector<ItemCopy>& copies) {
    std::vector<size_t> sizes(programs.size()), digests(programs.size());
    std::vector<bool> digested(programs.size(), false), readable(programs.size(), false);
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t p = 0; p < programs.size(); ++p) {
            FolderProgram& program = programs[p];
            if (program.matchedItem >= 0) continue;
            std::string path = (fs::path(folder) / program.file).string();
            if (pass < 2 && !digested[p]) {
                std::string bytes;
                readable[p] = readHostFile(path, bytes, SIZE_MAX);
                sizes[p] = bytes.size();
                digests[p] = std::hash<std::string>{}(bytes);
                digested[p] = true;
            }
            for (size_t i = 0; i < copies.size() && program.matchedItem < 0; ++i) {
                ItemCopy& copy = copies[i];
                if (copy.inside.empty() || copy.program >= 0) continue;
                bool named = sameName(fileNameOf(copy.inside), program.copyName);
                if (pass == 0 && !named) continue;
                bool same = pass < 2 && readable[p] && sameProgram(context, copy, path, sizes[p], digests[p]);
                if ((pass < 2 && !same) || (pass == 2 && !named)) continue;
                copy.program = static_cast<int>(p);
                program.matchedItem = static_cast<int>(i);
                program.sameBytes = same;
            }
        }
    }
}

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

// The item a program already on the menu has when made anew from the folder: its texts and
// picture from there, its copy where it is. Stages what changes; false with `error` set when
// a picture cannot be made.
bool refreshItem(Context& context, const MenuDocument& document, size_t index, const FolderProgram& program,
                 const std::string& programPath, MenuChange& change, MenuEntry& entry, std::string& error) {
    const MenuEntry& before = document.items[index];
    std::string inside = context.store->pathInside(before.path);
    entry = before;
    entry.name = program.item.nameGiven ? program.item.name : readableName(program.file);
    if (entry.name.empty()) entry.name = stemOf(fileNameOf(inside));
    entry.description = program.item.description;
    if (!program.sameBytes) change.files.push_back({inside, "", programPath, false});
    entry.image.clear();
    if (program.item.picture.empty()) return true;
    std::string bytes;
    if (!makeThumbnail(program.item.picture, bytes, error)) return false;
    // The item's own thumbnail is written over; another item's stays as it is.
    std::string own = context.store->pathInside(before.image);
    bool shared = false;
    for (size_t other = 0; other < document.items.size(); ++other)
        if (other != index && context.store->pathInside(document.items[other].image) == own) shared = true;
    std::string thumbsFolder = context.store->thumbsFolder();
    std::string thumbPath = own.rfind(thumbsFolder + "/", 0) == 0 && !shared ? own : "";
    std::string stem = stemOf(fileNameOf(inside));
    if (thumbPath.empty() && !context.store->exists(thumbsFolder + "/" + stem + ".JPG"))
        thumbPath = thumbsFolder + "/" + stem + ".JPG";
    if (thumbPath.empty()) thumbPath = thumbsFolder + "/" + freeStem(context, fileNameOf(inside)) + ".JPG";
    std::string old;
    if (!context.store->read(thumbPath, old) || old != bytes) change.files.push_back({thumbPath, bytes, "", false});
    entry.image = context.store->devicePath(thumbPath);
    return true;
}

bool sameEntry(const MenuEntry& a, const MenuEntry& b) {
    return a.name == b.name && a.path == b.path && a.description == b.description && a.image == b.image;
}

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int scanFolder(Context& context, const std::string& folder, const ScanChoices& choices) {
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) return usageError("scan: " + folder + ": not a folder");
    std::set<std::string> files;
    for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed))
        files.insert(entry->path().filename().string());
    if (failed) return failure(folder + ": cannot read the folder: " + failed.message());
    auto inFolder = [&](const std::string& file) { return (fs::path(folder) / file).string(); };

    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);

    // Programs first, so that the pictures and texts beside them are known to be theirs.
    std::vector<FolderProgram> programs;
    std::set<std::string> used;
    for (const std::string& file : files) {
        if (!whyNotProgram(inFolder(file)).empty()) continue;
        FolderProgram program;
        program.file = file;
        program.item.program = inFolder(file);
        program.copyName = copyNameOf(file);
        used.insert(file);
        if (std::string text = companion(files, file, {"txt"}); !text.empty()) {
            used.insert(text);
            if (std::string why = notRegular(inFolder(text)); !why.empty())
                reportSkipped(inFolder(text), why);
            else
                readItemText(inFolder(text), program);
        }
        if (std::string picture = companion(files, file, {"png", "jpg", "jpeg"}); !picture.empty()) {
            used.insert(picture);
            if (std::string why = notRegular(inFolder(picture)); !why.empty())
                reportSkipped(inFolder(picture), why);
            else
                program.item.picture = inFolder(picture);
        }
        programs.push_back(program);
    }
    for (const std::string& file : files) {
        if (used.count(file)) continue;
        std::string extension = upper(extensionOf(file));
        std::string why = extension == "TXT" ? "a text with no program of its name beside it"
                          : extension == "PNG" || extension == "JPG" || extension == "JPEG"
                              ? "a picture with no program of its name beside it"
                              : "not a program: " + whyNotProgram(inFolder(file));
        std::fprintf(stderr, "gantrova: menu: scan: skipped %s: %s\n", inFolder(file).c_str(), why.c_str());
    }
    if (programs.empty())
        return failure("scan: " + folder + " holds no program the menu can start; nothing was changed");

    std::vector<ItemCopy> copies(document.items.size());
    for (size_t i = 0; i < document.items.size(); ++i) {
        std::string inside = context.store->pathInside(document.items[i].path);
        if (inside.rfind(context.store->appsFolder() + "/", 0) == 0) copies[i].inside = inside;
    }
    matchPrograms(context, folder, programs, copies);

    // The texts of the items made or made anew must be right where the author wrote them.
    CheckReport findings;
    for (const FolderProgram& program : programs)
        if (program.matchedItem < 0 || choices.update)
            findings.findings.insert(findings.findings.end(), program.findings.findings.begin(),
                                     program.findings.findings.end());
    if (!findings.findings.empty()) {
        std::string text = formatFindingsText(findings);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fprintf(stderr, "gantrova: menu: scan: nothing was changed\n");
        return 2;
    }

    // Dropped items go first, so that every number below is the item's number afterwards.
    MenuChange change;
    std::vector<MenuEntry> dropped;
    std::vector<int> finalIndex(document.items.size(), -1);
    std::vector<std::string> said;
    const MenuDocument before = document;
    for (size_t i = document.items.size(); i-- > 0;) {
        if (!choices.prune || copies[i].inside.empty() || copies[i].program >= 0) continue;
        dropped.push_back(document.items[i]);
        document.erase(i);
    }
    for (size_t i = 0, kept = 0; i < before.items.size(); ++i)
        if (!choices.prune || copies[i].inside.empty() || copies[i].program >= 0)
            finalIndex[i] = static_cast<int>(kept++);

    std::vector<size_t> changed;
    std::vector<TextOrigin> origins;
    size_t updated = 0;
    for (size_t i = 0; i < before.items.size(); ++i) {
        if (finalIndex[i] < 0) continue;
        size_t index = static_cast<size_t>(finalIndex[i]);
        std::string label = "item " + std::to_string(index + 1) + ", " + quotedName(before.items[i].name);
        if (copies[i].program < 0) {
            said.push_back("kept " + label + ": its program is not in " + folder +
                           (copies[i].inside.empty() ? "" : " (--prune drops it)"));
            continue;
        }
        const FolderProgram& program = programs[static_cast<size_t>(copies[i].program)];
        if (!choices.update) {
            said.push_back("kept " + label + ", the program of " + inFolder(program.file) +
                           (program.sameBytes ? "" : " (which changed since; --update copies it)"));
            continue;
        }
        MenuEntry entry;
        size_t filesBefore = change.files.size();
        if (!refreshItem(context, document, index, program, inFolder(program.file), change, entry, error))
            return failure(error + "; nothing was changed");
        if (sameEntry(entry, document.items[index]) && change.files.size() == filesBefore) {
            said.push_back("kept " + label + ", the program of " + inFolder(program.file) + ", up to date");
            continue;
        }
        MenuEntry old = document.items[index];
        document.replace(index, entry);
        changed.push_back(index);
        origins.push_back(program.origin);
        ++updated;
        said.push_back("updated item " + std::to_string(index + 1) + ", " + quotedName(entry.name) + ", from " +
                       inFolder(program.file));
        if (old.image != entry.image) {
            MenuEntry oldPicture;
            oldPicture.image = old.image;
            stageRemovals(context, document, oldPicture, change);
        }
    }
    size_t added = 0;
    for (const FolderProgram& program : programs) {
        if (program.matchedItem >= 0) continue;
        MenuEntry entry;
        if (!stageItem(context, program.item, change, entry, error)) return failure(error + "; nothing was changed");
        document.insert(document.items.size(), entry);
        changed.push_back(document.items.size() - 1);
        origins.push_back(program.origin);
        ++added;
        said.push_back("added item " + std::to_string(document.items.size()) + ", " + quotedName(entry.name) +
                       ", from " + inFolder(program.file));
    }
    for (const MenuEntry& gone : dropped) {
        stageRemovals(context, document, gone, change);
        said.push_back("dropped " + quotedName(gone.name) + " (" + gone.path + "): its program left " + folder);
    }
    size_t kept = document.items.size() - added - updated;
    std::string summary = "scan of " + folder + ": added " + counted(added, "item", "items") + ", kept " +
                          std::to_string(kept) + (choices.update ? ", updated " + std::to_string(updated) : "") +
                          ", dropped " + std::to_string(dropped.size());
    std::string done;
    for (const std::string& line : said) done += "scan: " + line + "\n";
    if (added == 0 && updated == 0 && dropped.empty()) {
        for (const std::string& line : said) std::fprintf(stderr, "gantrova: menu: scan: %s\n", line.c_str());
        std::fprintf(stderr, "gantrova: menu: %s; nothing to change\n", summary.c_str());
        return 0;
    }
    return commit(context, document, change, changed, done + summary, origins);
}

}  // namespace menu_tool
