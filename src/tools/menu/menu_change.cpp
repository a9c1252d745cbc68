// gantrova menu: how a change is staged (the program's copy, its thumbnail), checked with
// gantrova check's own checks, and written or taken back.
#include "tools/menu/menu_change.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "menu/menu_file.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "tools/check/check.h"
#include "tools/check/check_items.h"
#include "tools/menu/menu_names.h"
#include "tools/shared/tool_command_line.h"
#include "tools/thumb/thumb_picture.h"

namespace fs = std::filesystem;

namespace menu_tool {

int usageError(const std::string& message) { return toolUsageError("menu", message); }

int failure(const std::string& message) { return toolFailure("menu", message); }

namespace {

void serve(const std::string& disc, const std::string& card) {
    HostOptions options = hostOptions();
    options.discPath = disc;
    options.cardPath = card;
    hostSetOptions(options);
}

// The store's device served as the menu reads it.
void serveStore(const MenuStore& store) {
    if (store.onCard())
        serve("", store.checkedPath());
    else
        serve(store.checkedPath(), "");
}

}  // namespace

bool loadDocument(Context& context, MenuDocument& document, std::string& error) {
    if (!context.store->exists(context.store->menuPath())) {
        document = MenuDocument::empty();
        return true;
    }
    // A menu file the menu would not read (a link) is not taken for it either.
    if (!context.store->insideDevice(context.store->menuPath(), error)) return false;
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

bool beginChange(Context& context, std::string& error) {
    MenuDocument document;
    bool read = false, readable = false;
    auto namedByMenu = [&](const std::string& path) {
        if (!read) {
            std::string ignored;
            readable = loadDocument(context, document, ignored);
            read = true;
        }
        // A menu that cannot be read keeps every file.
        if (!readable) return true;
        // The disc's names are found without regard to letter case, the card's with it.
        bool anyCase = !context.store->onCard();
        for (const MenuEntry& item : document.items)
            for (const std::string* named : {&item.path, &item.image}) {
                std::string inside = context.store->pathInside(*named);
                if (inside == path || (anyCase && upper(inside) == upper(path))) return true;
            }
        return false;
    };
    return context.store->beginChange(namedByMenu, error);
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

// ---- Checking --------------------------------------------------------------------------

namespace {

std::string replacePrefix(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    for (size_t at = out.find(from); !from.empty() && at != std::string::npos; at = out.find(from, at + to.size()))
        out.replace(at, from.size(), to);
    return out;
}

// gantrova check's checks of the device the options serve.
CheckReport runChecks(bool withInstallList, MenuCheck& menu, const CheckSetup& setup) {
    hostSetLogEcho(false);
    CheckReport report;
    std::vector<PlannedCopy> copies;
    if (withInstallList) checkInstallList(report, copies);
    checkMenu(report, menu, copies, setup);
    return report;
}

// The line of the author's file that a line of a changed item came from, by its place in
// the item (`offset` lines after <item>, laid out as itemLines writes it); 0 for none.
int originLine(const TextOrigin& origin, int offset) {
    constexpr int kNameValue = 2, kDescriptionTag = 5;
    if (offset <= kNameValue) return origin.nameLine;
    if (offset < kDescriptionTag || origin.descriptionLines.empty()) return 0;
    size_t line = offset == kDescriptionTag ? 0 : static_cast<size_t>(offset - kDescriptionTag - 1);
    return origin.descriptionLines[std::min(line, origin.descriptionLines.size() - 1)];
}

void printFindings(const CheckReport& report) {
    CheckReport shown;
    for (const Finding& finding : report.findings)
        if (finding.severity != Severity::kNote) shown.findings.push_back(finding);
    std::string text = formatFindingsText(shown);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fprintf(stderr, "gantrova: menu: check: %d %s, %d %s\n", report.errors(),
                 report.errors() == 1 ? "error" : "errors", report.warnings(),
                 report.warnings() == 1 ? "warning" : "warnings");
}

// The menu file alone, read from a scratch folder as the menu reads it: what the reader and
// the text checks say about the lines of the changed items, each said where the author
// wrote the text. Empty when they show as written.
CheckReport checkTexts(Context& context, const MenuDocument& document, const std::vector<size_t>& changed,
                       const std::vector<TextOrigin>& origins) {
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
    if (context.store->onCard())
        serve("", scratch);
    else
        serve(scratch, scratch);
    hostSetLogEcho(false);
    CheckReport report;
    MenuCheck menu;
    checkMenuFile(report, menu, [&](const CheckedItem& checked, int number) {
        if (std::find(changed.begin(), changed.end(), static_cast<size_t>(number - 1)) != changed.end())
            checkItemTexts(report, menu, checked, number);
    });
    std::string realFile = context.store->shownPath(context.store->menuPath());
    for (const Finding& finding : report.findings) {
        size_t position = changed.size();
        for (size_t k = 0; k < changed.size(); ++k)
            if (changed[k] < document.spans.size() && finding.line > document.spans[changed[k]].first &&
                finding.line <= document.spans[changed[k]].second + 1)
                position = k;
        if (position == changed.size()) continue;
        std::string file = realFile;
        int line = finding.line;
        if (position < origins.size() && !origins[position].file.empty()) {
            file = origins[position].file;
            line = originLine(origins[position], finding.line - 1 - document.spans[changed[position]].first);
        }
        // What the menu cannot show as written stops the change, so it is an error here.
        texts.add(file, line, Severity::kError, replacePrefix(finding.message, menuFile, realFile));
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return texts;
}

}  // namespace

// Writes the change, checks the result and keeps it, or takes it back when it leaves an
// error (and --force is not given). Returns the exit status.
int commit(Context& context, MenuDocument& document, MenuChange& change, const std::vector<size_t>& changed,
           const std::string& done, const std::vector<TextOrigin>& origins) {
    CheckReport texts = checkTexts(context, document, changed, origins);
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
    CheckReport report = runChecks(!context.store->onCard(), menu, context.setup);
    printFindings(report);
    if (report.errors() > 0 && !context.force) {
        context.store->undo();
        std::fprintf(stderr, "gantrova: menu: the change would leave %s; it was taken back (--force keeps it)\n",
                     report.errors() == 1 ? "an error" : "errors");
        return 1;
    }
    context.store->finish();
    for (size_t at = 0; at < done.size();) {
        size_t end = std::min(done.find('\n', at), done.size());
        std::fprintf(stderr, "gantrova: menu: %s\n", done.substr(at, end - at).c_str());
        at = end + 1;
    }
    return 0;
}

}  // namespace menu_tool
