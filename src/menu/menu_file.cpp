// The menu file reader: a count pass and a fill pass over the same file, each
// opening, reading and closing it on its own.
#include "menu/menu_file.h"

#include <cstring>

#include "platform/fileio.h"
#include "platform/log.h"

const char kMenuFileDiscPath[] = "cdrom0:\\GANTROVA.XML;1";
const char kMenuFileCardPath[] = "mc0:/GANTROVA/GANTROVA.XML";

bool lineHasTag(const char* line, const char* tag) {
    line += strspn(line, " \t");
    return strncmp(line, tag, strlen(tag)) == 0;
}

void trimLine(char* text) {
    size_t lead = strspn(text, " \t");
    memmove(text, text + lead, strlen(text + lead) + 1);
    // The line reader has replaced the LF; what is left of the CR LF is the CR.
    // A file with LF-only line ends has none, and its last character stays.
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\r') text[length - 1] = '\0';
}

int readTextLine(int fd, char* line) {
    int before = fioLseek(fd, 0, kFioSeekCur);
    if (before < 0) return -1;
    int length = fioGets(fd, line, kTextLineSize);
    int consumed = fioLseek(fd, 0, kFioSeekCur) - before;
    // No progress: the end of the file, or a NUL byte that fioGets would stop on forever.
    if (consumed <= 0) return -1;
    // Ended by a NUL, which fioGets leaves in place: the next read makes no progress.
    if (consumed == length) return length;
    if (consumed == length + 1 && line[length] == '\0') {
        // fioGets replaces the LF it stops at, but a NUL as the last byte read looks
        // the same: look at the byte in the file. A NUL ends the text there.
        char ending = '\0';
        fioLseek(fd, before + length, kFioSeekSet);
        fioRead(fd, &ending, 1);
        fioLseek(fd, before + (ending == '\n' ? consumed : length), kFioSeekSet);
        // A NUL in front of any text (the file's last byte, say) has ended the file: the
        // position stays on it, and every later read would find this same empty line.
        if (ending != '\n' && length == 0) return -1;
        return length;
    }
    // Unterminated: the whole read is line text, possibly ending in the LF that
    // fioGets does not look at (the last byte read).
    if (line[consumed - 1] == '\n') {
        line[consumed - 1] = '\0';
        return consumed - 1;
    }
    if (consumed < kTextLineSize) {  // the file's last line, without a line end
        line[consumed] = '\0';
        return consumed;
    }
    // Longer than the buffer: keep what fits and skip the rest of the line.
    line[kTextLineSize - 1] = '\0';
    char rest[kTextLineSize];
    for (;;) {
        int restStart = fioLseek(fd, 0, kFioSeekCur);
        int restLength = fioGets(fd, rest, kTextLineSize);
        int restConsumed = fioLseek(fd, 0, kFioSeekCur) - restStart;
        if (restConsumed <= 0 || restConsumed == restLength || rest[restConsumed - 1] == '\n' ||
            (restConsumed == restLength + 1 && rest[restLength] == '\0') || restConsumed < kTextLineSize)
            break;
    }
    return kTextLineSize - 1;
}

// Copies a cleaned-up value into a field, cut to the field's width.
static void storeValue(char* field, size_t fieldSize, const char* value) {
    size_t length = strnlen(value, fieldSize - 1);
    memcpy(field, value, length);
    field[length] = '\0';
}

static void (*lineWatcher)(const MenuLineNote& note) = nullptr;
static int linesRead = 0;  // lines the running pass has read so far

void menuWatchLines(void (*watcher)(const MenuLineNote& note)) { lineWatcher = watcher; }

// Every line read is noted once, after it has been told apart.
static void noteLine(MenuLineUse use, MenuField field, int item, const char* line) {
    ++linesRead;
    if (lineWatcher) lineWatcher({linesRead, use, field, item, line});
}

static int openMenuFile() {
    linesRead = 0;
    fioInit();
    int syncResult;
    while (fioSync(0, &syncResult) == 0) {
    }
    int fd = fioOpen(kMenuFileDiscPath, kFioReadOnly);
    if (fd < 0) {
        // The drive must be idle and stopped before the card is read.
        while (cdSync(1) != 0) {
        }
        cdStop();
        fd = fioOpen(kMenuFileCardPath, kFioReadOnly);
    }
    if (fd < 0) {
        logPrintf("Fallo abriendo el archivo %s\n", kMenuFileDiscPath);
        fioExit();
    }
    return fd;
}

int menuCountItems() {
    int fd = openMenuFile();
    if (fd < 0) return -1;
    char line[kTextLineSize];
    int count = 0;
    while (readTextLine(fd, line) >= 0) {
        bool end = lineHasTag(line, "</gantrova>");
        bool item = !end && lineHasTag(line, "<item>");
        noteLine(end    ? MenuLineUse::kCountRootEnd
                 : item ? MenuLineUse::kCountItem
                        : MenuLineUse::kCountOther,
                 MenuField::kNone, -1, line);
        if (end) break;
        if (item) ++count;
    }
    fioClose(fd);
    fioExit();
    return count;
}

// Reads the value line that follows a field tag into the field; false at the end of the file.
static bool readValue(int fd, char* field, size_t fieldSize, MenuField which, int index) {
    char line[kTextLineSize];
    if (readTextLine(fd, line) < 0) return false;
    noteLine(MenuLineUse::kValue, which, index, line);
    trimLine(line);
    storeValue(field, fieldSize, line);
    return true;
}

// Reads a description block up to its closing tag; false at the end of the file.
static bool readDescription(int fd, char* description, size_t size, int index) {
    char line[kTextLineSize];
    size_t length = 0;
    description[0] = '\0';
    for (;;) {
        if (readTextLine(fd, line) < 0) return false;
        bool end = lineHasTag(line, "</description>");
        noteLine(end ? MenuLineUse::kDescriptionEnd : MenuLineUse::kDescriptionLine, MenuField::kNone, index, line);
        if (end) return true;
        trimLine(line);
        // Each line is appended after a line feed, as far as the field holds.
        if (length + 1 < size) {
            description[length++] = '\n';
            size_t take = strnlen(line, size - 1 - length);
            memcpy(description + length, line, take);
            length += take;
            description[length] = '\0';
        }
    }
}

// Reads one item after its "<item>" line; false when the file ends before "</item>".
static bool readItem(int fd, MenuItem& item, int index) {
    // The caller's records are not cleared memory; a field whose tag is missing stays empty.
    memset(&item, 0, sizeof item);
    char line[kTextLineSize];
    for (;;) {
        if (readTextLine(fd, line) < 0) return false;
        bool more = true;
        if (lineHasTag(line, "<name>")) {
            noteLine(MenuLineUse::kFieldTag, MenuField::kName, index, line);
            more = readValue(fd, item.name, sizeof item.name, MenuField::kName, index);
        } else if (lineHasTag(line, "<path>")) {
            noteLine(MenuLineUse::kFieldTag, MenuField::kPath, index, line);
            more = readValue(fd, item.path, sizeof item.path, MenuField::kPath, index);
        } else if (lineHasTag(line, "<description>")) {
            noteLine(MenuLineUse::kFieldTag, MenuField::kDescription, index, line);
            more = readDescription(fd, item.description, sizeof item.description, index);
        } else if (lineHasTag(line, "<image>")) {
            noteLine(MenuLineUse::kFieldTag, MenuField::kImage, index, line);
            more = readValue(fd, item.image, sizeof item.image, MenuField::kImage, index);
        } else if (lineHasTag(line, "</item>")) {
            noteLine(MenuLineUse::kItemEnd, MenuField::kNone, index, line);
            return true;
        } else {
            noteLine(MenuLineUse::kIgnoredInItem, MenuField::kNone, index, line);
        }
        if (!more) return false;
    }
}

// The fill pass. With `eachItem`, every item is read into the one record `items` points to
// and handed over as soon as it is read.
static int fillItems(MenuItem* items, int count, void (*eachItem)(int index, const MenuItem& item)) {
    int fd = openMenuFile();
    if (fd < 0) return -1;
    char line[kTextLineSize];
    int index = 0;
    while (index < count) {
        if (readTextLine(fd, line) < 0) break;
        if (!lineHasTag(line, "<item>")) {
            noteLine(MenuLineUse::kOutsideItem, MenuField::kNone, -1, line);
            continue;
        }
        noteLine(MenuLineUse::kItemStart, MenuField::kNone, index, line);
        MenuItem& item = eachItem ? items[0] : items[index];
        bool closed = readItem(fd, item, index);
        if (eachItem) eachItem(index, item);
        ++index;
        if (!closed) break;
    }
    // The file ended before every counted item: the rest are left empty, not as allocated.
    for (; index < count; ++index) {
        MenuItem& item = eachItem ? items[0] : items[index];
        memset(&item, 0, sizeof item);
        if (eachItem) eachItem(index, item);
    }
    fioClose(fd);
    fioExit();
    return 0;
}

int menuReadItems(MenuItem* items, int count) { return fillItems(items, count, nullptr); }

int menuReadEachItem(int count, void (*eachItem)(int index, const MenuItem& item)) {
    MenuItem item;
    return fillItems(&item, count, eachItem);
}
