// The installation list and the copy of its files, then of the menu file, from
// the disc to the memory card. Each file is read whole and written in one piece.
#include "install/install.h"

#include <cstdlib>
#include <cstring>

#include "menu/menu_file.h"
#include "platform/fileio.h"
#include "platform/log.h"
#include "resources/resources.h"
#include "state/heap_owner.h"
#include "ui/colors.h"
#include "ui/draw.h"

const char kInstallListPath[] = "cdrom0:\\INSTALL.CNF;1";

static const char kCardDirectory[] = "mc0:GANTROVA";
static const char kIconSysPath[] = "mc0:GANTROVA/icon.sys";
static const char kIconPath[] = "mc0:GANTROVA/gantrova.icn";
static const char kCardDevice[] = "mc0:";
// A list line shorter than this, its CR counted, ends the list.
static constexpr int kShortestListLine = 3;

static void startFileClient() {
    fioInit();
    int syncResult;
    while (fioSync(0, &syncResult) == 0) {
    }
}

static int openList() {
    startFileClient();
    int fd = fioOpen(kInstallListPath, kFioReadOnly);
    if (fd <= 0) {
        logPrintf("Fallo abriendo el archivo %s\n", kInstallListPath);
        fioExit();
        return -1;
    }
    return fd;
}

int installListExists() {
    int fd = fioOpen(kInstallListPath, kFioReadOnly);
    if (fd <= 0) return 0;
    fioClose(fd);
    return 1;
}

int installCountEntries() {
    int fd = openList();
    if (fd < 0) return -1;
    char line[kTextLineSize];
    int count = 0;
    // The list ends at an empty line or at the end of the file.
    while (readTextLine(fd, line) >= kShortestListLine) ++count;
    fioClose(fd);
    fioExit();
    return count;
}

// Copies the first path of a cleaned list line into source and the second into
// destination. A line without two paths, or with a path too long for its field,
// gives an empty entry, which the copy passes over: a cut path would name
// another file.
static void parseListLine(const char* line, InstallEntry& entry) {
    entry.source[0] = '\0';
    entry.destination[0] = '\0';
    size_t sourceLength = strcspn(line, " \t");
    const char* destination = line + sourceLength + strspn(line + sourceLength, " \t");
    size_t destinationLength = strlen(destination);
    if (line[sourceLength] == '\0' || destinationLength == 0) {
        logPrintf("Linea de la lista sin destino: %s\n", line);
        return;
    }
    if (sourceLength >= sizeof entry.source || destinationLength >= sizeof entry.destination) {
        logPrintf("Ruta demasiado larga en la lista: %s\n", line);
        return;
    }
    memcpy(entry.source, line, sourceLength);
    entry.source[sourceLength] = '\0';
    memcpy(entry.destination, destination, destinationLength + 1);
}

int installReadEntries(InstallEntry* entries, int count) {
    int fd = openList();
    if (fd < 0) return -1;
    char line[kTextLineSize];
    for (int i = 0; i < count; ++i) {
        if (readTextLine(fd, line) < 0) {
            // The list got shorter since it was counted.
            entries[i].source[0] = '\0';
            entries[i].destination[0] = '\0';
            continue;
        }
        trimLine(line);
        parseListLine(line, entries[i]);
    }
    fioClose(fd);
    fioExit();
    return 0;
}

int installCreateCardDirectory() {
    if (fioMkdir(kCardDirectory) < 0) return -1;
    unsigned char record[kIconSysSize];
    buildIconSys(record);
    int fd = fioOpen(kIconSysPath, kFioWriteCreate);
    if (fd < 0) return -2;
    fioWrite(fd, record, kIconSysSize);
    fioClose(fd);
    fd = fioOpen(kIconPath, kFioWriteCreate);
    if (fd < 0) return -6;
    fioWrite(fd, cardIcon.bytes, static_cast<int>(cardIcon.size()));
    fioClose(fd);
    return 0;
}

// Reads an open file whole into a buffer of its own size and closes it:
// 0, -4 (no memory) or -5 (read short).
static int readWholeFile(int fd, HeapOwner<char[]>& buffer, int* size) {
    *size = fioLseek(fd, 0, kFioSeekEnd);
    fioLseek(fd, 0, kFioSeekSet);
    buffer.reset(*size >= 0 ? static_cast<char*>(malloc(static_cast<size_t>(*size) + 1)) : nullptr);
    if (!buffer) {
        fioClose(fd);
        return -4;
    }
    if (fioRead(fd, buffer.get(), *size) < *size) {
        fioClose(fd);
        buffer.reset();
        return -5;
    }
    fioClose(fd);
    return 0;
}

// Writes a buffer in one piece and closes the file; a failed write is logged
// (the card keeps what it had: the file is replaced only when complete).
static void writeWholeFile(int fd, const char* buffer, int size, const char* path) {
    int written = fioWrite(fd, buffer, size);
    if (fioClose(fd) < 0 || written < size) logPrintf("Error, no se pudo escribir %s\n", path);
}

// Copies one list entry; false when the rest of the list is to be skipped.
static bool copyEntry(const InstallEntry& entry, int language, int* result) {
    clearBothBuffers(kColorBlueBox);
    clearBothBuffers(kColorBlueBox);
    int fd = fioOpen(entry.source, kFioReadOnly);
    if (fd <= 0) {
        showInstallError(entry.source);
        return false;
    }
    drawInstallHeader(language);
    drawInstallStatus(language, false, entry.source);
    presentFrame();
    HeapOwner<char[]> buffer;
    int size;
    *result = readWholeFile(fd, buffer, &size);
    if (*result < 0) return false;
    // Only the card is written to, and only inside it (the file client keeps
    // every path inside its device).
    fd = strncmp(entry.destination, kCardDevice, sizeof kCardDevice - 1) == 0
             ? fioOpen(entry.destination, kFioWriteCreate)
             : -1;
    if (fd <= 0) {
        showInstallError(entry.destination);
        return false;
    }
    clearBothBuffers(kColorBlueBox);
    drawInstallHeader(language);
    drawInstallStatus(language, true, entry.destination);
    presentFrame();
    writeWholeFile(fd, buffer.get(), size, entry.destination);
    return true;
}

int installFromDisc(int language) {
    if (!installListExists()) return 0;

    int fd = fioOpen(kIconSysPath, kFioReadOnly);
    if (fd > 0) {
        fioClose(fd);
    } else {
        int made = installCreateCardDirectory();
        // The directory is there without its icon description: a first installation
        // stopped right after making it. Only when it holds nothing is it made afresh;
        // any content keeps the refusal.
        if (made == -1 && fioRmdir(kCardDirectory) == 0) made = installCreateCardDirectory();
        if (made < 0) {
            logPrintf("Fallo creando directorio-icono en MC: %d\n", made);
            return -1;
        }
    }

    int count = installCountEntries();
    if (count < 0) count = 0;  // the list went away since it was found; its open is logged
    // Cleared: should the list vanish between the count and the read, the entries
    // hold empty paths (which fail to open) rather than whatever the heap held.
    HeapOwner<InstallEntry[]> entries(
        static_cast<InstallEntry*>(calloc(static_cast<size_t>(count) + 1, sizeof(InstallEntry))));
    if (!entries) {
        logPrintf("fallo reservando memoria\n");
        return -1;
    }
    installReadEntries(entries.get(), count);

    startFileClient();
    for (int i = 0; i < count; ++i) {
        // Entries the list reading refused (logged there) are passed over.
        if (entries[i].source[0] == '\0') continue;
        int result = 0;
        bool goOn = copyEntry(entries[i], language, &result);
        if (result < 0) {
            fioExit();
            return result;
        }
        if (!goOn) break;
    }
    entries.reset();

    // Last the menu file, so that the card's menu names the files already there.
    fd = fioOpen(kMenuFileDiscPath, kFioReadOnly);
    if (fd <= 0) {
        showInstallError(kMenuFileDiscPath);
        fioExit();
        return -1;
    }
    clearBothBuffers(kColorBlueBox);
    drawInstallHeader(language);
    drawInstallStatus(language, false, kMenuFileDiscPath);
    presentFrame();
    HeapOwner<char[]> buffer;
    int size;
    int result = readWholeFile(fd, buffer, &size);
    if (result < 0) {
        fioExit();
        return result;
    }
    fd = fioOpen(kMenuFileCardPath, kFioWriteCreate);
    if (fd <= 0) {
        showInstallError(kMenuFileCardPath);
        fioExit();
        return -1;
    }
    clearBothBuffers(kColorBlueBox);
    drawInstallHeader(language);
    drawInstallStatus(language, true, kMenuFileCardPath);
    presentFrame();
    writeWholeFile(fd, buffer.get(), size, kMenuFileCardPath);
    fioExit();
    return 0;
}
