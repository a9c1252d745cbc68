// The installation list reader on a disc directory holding the input as INSTALL.CNF:
// each entry is either empty or two whole paths, each terminated inside its field.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "install/install.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string disc = fuzzScratch("disc");
    static const std::string card = fuzzScratch("card");
    fuzzResetHost();
    runOptions().discPath = disc;
    runOptions().cardPath = card;
    fuzzWriteFile(disc + "/INSTALL.CNF", data, size);

    // The list was just written, so anything but 1 means the file was not found.
    if (installListExists() != 1) fuzzFail("an existing list was not found");
    int count = installCountEntries();
    if (count < 0) fuzzFail("an existing list was not opened");
    // Bounds the count by the input size: 10 bytes allow at most 4 entries, and an empty file at
    // most 1.
    if (static_cast<size_t>(count) > size / 3 + 1) fuzzFail("%d entries counted in %zu bytes", count, size);
    std::vector<InstallEntry> entries(static_cast<size_t>(count));
    // Filling with 0xA5 leaves no NUL in a field the reader skips, so the termination check below
    // catches it.
    for (InstallEntry& entry : entries) memset(&entry, 0xA5, sizeof entry);
    if (installReadEntries(entries.data(), count) != 0) fuzzFail("the fill pass failed");
    for (int i = 0; i < count; ++i) {
        const InstallEntry& entry = entries[static_cast<size_t>(i)];
        size_t source = strnlen(entry.source, sizeof entry.source);
        size_t destination = strnlen(entry.destination, sizeof entry.destination);
        // strnlen reaching the field size means there is no NUL inside the field.
        if (source == sizeof entry.source || destination == sizeof entry.destination)
            fuzzFail("entry %d is not terminated", i);
        if ((source == 0) != (destination == 0)) fuzzFail("entry %d has one path only", i);
        // strcspn stops at the first space or tab, so it equals the length only when the source
        // has none.
        if (strcspn(entry.source, " \t") != source) fuzzFail("entry %d: the source holds a blank", i);
    }
    return 0;
}
