// Dispatches `gantrova SUBCOMMAND ...` to the tool that serves it.
#include "host/subcommands.h"

#include <cstdio>
#include <cstring>

#include "tools/card/card_command.h"
#include "tools/check/check_command.h"
#include "tools/menu/menu_command.h"
#include "tools/pages/pages_command.h"
#include "tools/thumb/thumb_command.h"

namespace {

struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
};

constexpr Subcommand kSubcommands[] = {
    {"card", cardCommand},
    {"check", checkCommand},
    {"menu", menuCommand},
    {"pages", pagesCommand},
    {"thumb", thumbCommand},
};

const Subcommand* findSubcommand(const char* name) {
    for (const Subcommand& subcommand : kSubcommands)
        if (std::strcmp(subcommand.name, name) == 0) return &subcommand;
    return nullptr;
}

}  // namespace

int runSubcommand(int argc, char** argv) {
    if (argc < 2) return -1;
    if (const Subcommand* subcommand = findSubcommand(argv[1])) return subcommand->run(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "help") != 0) return -1;
    if (argc != 3 || !findSubcommand(argv[2])) {
        std::fprintf(stderr, "gantrova: help takes one of:");
        for (const Subcommand& subcommand : kSubcommands) std::fprintf(stderr, " %s", subcommand.name);
        std::fprintf(stderr, " (gantrova --help shows the menu's options)\n");
        return 2;
    }
    char help[] = "--help";
    char* arguments[] = {argv[2], help, nullptr};
    return findSubcommand(argv[2])->run(2, arguments);
}
