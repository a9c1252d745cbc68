// The menu file reader on a disc directory holding the input as GANTROVA.XML: both
// passes must end, and every field of every item must come back terminated inside
// its width, without line feeds outside the description.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "menu/menu_file.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

static void checkField(const char* field, size_t size, bool linesAllowed, int index, const char* name) {
    size_t length = strnlen(field, size);
    if (length == size) fuzzFail("item %d: %s is not terminated", index, name);
    if (!linesAllowed && memchr(field, '\n', length)) fuzzFail("item %d: %s holds a line feed", index, name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string disc = fuzzScratch("disc");
    static const std::string card = fuzzScratch("card");
    fuzzResetHost();
    runOptions().discPath = disc;
    runOptions().cardPath = card;
    fuzzWriteFile(disc + "/GANTROVA.XML", data, size);

    int count = menuCountItems();
    if (count < 0) fuzzFail("an existing menu file was not opened");
    // Every counted item stands on a line of its own.
    if (static_cast<size_t>(count) > size / 6 + 1) fuzzFail("%d items counted in %zu bytes", count, size);
    std::vector<MenuItem> items(static_cast<size_t>(count));
    for (MenuItem& item : items) memset(&item, 0xA5, sizeof item);  // not cleared, as on the console
    if (menuReadItems(items.data(), count) != 0) fuzzFail("the fill pass failed");
    for (int i = 0; i < count; ++i) {
        const MenuItem& item = items[static_cast<size_t>(i)];
        checkField(item.name, sizeof item.name, false, i, "name");
        checkField(item.path, sizeof item.path, false, i, "path");
        checkField(item.image, sizeof item.image, false, i, "image");
        checkField(item.description, sizeof item.description, true, i, "description");
    }
    return 0;
}
