// gantrova check, inside: the findings, the devices as the menu sees them, and the
// steps that read the installation list, the menu file and what its items name.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "menu/menu_file.h"

enum class Severity { kError, kWarning, kNote };

struct Finding {
    std::string file;  // host path of the file the finding is about
    int line;          // 1 for the file's first line; 0 where no line applies
    Severity severity;
    std::string message;
};

// Everything found, in the order found.
struct CheckReport {
    std::vector<Finding> findings;
    void add(const std::string& file, int line, Severity severity, const std::string& message) {
        findings.push_back({file, line, severity, message});
    }
    int errors() const;
    int warnings() const;
};

// "FILE:LINE: error: message" lines (a finding without a line: "FILE: error: message").
std::string formatFindingsText(const CheckReport& report);
// The same lines written to `out` as they are made.
void writeFindingsText(const CheckReport& report, FILE* out);
// A JSON array of {"file", "line", "severity", "message"} objects.
std::string formatFindingsJson(const CheckReport& report);

// ---- Devices (check_devices.cpp) -------------------------------------------------------
// The host path a device path names, for messages: where it is, or would be.
std::string hostPathForMessage(const std::string& devicePath);
// Whether the file client opens the path for reading, as the menu would.
bool deviceFileOpens(const std::string& devicePath);
// A file read through the file client as the menu reads it: whole, unless its size is past
// the limit (or past what the client can say, 2 GiB), when nothing is read.
struct DeviceRead {
    bool opened = false;
    int64_t size = -1;      // its size; -1 when unknown (past 2 GiB in an image)
    bool tooLarge = false;  // past the limit: nothing read
    bool failed = false;    // the device gave fewer bytes than the size
    std::vector<unsigned char> bytes;
};
DeviceRead readDeviceFile(const std::string& devicePath, int64_t limit);
// The size of a file on a directory device, 64 bits wide; -1 when unknown.
int64_t hostFileSize(const std::string& devicePath);
// The folders of a disc that is a folder on this PC, each listed once while one check runs.
// A menu of many items naming programs the disc lacks would otherwise walk the disc's
// folders three times an item. Only certainty is kept: anything less is asked of the file
// client as before.
class DiscFolders {
public:
    // True when nothing at all, of any kind and under any letter case, is at the disc path;
    // the file client then opens nothing there and the message names the path as written.
    bool certainlyAbsent(const std::string& devicePath);

private:
    struct Folder {
        std::string hostPath;
        // Each entry's name in capitals, with the names it has on the disc under that spelling.
        std::unordered_map<std::string, std::vector<std::string>> entries;
    };
    // A folder by its components in capitals ("APPS/DEMOS"); empty when it cannot be listed.
    const std::optional<Folder>& folder(const std::string& key, const std::string& hostPath);

    std::optional<bool> folderDisc_;
    std::unordered_map<std::string, std::optional<Folder>> listed_;
};
// The host path a device path names as written, under its device's root.
std::string hostPathAsWritten(const std::string& devicePath);

// What stands at a path of a directory device that the file client does not open as a
// file ("a folder", "a named pipe (FIFO)"...); "" when nothing or a file is there.
std::string notAFile(const std::string& devicePath);
// The path with each component written as the disc names it, when a directory disc holds
// the file under other letter case; empty otherwise.
std::string discCaseDifference(const std::string& devicePath);
// The card path of an entry on the card (a directory or an image) whose name equals the
// path's only without regard to letter case; empty when there is none.
std::string cardCaseMatch(const std::string& devicePath);
// Whether the file client cannot read a file that a card image lists, or that lies behind a
// damaged structure of the image.
bool cardFileUnreadable(const std::string& devicePath);
// Whether a card path names a folder on the card.
bool cardFolderExists(const std::string& devicePath);
// The names a folder of the card holds; false when it cannot be listed.
bool cardFolderEntries(const std::string& devicePath, std::vector<std::string>& names);
bool isCardPath(const std::string& devicePath);
bool isDiscPath(const std::string& devicePath);
// The path's components after its device, "." and ".." applied and ";N" dropped; false
// when ".." would leave the device.
bool splitDeviceComponents(const std::string& devicePath, std::vector<std::string>& parts);
// Quotes a text for a message: printable ASCII as it is, any other byte as \xHH.
std::string quoted(const std::string& text);

// ---- The installation list (check_install.cpp) -----------------------------------------
// A file the installation copies onto the card before the menu reads the card.
struct PlannedCopy {
    std::string source;       // device path it is read from
    std::string destination;  // card path it is written to
    int line = 0;             // its line in the list
    int stopLine = 0;         // an earlier line where the installation stops (0: it gets here)
};
void checkInstallList(CheckReport& report, std::vector<PlannedCopy>& copies);
// The copy whose destination is the path, exactly or (when byCase is false) without regard
// to letter case; null when none.
const PlannedCopy* findPlannedCopy(const std::vector<PlannedCopy>& copies, const std::string& path, bool exactCase);

// ---- Text files, line by line (check_lines.cpp) -----------------------------------------
// One line as the system's line reader returns it.
struct ScannedLine {
    uint32_t start = 0;      // where its text begins in ScannedFile::text
    uint32_t length = 0;     // its text's length: without its LF, with a CR when there is one
    int32_t cutLength = -1;  // when longer than the line buffer: its whole length, else -1
    bool lineFeed = false;   // ended by a LF (the last line may have none)
};
struct ScannedFile {
    // Every line's text one after another, each followed by a NUL (the reader ends a line at
    // a NUL byte, so no text holds one): a long file costs little more than its bytes.
    std::string text;
    std::vector<ScannedLine> lines;
    // Line `index` (0 for the first) as a C string, and as a view.
    const char* lineText(size_t index) const { return text.data() + lines[index].start; }
    std::string_view line(size_t index) const { return {lineText(index), lines[index].length}; }
    int nulLine = 0;         // line number holding a NUL byte, where the reader stops; 0 for none
    int readFailedLine = 0;  // line where the device failed to give the next bytes; 0 for none
    int readFailedAt = 0;    // the byte offset of that failure
};
bool scanTextFile(const std::string& devicePath, ScannedFile& file);
// Line-end findings shared by the menu file and the installation list: CR alone, LF alone,
// NUL bytes and lines longer than the line buffer.
void checkLineEnds(CheckReport& report, const std::string& file, const ScannedFile& scanned);

// What the checks take besides the disc and the card.
struct CheckSetup {
    std::string emulator;      // the command that runs console programs; "" for none
    std::string emulatorFrom;  // where it is set, for messages ("--emulator", "FILE:LINE")
    std::string settingsFile;  // the settings file read ("" for none)
};

// ---- The menu file (check_menu.cpp, check_items.cpp) -----------------------------------
// An item's fields as the reader filled them (each within its field's width).
struct ItemFields {
    std::string name, path, description, image;
};
// An item as the reader filled it, with the lines its fields came from (0 = not given).
struct CheckedItem {
    ItemFields item;
    int startLine = 0;
    int endLine = 0;
    int tagLine[5] = {};    // by MenuField
    int valueLine[5] = {};  // by MenuField: the value line (description: the tag line)
    std::vector<int> descriptionLines;
};
struct MenuCheck {
    std::string devicePath;  // the menu file the menu reads
    std::string file;        // its host path
    ScannedFile scanned;     // its lines
    size_t itemCount = 0;    // the items the reader counts
};
// Each item of a menu as the reader hands it over, numbered from 1. Items are not kept: one
// is checked, then the next is read.
using EachCheckedItem = std::function<void(const CheckedItem& checked, int number)>;
// Finds and reads the menu file as the menu does and checks its lines, handing each item to
// `eachItem` (when given) as it is read; false when neither device has one.
bool checkMenuFile(CheckReport& report, MenuCheck& menu, const EachCheckedItem& eachItem = {});
// The menu file and what each item names and shows (texts, programs, thumbnails), and the
// memory in all; `eachItem` also sees each item once checked. False when there is no menu file.
bool checkMenu(CheckReport& report, MenuCheck& menu, const std::vector<PlannedCopy>& copies, const CheckSetup& setup,
               const EachCheckedItem& eachItem = {});
