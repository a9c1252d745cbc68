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
#include "tools/check/check_command.h"
#include "tools/menu/menu_change.h"
#include "tools/menu/menu_install.h"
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
    "findings are printed; a change that would leave an error is taken back unless --force.\n"
    "Console programs are judged with the emulator of --emulator, else of the settings file.";

const char kFooter[] =
    "Items are numbered from 1, as `menu ls` shows them. A name or description the menu cannot\n"
    "show (too long, too wide for the name box, characters the fonts lack) is refused with\n"
    "check's message (for scan, at the line of the NAME.txt it came from) and status 2,\n"
    "and nothing is written. scan knows an item by its program: a second scan adds only the new\n"
    "programs. The installation list holds one copy a line, as the installation reads it.\n"
    "Exit status: 0 done, 1 a file could not be read or written or the change would leave an\n"
    "error, 2 usage error or a text the menu cannot show.";

}  // namespace

int menuCommand(int argc, char** argv) {
    ToolCommandLine line("menu", kDescription, kFooter,
                         "--disc DIR|--card PATH [--force] [--emulator CMD] [--config FILE] COMMAND [ARGUMENT]...");
    CLI::App& app = line.app;
    // Widens the help's first column to 30 characters so the long option forms and their value
    // names fit beside their text.
    app.get_formatter()->column_width(30);
    std::string disc, card, emulator, config;
    bool force = false;
    line.addValue(app, "--disc", disc, "DIR", "the disc folder (made when missing)");
    line.addValue(app, "--card", card, "PATH", "the memory card: a folder or a card image");
    line.addFlag(app, "--force", force, "keep a change that leaves an error");
    // The Option pointer is kept because only its count tells whether --emulator was given, even
    // as an empty command; the settings file's emulator is replaced only then.
    CLI::Option* emulatorOption = line.addValue(app, "--emulator", emulator, "CMD",
                                                "the command that runs console programs, as the menu\n"
                                                "takes it (default: the settings file's emulator)");
    // Its count is used twice below: to refuse `--config ""`, and to tell readEmulatorSetting that
    // a file was named rather than the default one.
    CLI::Option* configOption = line.addValue(app, "--config", config, "FILE",
                                              "the settings file (default\n"
                                              "$XDG_CONFIG_HOME/gantrova/gantrova.conf)");

    // Filled by the add command's options; nameGiven is set only after parsing, from the count of
    // add's --name.
    NewItem added;
    // Read only when --at was given, because addItem gets that count beside it and otherwise
    // places the item after the last.
    long at = 0;
    CLI::App* add = app.add_subcommand("add", "add PROGRAM as an item (at the end, or as item N)");
    add->add_option("PROGRAM", added.program, "a program for this computer, a #! script or a console ELF")->required();
    line.addValue(*add, "--name", added.name, "NAME", "the name shown (default: the file name made readable)");
    line.addValue(*add, "--picture", added.picture, "FILE", "a JPEG or PNG picture for its thumbnail");
    // allow_extra_args(false) makes each --description take a single value, so a line with spaces
    // stays one line and further lines need the option again; otherwise a vector option would go
    // on taking the following arguments.
    add->add_option("--description", added.description, "a line of its description (again for more lines)")
        ->type_name("LINE")
        ->allow_extra_args(false);
    add->add_option("--at", at, "the item's number (default: after the last)")->type_name("N");

    bool json = false;
    CLI::App* ls = app.add_subcommand("ls", "list the items: number, name, program, thumbnail");
    line.addFlag(*ls, "--json", json, "as a JSON array of objects");

    // Shared by rm, move, edit and install rm: at most one command is parsed (require_subcommand
    // below), so only one of them ever writes these.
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
    // The edit options keep their Option pointers because a count, not the value, decides what
    // changes: the editItem call passes null for each option not given, so an option given with an
    // empty value is still a change.
    CLI::Option* nameOption = line.addValue(*edit, "--name", newName, "NAME", "a new name");
    CLI::Option* pictureOption = line.addValue(*edit, "--picture", newPicture, "FILE", "a new picture");
    CLI::Option* descriptionOption = edit->add_option("--description", newDescription,
                                                      "a line of a new description (again for more)")
                                         ->type_name("LINE")
                                         ->allow_extra_args(false);

    // Filled only by scan; choices carries its --update and --prune flags to scanFolder.
    std::string folder;
    ScanChoices choices;
    CLI::App* scan = app.add_subcommand("scan",
                                        "every program in FOLDER not on the menu yet becomes an item, in name\n"
                                        "order; NAME.txt beside it gives its name (first line) and\n"
                                        "description, NAME.png or NAME.jpg its picture");
    scan->add_option("FOLDER", folder, "the folder")->required();
    line.addFlag(*scan, "--update", choices.update,
                 "bring the items of programs already on the menu up to date:\n"
                 "program, name, description and picture");
    line.addFlag(*scan, "--prune", choices.prune,
                 "drop the items whose program left FOLDER, with the files they\n"
                 "brought");

    std::string source, destination;
    CLI::App* install = app.add_subcommand("install",
                                           "the disc's installation list (INSTALL.CNF): add SOURCE DEST,\n"
                                           "ls, rm N");
    CLI::App* installAdd = install->add_subcommand("add", "add a copy of SOURCE to DEST");
    installAdd->add_option("SOURCE", source, "a file of the disc: APPS/HELLO, or cdrom0:\\APPS\\HELLO;1")->required();
    installAdd->add_option("DEST", destination, "where on the card: GANTROVA/HELLO, or mc0:/GANTROVA/HELLO")
        ->required();
    bool installJson = false;
    CLI::App* installLs = install->add_subcommand("ls", "list the copies: number, source, destination");
    line.addFlag(*installLs, "--json", installJson, "as a JSON array of objects");
    CLI::App* installRm = install->add_subcommand("rm", "remove copy N");
    installRm->add_option("N", number, "the copy's number")->required();

    // The menu's options may come after the command too.
    for (CLI::App* command : {add, ls, rm, move, edit, scan, install, installAdd, installLs, installRm})
        command->fallthrough();
    // At most one command; none is allowed at parse time, so a run without a command reaches the
    // last branch of the dispatch below.
    app.require_subcommand(0, 1);
    install->require_subcommand(0, 1);
    // A non-negative status from parse ends the run with that status before any check of the
    // options.
    if (int status = line.parse(argc, argv); status >= 0) return status;
    // True when both or neither of --disc and --card is given: exactly one device is required.
    if (disc.empty() == card.empty()) return usageError("give the disc folder (--disc DIR) or the card (--card PATH)");
    // `install` alone parses but names no action, so it is refused here rather than falling
    // through to the dispatch.
    if (install->parsed() && install->get_subcommands().empty())
        return usageError("install: no command given (add SOURCE DEST, ls or rm N)");
    if (install->parsed() && disc.empty())
        return usageError("install: the installation list is on the disc: give --disc DIR");
    // An empty name would show the item as a blank box.
    for (const auto& [given, text] :
         {std::pair{add->count("--name") > 0, &added.name}, std::pair{nameOption->count() > 0, &newName}})
        if (given && text->find_first_not_of(" \t") == std::string::npos)
            return usageError("--name: the name is empty; leave --name out to name the item after its program");
    // `--config ""` is refused here; when --config is not given at all, config stays empty and
    // readEmulatorSetting receives false for the given flag.
    if (configOption->count() > 0 && config.empty()) return usageError("option '--config' needs a file");

    // The readers' own log lines (in Spanish) are read here, not shown.
    hostSetLogEcho(false);
    Context context;
    context.force = force;
    // An empty string back means the setup was read; any other string is the usage error to
    // report.
    if (std::string error = readEmulatorSetting(config, configOption->count() > 0, context.setup); !error.empty())
        return usageError(error);
    // --emulator overrides the settings file, and emulatorFrom records the option's name as the
    // emulator's source.
    if (emulatorOption->count() > 0) {
        context.setup.emulator = emulator;
        context.setup.emulatorFrom = "--emulator";
    }
    // Exactly one of disc and card is non-empty here, after the check above.
    context.store = disc.empty() ? MenuStore::forCard(card) : MenuStore::forDisc(disc);
    std::string error;
    // Every command but the two listings changes something, so for those the store is opened and
    // then taken with beginChange before the command runs.
    bool changes = !ls->parsed() && !installLs->parsed();
    if (changes && (!context.store->open(error) || !beginChange(context, error))) return failure(error);
    // The listings only open the store; the root is checked with stat first, so a missing disc
    // folder or card fails with the system's reason for that path.
    if (!changes) {
        struct stat info;
        if (stat(context.store->root().c_str(), &info) != 0)
            return failure(context.store->root() + ": " + std::strerror(errno));
        if (!context.store->open(error)) return failure(error);
    }
    // stageItem falls back to the file name made readable when nameGiven is false.
    added.nameGiven = add->count("--name") > 0;

    // Each parsed() is tested on its own App object, and at most one is true, so the order of
    // these tests does not choose between commands.
    if (add->parsed()) return addItem(context, added, add->count("--at") > 0, at);
    if (ls->parsed()) return listItems(context, json);
    if (installAdd->parsed()) return addInstallLine(context, source, destination);
    if (installLs->parsed()) return listInstallLines(context, installJson);
    if (installRm->parsed()) return removeInstallLine(context, number);
    if (rm->parsed()) return removeItem(context, number);
    if (move->parsed()) return moveItem(context, number, target);
    // For the options not given, a null pointer is passed, and editItem then leaves that part of
    // the item as it is.
    if (edit->parsed()) {
        if (!nameOption->count() && !pictureOption->count() && !descriptionOption->count())
            return usageError("edit: nothing to change (--name, --picture or --description)");
        return editItem(context, number, nameOption->count() ? &newName : nullptr,
                        pictureOption->count() ? &newPicture : nullptr,
                        descriptionOption->count() ? &newDescription : nullptr);
    }
    // Reached when no other command was parsed, including a run with no command, in which case
    // folder is still empty.
    return scanFolder(context, folder, choices);
}
