// make_menu DISC ITEMS [--thumbnails]: writes a menu disc of ITEMS items.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "menu_generator.h"

int main(int argc, char** argv) {
    // A fourth argument is accepted only if it is exactly --thumbnails.
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--thumbnails") != 0)) {
        std::fprintf(stderr, "usage: make_menu DISC ITEMS [--thumbnails]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, so a word there writes an empty menu instead of
    // failing.
    int items = std::atoi(argv[2]);
    if (items < 0) {
        std::fprintf(stderr, "make_menu: bad item count '%s'\n", argv[2]);
        return 2;
    }
    if (!writeMenuDisc(argv[1], items, argc == 4)) {
        std::fprintf(stderr, "make_menu: cannot write the disc '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
