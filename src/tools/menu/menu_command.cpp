// gantrova menu: add, list, remove, move, edit and scan menu items. Every change is
// checked twice with gantrova check's own checks: the menu file alone before anything is
// written (a name or description the menu cannot show is refused then), and the whole
// disc or card once it is in place (a change that leaves an error is taken back, unless
// --force).
#include "tools/menu/menu_command.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/run/run.h"
#include "menu/menu_file.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "tools/check/check.h"
#include "tools/check/check_command.h"
#include "tools/check/check_items.h"
#include "tools/menu/menu_document.h"
#include "tools/menu/menu_store.h"
#include "tools/shared/tool_command_line.h"
#include "tools/thumb/thumb_picture.h"

namespace fs = std::filesystem;

namespace {

// The name box shows 17 characters; a name made from a file name is cut to fit it.
constexpr size_t kReadableNameLength = 17;

int usageError(const std::string& message) { return toolUsageError("menu", message); }

int failure(const std::string& message) { return toolFailure("menu", message); }

// ---- Names ----------------------------------------------------------------------------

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
        bool small = std::none_of(each.begin(), each.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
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

// ---- The run's context --------------------------------------------------------------------

struct Context {
    std::unique_ptr<MenuStore> store;
    bool force = false;
    // 8.3 stems in capitals of the programs and thumbnails there, and of this change's.
    std::set<std::string> taken;
    bool listed = false;
    std::map<std::string, int> nextNumber;  // the last number tried after each stem
};

void serve(const std::string& disc, const std::string& card) {
    HostOptions options = hostOptions();
    options.discPath = disc;
    options.cardPath = card;
    hostSetOptions(options);
}

// The store's device served as the menu reads it.
void serveStore(const MenuStore& store) {
    if (store.onCard()) serve("", store.checkedPath());
    else serve(store.checkedPath(), "");
}

bool loadDocument(Context& context, MenuDocument& document, std::string& error) {
    if (!context.store->exists(context.store->menuPath())) {
        document = MenuDocument::empty();
        return true;
    }
    std::string bytes;
    if (!context.store->read(context.store->menuPath(), bytes)) {
        error = context.store->shownPath(context.store->menuPath()) + ": cannot read: " + std::strerror(errno);
        return false;
    }
    serveStore(*context.store);
    if (!readMenuDocument(bytes, document, error)) {
        error = context.store->shownPath(context.store->menuPath()) + ": " + error;
        return false;
    }
    return true;
}

// A free 8.3 stem for a program: its file name in capitals, with a number when taken
// by a program or a thumbnail already there, or by another file of this change.
std::string freeStem(Context& context, const std::string& fileName) {
    if (!context.listed) {
        for (const std::string& folder : {context.store->appsFolder(), context.store->thumbsFolder()})
            for (const std::string& name : context.store->list(folder)) context.taken.insert(upper(stemOf(name)));
        context.listed = true;
    }
    std::string base = shortNamePart(stemOf(fileName), 8);
    if (base.empty()) base = "PROGRAM";
    std::string stem = base;
    int& number = context.nextNumber[base];
    while (context.taken.count(stem)) {
        std::string digits = std::to_string(++number);
        stem = base.substr(0, 8 - std::min<size_t>(8, digits.size())) + digits;
    }
    context.taken.insert(stem);
    return stem;
}

// The thumbnail of a picture, made as gantrova thumb makes it, as JPEG bytes.
bool makeThumbnail(const std::string& picture, std::string& bytes, std::string& error) {
    RgbPicture source;
    if (!readPicture(picture, source, error)) return false;
    RgbPicture thumb = coverScaled(source, kThumbnailWidth, kThumbnailHeight);
    std::string pattern = (fs::temp_directory_path() / "gantrova-thumb-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot make a temporary file: " + std::string(std::strerror(errno));
        return false;
    }
    close(fd);
    bool written = writeBaselineJpeg(thumb, name.data(), kThumbQuality, error);
    FILE* file = written ? std::fopen(name.data(), "rb") : nullptr;
    if (file) {
        char buffer[8192];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    unlink(name.data());
    return written && file;
}

// Why a host file cannot be a menu's program; "" when it runs here.
std::string whyNotProgram(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (hostProgramKindWith(path.c_str(), true) != HostProgramKind::kUnloadable) return "";
    return "cannot run here: " + hostWhyUnloadable(path.c_str());
}

// A new item for a program: its copy under the apps folder and its thumbnail staged.
struct NewItem {
    std::string program;
    std::string name;
    bool nameGiven = false;
    std::string picture;
    std::vector<std::string> description;
};

bool stageItem(Context& context, const NewItem& item, MenuChange& change, MenuEntry& entry, std::string& error) {
    std::string why = whyNotProgram(item.program);
    if (!why.empty()) {
        error = item.program + ": not a program the menu can start: " + why;
        return false;
    }
    std::string fileName = fs::path(item.program).filename().string();
    std::string extension = shortNamePart(extensionOf(fileName), 3);
    std::string stem = freeStem(context, fileName);
    std::string programPath = context.store->appsFolder() + "/" + stem + (extension.empty() ? "" : "." + extension);
    entry.name = item.nameGiven ? item.name : readableName(fileName);
    if (entry.name.empty()) entry.name = stem;
    entry.path = context.store->devicePath(programPath);
    entry.description = item.description;
    if (!item.picture.empty()) {
        std::string bytes;
        if (!makeThumbnail(item.picture, bytes, error)) return false;
        std::string thumbPath = context.store->thumbsFolder() + "/" + stem + ".JPG";
        change.files.push_back({thumbPath, bytes, "", false});
        entry.image = context.store->devicePath(thumbPath);
    }
    change.files.push_back({programPath, "", item.program, false});
    return true;
}

// ---- Checking --------------------------------------------------------------------------

std::string replacePrefix(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    for (size_t at = out.find(from); !from.empty() && at != std::string::npos; at = out.find(from, at + to.size()))
        out.replace(at, from.size(), to);
    return out;
}

// gantrova check's checks of the device the options serve.
CheckReport runChecks(bool withInstallList, MenuCheck& menu) {
    hostSetLogEcho(false);
    CheckReport report;
    std::vector<PlannedCopy> copies;
    if (withInstallList) checkInstallList(report, copies);
    // Console programs are judged with the emulator the menu would have from the settings file.
    CheckSetup setup;
    readEmulatorSetting("", false, setup);
    if (checkMenuFile(report, menu)) checkMenuItems(report, menu, copies, setup);
    return report;
}

void printFindings(const CheckReport& report) {
    CheckReport shown;
    for (const Finding& finding : report.findings)
        if (finding.severity != Severity::kNote) shown.findings.push_back(finding);
    std::string text = formatFindingsText(shown);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fprintf(stderr, "gantrova: menu: check: %d %s, %d %s\n", report.errors(), report.errors() == 1 ? "error" : "errors",
                 report.warnings(), report.warnings() == 1 ? "warning" : "warnings");
}

// The menu file alone, read from a scratch folder as the menu reads it: what the reader and
// the text checks say about the lines of the changed items. Empty when they show as written.
CheckReport checkTexts(Context& context, const MenuDocument& document, const std::vector<size_t>& changed) {
    CheckReport texts;
    std::string pattern = (fs::temp_directory_path() / "gantrova-menu-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        texts.add(context.store->shownPath(context.store->menuPath()), 0, Severity::kError,
                  std::string("cannot make a scratch folder: ") + std::strerror(errno));
        return texts;
    }
    std::string scratch = name.data();
    std::string menuFile = scratch + "/" + context.store->menuPath();
    fs::create_directories(fs::path(menuFile).parent_path());
    if (FILE* file = std::fopen(menuFile.c_str(), "wb")) {
        std::string bytes = document.bytes();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    if (context.store->onCard()) serve("", scratch);
    else serve(scratch, scratch);
    hostSetLogEcho(false);
    CheckReport report;
    MenuCheck menu;
    if (checkMenuFile(report, menu)) {
        for (size_t index : changed)
            if (index < menu.items.size()) checkItemTexts(report, menu, menu.items[index], static_cast<int>(index + 1));
    }
    std::string realFile = context.store->shownPath(context.store->menuPath());
    for (const Finding& finding : report.findings) {
        bool inChanged = false;
        for (size_t index : changed)
            if (index < document.spans.size() && finding.line > document.spans[index].first &&
                finding.line <= document.spans[index].second + 1)
                inChanged = true;
        if (!inChanged) continue;
        texts.add(realFile, finding.line, finding.severity, replacePrefix(finding.message, menuFile, realFile));
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return texts;
}

// Writes the change, checks the result and keeps it, or takes it back when it leaves an
// error (and --force is not given). Returns the exit status.
int commit(Context& context, MenuDocument& document, MenuChange& change, const std::vector<size_t>& changed,
           const std::string& done) {
    CheckReport texts = checkTexts(context, document, changed);
    if (!texts.findings.empty()) {
        std::string text = formatFindingsText(texts);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fprintf(stderr, "gantrova: menu: the menu cannot show this as written; nothing was changed\n");
        return 2;
    }
    change.menuBytes = document.bytes();
    std::string error;
    if (!context.store->apply(change, error)) return failure(error + "; nothing was changed");
    serveStore(*context.store);
    MenuCheck menu;
    CheckReport report = runChecks(!context.store->onCard(), menu);
    printFindings(report);
    if (report.errors() > 0 && !context.force) {
        context.store->undo();
        std::fprintf(stderr, "gantrova: menu: the change would leave %s; it was taken back (--force keeps it)\n",
                     report.errors() == 1 ? "an error" : "errors");
        return 1;
    }
    context.store->finish();
    std::fprintf(stderr, "gantrova: menu: %s\n", done.c_str());
    return 0;
}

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
        std::string fileName = program.empty() ? fs::path(*picture).filename().string() : fs::path(program).filename().string();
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
    return commit(context, document, change, {index}, "changed item " + std::to_string(number) + ", \"" + entry.name + "\"");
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

bool readText(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20)) text.append(buffer, got);
    std::fclose(file);
    return true;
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
            item.picture = folder + "/" + picture;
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
    if (programs.empty()) return failure("scan: " + folder + " holds no program the menu can start; nothing was changed");
    return commit(context, document, change, changed,
                  "added " + std::to_string(programs.size()) + (programs.size() == 1 ? " item" : " items") + " from " +
                      folder);
}

const char kDescription[] =
    "Builds and edits the menu of a disc folder (--disc DIR, made when missing) or of a memory\n"
    "card (--card PATH: a folder or a card image; the menu is mc0:/GANTROVA/GANTROVA.XML and\n"
    "its files go under mc0:/GANTROVA). Programs are copied under APPS/ with a free 8.3 name\n"
    "in capitals, pictures (JPEG or PNG) become thumbnails under THUMBS/ as gantrova thumb\n"
    "makes them. After every change the checks of gantrova check run on the result and their\n"
    "findings are printed; a change that would leave an error is taken back unless --force.";

const char kFooter[] =
    "Items are numbered from 1, as `menu ls` shows them. A name or description the menu cannot\n"
    "show (too long, too wide for the name box, characters the fonts lack) is refused with\n"
    "check's message and status 2, and nothing is written.\n"
    "Exit status: 0 done, 1 a file could not be read or written or the change would leave an\n"
    "error, 2 usage error or a text the menu cannot show.";

}  // namespace

int menuCommand(int argc, char** argv) {
    ToolCommandLine line("menu", kDescription, kFooter, "--disc DIR|--card PATH [--force] COMMAND [ARGUMENT]...");
    CLI::App& app = line.app;
    app.get_formatter()->column_width(30);
    std::string disc, card;
    bool force = false;
    line.addValue(app, "--disc", disc, "DIR", "the disc folder (made when missing)");
    line.addValue(app, "--card", card, "PATH", "the memory card: a folder or a card image");
    line.addFlag(app, "--force", force, "keep a change that leaves an error");

    NewItem added;
    long at = 0;
    CLI::App* add = app.add_subcommand("add", "add PROGRAM as an item (at the end, or as item N)");
    add->add_option("PROGRAM", added.program, "a program for this computer, a #! script or a console ELF")->required();
    line.addValue(*add, "--name", added.name, "NAME", "the name shown (default: the file name made readable)");
    line.addValue(*add, "--picture", added.picture, "FILE", "a JPEG or PNG picture for its thumbnail");
    add->add_option("--description", added.description, "a line of its description (again for more lines)")
        ->type_name("LINE")
        ->allow_extra_args(false);
    add->add_option("--at", at, "the item's number (default: after the last)")->type_name("N");

    bool json = false;
    CLI::App* ls = app.add_subcommand("ls", "list the items: number, name, program, thumbnail");
    line.addFlag(*ls, "--json", json, "as a JSON array of objects");

    long number = 0, target = 0;
    CLI::App* rm = app.add_subcommand("rm", "remove item N (and the files it brought)");
    rm->add_option("N", number, "the item's number")->required();
    CLI::App* move = app.add_subcommand("move", "move item N to number M");
    move->add_option("N", number, "the item's number")->required();
    move->add_option("M", target, "its new number")->required();

    std::string newName, newPicture;
    std::vector<std::string> newDescription;
    CLI::App* edit = app.add_subcommand("edit", "change item N's name, thumbnail or description");
    edit->add_option("N", number, "the item's number")->required();
    CLI::Option* nameOption = line.addValue(*edit, "--name", newName, "NAME", "a new name");
    CLI::Option* pictureOption = line.addValue(*edit, "--picture", newPicture, "FILE", "a new picture");
    CLI::Option* descriptionOption =
        edit->add_option("--description", newDescription, "a line of a new description (again for more)")
            ->type_name("LINE")
            ->allow_extra_args(false);

    std::string folder;
    CLI::App* scan = app.add_subcommand(
        "scan", "every program in FOLDER becomes an item, in name order; NAME.txt\n"
                "beside it gives its name (first line) and description, NAME.png\n"
                "or NAME.jpg its picture");
    scan->add_option("FOLDER", folder, "the folder")->required();

    // The menu's options may come after the command too.
    for (CLI::App* command : {add, ls, rm, move, edit, scan}) command->fallthrough();
    app.require_subcommand(0, 1);
    if (int status = line.parse(argc, argv); status >= 0) return status;
    if (disc.empty() == card.empty()) return usageError("give the disc folder (--disc DIR) or the card (--card PATH)");

    // The readers' own log lines (in Spanish) are read here, not shown.
    hostSetLogEcho(false);
    Context context;
    context.force = force;
    context.store = disc.empty() ? MenuStore::forCard(card) : MenuStore::forDisc(disc);
    std::string error;
    bool changes = !ls->parsed();
    if (changes && !context.store->open(error)) return failure(error);
    if (!changes) {
        struct stat info;
        if (stat(context.store->root().c_str(), &info) != 0)
            return failure(context.store->root() + ": " + std::strerror(errno));
        if (!context.store->open(error)) return failure(error);
    }
    added.nameGiven = add->count("--name") > 0;

    if (add->parsed()) return addItem(context, added, at);
    if (ls->parsed()) return listItems(context, json);
    if (rm->parsed()) return removeItem(context, number);
    if (move->parsed()) return moveItem(context, number, target);
    if (edit->parsed()) {
        if (!nameOption->count() && !pictureOption->count() && !descriptionOption->count())
            return usageError("edit: nothing to change (--name, --picture or --description)");
        return editItem(context, number, nameOption->count() ? &newName : nullptr,
                        pictureOption->count() ? &newPicture : nullptr,
                        descriptionOption->count() ? &newDescription : nullptr);
    }
    return scanFolder(context, folder);
}
