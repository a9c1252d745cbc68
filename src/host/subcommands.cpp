// Dispatches `gantrova SUBCOMMAND ...` to the tool that serves it.
#include "host/subcommands.h"

#include <cstdio>
#include <cstring>

#include "tools/card/card_command.h"
#include "tools/check/check_command.h"
#include "tools/iso/iso_command.h"
#include "tools/menu/menu_command.h"
#include "tools/pages/pages_command.h"
#include "tools/thumb/thumb_command.h"

namespace {

// One entry of the table that runSubcommand searches by exact name.
struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
    const char* summary;                // one line for `gantrova help`
};

// The order here is the order `gantrova help` lists them in; names are matched case-sensitively,
// and the first match wins.
constexpr Subcommand kSubcommands[] = {
    {"card", cardCommand, "make and manage an emulator's 8 MiB memory-card image"},
    {"check", checkCommand, "read a disc's menu and everything it names, and report each problem"},
    {"iso", isoCommand, "write a disc folder as an ISO 9660 image, checked and read back"},
    {"menu", menuCommand, "add, list, move, edit and remove the items of a disc's or card's menu"},
    {"pages", pagesCommand, "write each page of a disc's menu as a PNG picture"},
    {"thumb", thumbCommand, "make a menu thumbnail (130x155 JPEG) from a JPEG or PNG picture"},
};

// A linear search that returns nullptr when no entry's name equals name exactly.
const Subcommand* findSubcommand(const char* name) {
    for (const Subcommand& subcommand : kSubcommands)
        if (std::strcmp(subcommand.name, name) == 0) return &subcommand;
    return nullptr;
}

}  // namespace

int runSubcommand(int argc, char** argv) {
    // -1 tells the caller that no subcommand was named, so the menu runs.
    if (argc < 2) return -1;
    // Shifts argv by one so the tool sees its own name as argv[0]: `gantrova iso a b` gives run(3,
    // {"iso", "a", "b"}).
    if (const Subcommand* subcommand = findSubcommand(argv[1])) return subcommand->run(argc - 1, argv + 1);
    // Any other unknown first word also returns -1 rather than an error, leaving it to the menu's
    // options.
    if (std::strcmp(argv[1], "help") != 0) return -1;
    if (argc == 2) {
        std::printf(
            "Usage: gantrova [OPTIONS]          the menu (gantrova --help shows its options)\n"
            "       gantrova SUBCOMMAND ...\n\nSubcommands:\n");
        for (const Subcommand& subcommand : kSubcommands)
            std::printf("  %-7s %s\n", subcommand.name, subcommand.summary);
        std::printf("\ngantrova help SUBCOMMAND shows a subcommand's own usage.\n");
        return 0;
    }
    // Reached only with argc >= 3: a second word after the name, or an unknown name, gives status
    // 2.
    if (argc != 3 || !findSubcommand(argv[2])) {
        std::fprintf(stderr, "gantrova: help takes one of:");
        for (const Subcommand& subcommand : kSubcommands) std::fprintf(stderr, " %s", subcommand.name);
        std::fprintf(stderr, " (gantrova --help shows the menu's options)\n");
        return 2;
    }
    // The array is writable because run takes char**; arguments ends in nullptr like a real argv,
    // so `gantrova help card` runs card with {"card", "--help"}.
    char help[] = "--help";
    char* arguments[] = {argv[2], help, nullptr};
    return findSubcommand(argv[2])->run(2, arguments);
}
