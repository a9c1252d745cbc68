// gantrova menu, inside: the run's context, and the steps every command shares: reading the
// menu, staging a new item, and writing a change once the checks let it through.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/check/check.h"
#include "tools/menu/menu_document.h"
#include "tools/menu/menu_store.h"

namespace menu_tool {

// A message on standard error; the exit status 2 (usage) or 1 (failure).
int usageError(const std::string& message);
int failure(const std::string& message);

struct Context {
    std::unique_ptr<MenuStore> store;
    bool force = false;
    // The emulator console programs are judged with, as the menu would take it.
    CheckSetup setup;
    // 8.3 stems in capitals of the programs and thumbnails there, and of this change's.
    std::set<std::string> taken;
    bool listed = false;
    std::map<std::string, int> nextNumber;  // the last number tried after each stem
};

// A new item for a program: its copy under the apps folder and its thumbnail staged.
struct NewItem {
    std::string program;
    std::string name;
    bool nameGiven = false;
    std::string picture;
    std::vector<std::string> description;
};

// Where the texts of an item came from, when not from the command line: the author's file
// and the line of the name and of each description line in it, so that a finding names the
// line to change there.
struct TextOrigin {
    std::string file;
    int nameLine = 0;
    std::vector<int> descriptionLines;
};

// The menu file of the store, or an empty menu when there is none yet.
bool loadDocument(Context& context, MenuDocument& document, std::string& error);
// Takes the store for a change (another edit of the menu waits until this run ends), after
// removing what an edit stopped half-way left that the menu does not name.
bool beginChange(Context& context, std::string& error);
// A free 8.3 stem for a program, in capitals, kept as taken for the rest of the run.
std::string freeStem(Context& context, const std::string& fileName);
// The thumbnail of a picture, made as gantrova thumb makes it, as JPEG bytes.
bool makeThumbnail(const std::string& picture, std::string& bytes, std::string& error);
// Why a host file cannot be a menu's program; "" when it runs here.
std::string whyNotProgram(const std::string& path);
// Stages the program's copy and its thumbnail in `change` and fills in its menu entry.
bool stageItem(Context& context, const NewItem& item, MenuChange& change, MenuEntry& entry, std::string& error);
// The files an item brought (its program and thumbnail under the apps and thumbnails
// folders) that no item of the document names any more, staged for removal.
void stageRemovals(Context& context, const MenuDocument& document, const MenuEntry& gone, MenuChange& change);
// A JSON string of a menu text: the file's bytes are ISO-8859-1.
std::string jsonText(const std::string& text);
// Writes the change, checks the result and keeps it, or takes it back when it leaves an
// error (and --force is not given). `changed`: the items whose texts are checked first, and
// `origins`, when given, where each one's texts came from. `done` is said once the change is
// kept, a line of it at a time. Returns the exit status.
int commit(Context& context, MenuDocument& document, MenuChange& change, const std::vector<size_t>& changed,
           const std::string& done, const std::vector<TextOrigin>& origins = {});

}  // namespace menu_tool
