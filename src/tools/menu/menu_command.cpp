// gantrova menu: add, list, remove, move, edit and scan menu items. Every change is
// checked twice with gantrova check's own checks: the menu file alone before anything is
// written (a name or description the menu cannot show is refused then), and the whole
// disc or card once it is in place (a change that leaves an error is taken back, unless
// --force).
#include "tools/menu/menu_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/log/log_host.h"
#include "tools/menu/menu_change.h"
#include "tools/menu/menu_items.h"
#include "tools/menu/menu_store.h"
#include "tools/shared/tool_command_line.h"

using namespace menu_tool;

namespace {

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
    CLI::Option* descriptionOption = edit->add_option("--description", newDescription,
                                                      "a line of a new description (again for more)")
                                         ->type_name("LINE")
                                         ->allow_extra_args(false);

    std::string folder;
    CLI::App* scan = app.add_subcommand("scan",
                                        "every program in FOLDER becomes an item, in name order; NAME.txt\n"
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
    if (changes && (!context.store->open(error) || !beginChange(context, error))) return failure(error);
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
