// gantrova menu: the work of each command (ls, add, rm, move, edit) on the menu of a disc
// folder or a memory card.
#include "tools/menu/menu_items.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/menu/folder_writes.h"
#include "tools/menu/menu_names.h"

namespace fs = std::filesystem;

namespace menu_tool {

namespace {

// A menu file's item number given on the command line, checked against the menu.
bool itemIndex(long number, const MenuDocument& document, size_t& index, bool allowEnd = false) {
    // With allowEnd one more number is valid, so a menu of 3 items takes --at 1 to 4, and 4 puts
    // the new item after the last.
    long count = static_cast<long>(document.items.size()) + (allowEnd ? 1 : 0);
    if (number < 1 || number > count) {
        std::string has = "the menu has " + std::to_string(document.items.size()) +
                          (document.items.size() == 1 ? " item" : " items");
        // The message is given here through usageError, so each caller only returns the usage
        // status 2 when this is false.
        usageError(allowEnd ? "--at " + std::to_string(number) + ": a new item's number is 1 to " +
                                  std::to_string(count) + " (" + has + ")"
                            : "no item " + std::to_string(number) + ": " + has);
        return false;
    }
    // Numbers on the command line count from 1: item 1 is index 0.
    index = static_cast<size_t>(number - 1);
    return true;
}

}  // namespace

// ---- Commands ----------------------------------------------------------------------------

int listItems(Context& context, bool json) {
    // A disc or card without a menu file is a failure here, not an empty listing.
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
        // An empty menu prints "[]" on one line; otherwise the closing bracket goes on a line of
        // its own after the last item.
        text += document.items.empty() ? "]\n" : "\n]\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    for (size_t i = 0; i < document.items.size(); ++i) {
        const MenuEntry& item = document.items[i];
        // The name is padded to 17 columns so the program paths line up; "-" marks an item with no
        // thumbnail.
        std::printf("%3zu  %-17s  %s  %s\n", i + 1, item.name.c_str(), item.path.c_str(),
                    item.image.empty() ? "-" : item.image.c_str());
    }
    return 0;
}

int addItem(Context& context, const NewItem& item, bool atGiven, long at) {
    MenuDocument document;
    std::string error;
    if (!loadDocument(context, document, error)) return failure(error);
    // Without --at the index is the item count, so the new item is appended.
    size_t index = document.items.size();
    if (atGiven && !itemIndex(at, document, index, true)) return 2;
    MenuChange change;
    MenuEntry entry;
    // The item is staged before the document is touched, so a failure here leaves both the menu
    // and its files as they were.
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
    // The entry is copied before erase drops it, and stageRemovals is given the document as it is
    // once the item is gone.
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
    // Both numbers are checked against the count before the erase. The target index then applies
    // to the shortened list: moving 1 to 3 in a menu of 3 erases index 0, leaving 2 items, and
    // inserting at index 2 appends, so the item ends up third.
    if (!itemIndex(from, document, source) || !itemIndex(to, document, target)) return 2;
    MenuEntry moved = document.items[source];
    document.erase(source);
    document.insert(target, moved);
    // No files are staged; the change is the reordered document alone.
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
    // `before` keeps the old image path, so its thumbnail can be staged for removal once the item
    // names the new one.
    MenuEntry entry = document.items[index];
    MenuEntry before = entry;
    MenuChange change;
    if (name) entry.name = *name;
    if (description) entry.description = *description;
    if (picture) {
        std::string bytes;
        // The picture becomes thumbnail bytes before anything is staged, so a picture that cannot
        // be read changes nothing.
        if (!makeThumbnail(*picture, bytes, error)) return failure(error + "; nothing was changed");
        // A new name, so that the old picture stays until the menu names the new one.
        std::string program = context.store->pathInside(entry.path);
        // The thumbnail takes its name from the program's file when the program lies in the store,
        // else from the picture's file.
        std::string fileName = program.empty() ? fs::path(*picture).filename().string()
                                               : fs::path(program).filename().string();
        std::string stem = freeStem(context, fileName);
        std::string thumbPath = context.store->thumbsFolder() + "/" + stem + ".JPG";
        change.files.push_back({thumbPath, bytes, "", false});
        entry.image = context.store->devicePath(thumbPath);
    }
    // The item is replaced before removals are staged, so stageRemovals sees the item already
    // naming its new thumbnail.
    document.replace(index, entry);
    if (picture) {
        // Only the image is set, so the program and other files of the item are not offered for
        // removal.
        MenuEntry oldPicture;
        oldPicture.image = before.image;
        stageRemovals(context, document, oldPicture, change);
    }
    return commit(context, document, change, {index},
                  "changed item " + std::to_string(number) + ", \"" + entry.name + "\"");
}

}  // namespace menu_tool
