// What each item names: its program (can this PC load it?) and its thumbnail (does the
// menu's own decoder give a 130 x 155 colour picture?), and the memory the menu holds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/menu_assembly.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "tools/check/check_items.h"
#include "ui/jpeg.h"

namespace {

// A value of 100 characters or more does not fit; the field keeps 99 of them.
constexpr size_t kPathField = 100;  // path and image fields, with their NUL
// The console's main memory, which the menu, its pictures and its items share.
constexpr double kConsoleMemoryBytes = 32.0 * 1024 * 1024;

// Groups digits by threes from the right: 1234567 gives "1,234,567", and 999 gives "999".
std::string withCommas(size_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Where the menu finds the file a path names, the installation's copies counted.
struct Located {
    // found comes with readFrom; otherwise problem says why, with caseOnly or unreadable set when
    // they apply.
    bool found = false;
    std::string readFrom;     // the device path read: the path itself, or the copy's source
    bool installed = false;   // put on the card by the installation
    std::string problem;      // why it is not found
    bool caseOnly = false;    // a file is there under other letter case
    bool unreadable = false;  // the file is there, but its device fails to read it
};

std::string notOn(const char* device, const std::string& hostPath) {
    // Example: "disc" and "/d/A.ELF" give "is not on the disc (/d/A.ELF)".
    return std::string("is not on the ") + device + " (" + hostPath + ")";
}

// Why a path of a device that is there finds no file.
std::string missingOn(const std::string& path, const char* device) {
    std::string what = notAFile(path);
    if (!what.empty()) return "is not a file the menu opens: " + hostPathForMessage(path) + " is " + what;
    return notOn(device, hostPathForMessage(path));
}

// Card paths first look among the installation's copies with exact case; a copy made before any
// failure is found and read from its source. Otherwise the card file is opened, and the reasons
// are tried in order: damaged image, a copy the installation never reaches, a case-only match with
// a copy, a case-only match on the card, then a plain absence. Disc paths try the listing cache
// first, so a name surely absent needs no open.
Located locate(const std::string& path, const std::vector<PlannedCopy>& copies, DiscFolders& folders) {
    Located where;
    const PlannedCopy* copy = isCardPath(path) ? findPlannedCopy(copies, path, true) : nullptr;
    // stopLine 0 means no earlier copy failed, so the installation makes this file.
    if (copy && copy->stopLine == 0) {
        where.found = true;
        where.readFrom = copy->source;
        where.installed = true;
    } else if (isCardPath(path)) {
        if (deviceFileOpens(path)) {
            where.found = true;
            where.readFrom = path;
        } else if (cardFileUnreadable(path)) {
            where.problem = "cannot be read from the card image " + hostOptions().cardPath +
                            ", which is damaged there (gantrova card check names the damage)";
            where.unreadable = true;
        } else if (copy) {
            where.problem = "is not on the card: line " + std::to_string(copy->line) +
                            " of the installation list copies it there, but the installation stops at line " +
                            std::to_string(copy->stopLine) + " and never gets to it";
        } else if (const PlannedCopy* other = findPlannedCopy(copies, path, false)) {
            where.problem = "differs only in letter case from the installation's copy " + other->destination +
                            ", and names on a card keep their case";
            where.caseOnly = true;
        } else if (std::string other = cardCaseMatch(path); !other.empty()) {
            where.problem = "is not on the card, which has " + other +
                            ": names on a card keep their letter case (only a disc ignores it)";
            where.caseOnly = true;
        } else {
            where.problem = missingOn(path, "card") +
                            (copies.empty() ? "" : " and the installation list does not copy it there");
        }
    } else if (isDiscPath(path)) {
        if (hostOptions().discPath.empty()) {
            where.problem = "is on the disc, and no disc is given (--disc)";
        } else if (folders.certainlyAbsent(path)) {
            where.problem = notOn("disc", hostPathAsWritten(path));
        } else if (deviceFileOpens(path)) {
            where.found = true;
            where.readFrom = path;
        } else {
            where.problem = missingOn(path, "disc");
        }
    } else {
        where.problem = "names neither the disc (cdrom0:) nor the memory card (mc0:)";
    }
    return where;
}

// The file an item's path reads, for messages: the path, then the file on this computer.
std::string namedFile(const std::string& path, const Located& where) {
    // readFrom is the copy's source for an installed file, so the host path named is where the
    // bytes come from.
    return quoted(path) + " (" + hostPathForMessage(where.readFrom) +
           (where.installed ? ", which the installation copies there" : "") + ")";
}

// Warns about a disc path that only matches without regard to letter case.
void checkDiscCase(CheckReport& report, const std::string& file, int line, const std::string& what,
                   const std::string& path) {
    // Says nothing when the disc is an image, the path is on the card, or the case matches
    // exactly.
    std::string actual = discCaseDifference(path);
    if (!actual.empty())
        report.add(file, line, Severity::kWarning,
                   what + " " + quoted(path) + " matches " + actual +
                       " only because a disc ignores letter case; under this name a copy on a card would "
                       "not be found");
}

// Whether the file is a console program, which this PC runs only through an emulator.
bool needsEmulator(const char* hostPath) { return hostProgramKindWith(hostPath, true) == HostProgramKind::kConsole; }

// The emulator command's first word, as it is looked up to start a console program.
std::string emulatorProgram(const std::string& command) {
    // Leading and trailing blanks are the C locale's white space: "  emu -x" gives "emu", and a
    // command of blanks only gives "".
    size_t start = command.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos) return "";
    return command.substr(start, command.find_first_of(" \t\n\v\f\r", start) - start);
}

// Findings go on the item's <path> line, or its start line when it has none. The checks run in
// order and stop at the first error: no path, an empty one, too long, not found, not extractable
// from its image, then the program's kind; a case warning comes between.
void checkProgram(CheckReport& report, const MenuCheck& menu, const CheckedItem& checked, const std::string& label,
                  const std::vector<PlannedCopy>& copies, DiscFolders& folders, const CheckSetup& setup) {
    const std::string& file = menu.file;
    int line = checked.valueLine[static_cast<int>(MenuField::kPath)];
    const std::string& path = checked.item.path;
    // With neither a <path> line nor a start line there is no line to report on, and nothing is
    // said.
    if (line == 0) {
        if (checked.startLine > 0)
            report.add(file, checked.startLine, Severity::kError, label + " has no <path>: launching it fails");
        return;
    }
    if (path.empty()) {
        report.add(file, line, Severity::kError, "the path is empty: launching this item fails");
        return;
    }
    // A path too long for its field is reported and not looked up.
    if (valueLength(menu, line) >= kPathField) {
        report.add(file, line, Severity::kError,
                   "the path is " + std::to_string(valueLength(menu, line)) +
                       " characters long; its field holds 99, so the menu starts " + quoted(path));
        return;
    }
    Located where = locate(path, copies, folders);
    if (!where.found) {
        report.add(file, line, Severity::kError,
                   "the program " + quoted(path) + " " + where.problem + ": launching this item fails");
        return;
    }
    checkDiscCase(report, file, line, "the program", path);
    std::string program = "the program " + namedFile(path, where);
    char hostPath[4096];
    // Looks through readFrom, so an installed copy is judged by its source's host file.
    if (!fioHostPath(where.readFrom.c_str(), hostPath, sizeof hostPath)) {
        // The file opens, so taking it out of its image failed while reading it.
        report.add(file, line, Severity::kError, program + " cannot be read from its image: launching this item fails");
        return;
    }
    // With an emulator set a console program comes back as kConsole and only the emulator's first
    // word is looked up; without one it comes back unloadable, and needsEmulator tells that case
    // apart.
    HostProgramKind kind = hostProgramKindWith(hostPath, !setup.emulator.empty());
    if (kind == HostProgramKind::kConsole) {
        std::string found, word = emulatorProgram(setup.emulator);
        if (!hostFindExecutable(word, found))
            report.add(file, line, Severity::kError,
                       program + " is a console (MIPS) program, and the emulator '" + word + "' (" +
                           setup.emulatorFrom +
                           ") is not an executable program (looked up in PATH): "
                           "launching this item fails");
    } else if (kind == HostProgramKind::kUnloadable && needsEmulator(hostPath)) {
        report.add(file, line, Severity::kError,
                   program +
                       " is a console (MIPS) program, and no emulator is set (--emulator CMD, or "
                       "emulator = CMD in the settings file" +
                       (setup.settingsFile.empty() ? "" : " " + setup.settingsFile) + "): launching this item fails");
    } else if (kind == HostProgramKind::kUnloadable) {
        report.add(file, line, Severity::kError,
                   program + ": this PC cannot load it: " + hostWhyUnloadable(hostPath) +
                       "; launching this item fails");
    }
}

// The decoder's messages since `from` in the standard log, one a line, joined.
std::string decoderSays(size_t from) {
    // from is the log's size taken before decoding; trailing newlines are dropped and inner ones
    // become ';', so "bad marker\nshort\n" gives "bad marker;short".
    std::string text = hostStandardLog().substr(from);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ';';
    return text;
}

// Decodes a thumbnail as start-up does; true when the menu shows it (its flag would be 1).
// Whatever makes the menu show the default thumbnail, or a spoilt one, is a warning on the
// item's <image> line: the menu still runs and the item still launches.
bool checkThumbnail(CheckReport& report, const MenuCheck& menu, const CheckedItem& checked, const std::string& label,
                    const std::vector<PlannedCopy>& copies, DiscFolders& folders, int64_t& largestFile) {
    // Counts as shown only a 130 x 155 RGB JPEG whose rows are read; largestFile grows to the
    // largest thumbnail file read, for the memory note.
    const std::string& file = menu.file;
    int line = checked.valueLine[static_cast<int>(MenuField::kImage)];
    const std::string fallback = ": the menu shows the default thumbnail";
    const std::string& path = checked.item.image;
    if (line == 0 || path.empty()) {
        // With neither an <image> line nor a start line nothing is reported.
        if (line > 0 || checked.startLine > 0)
            report.add(file, line > 0 ? line : checked.startLine, Severity::kWarning,
                       label + (line > 0 ? "'s image path is empty" : " has no <image>") + fallback);
        return false;
    }
    if (valueLength(menu, line) >= kPathField) {
        report.add(file, line, Severity::kWarning,
                   "the image path is " + std::to_string(valueLength(menu, line)) +
                       " characters long; its field holds 99, so the menu opens " + quoted(path) +
                       (deviceFileOpens(path) ? "" : " and shows the default thumbnail"));
        return false;
    }
    Located where = locate(path, copies, folders);
    if (!where.found) {
        // A damaged card image is an error; any other absence only costs the thumbnail.
        report.add(file, line, where.unreadable ? Severity::kError : Severity::kWarning,
                   "the thumbnail " + quoted(path) + " " + where.problem + fallback);
        return false;
    }
    checkDiscCase(report, file, line, "the thumbnail", path);
    std::string picture = "the thumbnail " + namedFile(path, where);

    // Read as the menu reads it: not at all past its size limit.
    DeviceRead read = readDeviceFile(where.readFrom, kLargestThumbnailFile);
    if (read.tooLarge) {
        // read.size is -1 when neither the device nor the host gives a size.
        std::string size = read.size >= 0 ? withCommas(static_cast<size_t>(read.size)) + " bytes" : "over 2 GiB";
        report.add(file, line, Severity::kWarning,
                   picture + " is " + size + "; the menu reads no thumbnail file over 4 MiB (" +
                       withCommas(kLargestThumbnailFile) + " bytes)" + fallback);
        return false;
    }
    // A short read is reported, yet decoding goes on with the bytes read, and later findings that
    // the short read explains are held back.
    if (read.failed) {
        report.add(file, line, Severity::kError,
                   "reading " + picture + " fails after " + std::to_string(read.bytes.size()) + " of its " +
                       std::to_string(read.size) + " bytes: the menu decodes only what was read");
    }
    // Only files read within the limit count towards largestFile.
    if (read.size > largestFile) largestFile = read.size;
    const std::vector<unsigned char>& bytes = read.bytes;

    // The log's size before opening marks where the decoder's own messages start.
    size_t logStart = hostStandardLog().size();
    jpegOpenBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    JpegInfo info{};
    jpegQueryInfo(&info);
    JpegDetails details{};
    jpegQueryDetails(&details);
    bool shown = false;
    // Width 0 means the decoder found no picture; the first four bytes tell a PNG apart, for the
    // message only.
    if (info.width == 0) {
        bool png = bytes.size() >= 4 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
        if (!read.failed)
            report.add(file, line, Severity::kWarning,
                       picture + " is " + (png ? "a PNG picture, not a JPEG" : "not a JPEG picture") +
                           " (the decoder says: " + decoderSays(logStart) + ")" + fallback);
    } else if (info.width != kThumbnailWidth || info.height != kThumbnailHeight) {
        report.add(file, line, Severity::kWarning,
                   picture + " is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                       "; a thumbnail must be exactly 130 x 155" + fallback);
    } else if (info.bytesPerPixel == 1) {
        report.add(file, line, Severity::kWarning,
                   picture + " is a greyscale JPEG; a thumbnail must be in colour (RGB)" + fallback);
    } else if (info.bytesPerPixel != 3) {
        report.add(file, line, Severity::kWarning,
                   picture + " is a CMYK JPEG (" + std::to_string(info.bytesPerPixel) +
                       " colour components); a thumbnail must be RGB" + fallback);
    } else {
        // One buffer for the whole picture at 3 bytes a pixel: 130 x 155 x 3 = 60,450 bytes.
        std::vector<unsigned char> rows(static_cast<size_t>(info.width) * info.height * 3);
        size_t readStart = hostStandardLog().size();
        jpegReadRows(rows.data());
        // rowsRead is known only after the rows are read, so the details are asked again.
        jpegQueryDetails(&details);
        // shown is set once the rows are read even when some are missing, since the menu still
        // shows the picture with its remainder black.
        shown = true;
        if (details.rowsRead < info.height) {
            if (!read.failed)
                report.add(file, line, Severity::kWarning,
                           picture + " is cut short: only " + std::to_string(details.rowsRead) + " of its " +
                               std::to_string(info.height) + " rows decode, and the rest shows black");
        } else if (hostStandardLog().size() > readStart) {
            report.add(file, line, Severity::kWarning, picture + ": the decoder says: " + decoderSays(readStart));
        }
    }
    // Checked for any picture with a width, whether it is shown or not.
    if (details.progressive && info.width > 0)
        report.add(file, line, Severity::kWarning,
                   picture +
                       " is a progressive JPEG: it is held whole while it decodes, and a copy cut short "
                       "shows nothing; save thumbnails as baseline JPEGs");
    // No handle is passed to the decoder, so it holds one picture at a time; it is closed here
    // before the next item opens its own.
    jpegCloseDecoder();
    return shown;
}

// Bytes the built-in pictures take once decoded, as start-up keeps them for the whole run.
size_t builtInPictureBytes() {
    // Every built-in picture start-up decodes, default thumbnail included.
    const ResourceBlock* pictures[] = {&picSplash,           &picMainBackground,    &picLegendLeftEs,
                                       &picLegendLeftEn,     &picLegendRightEs,     &picLegendRightEn,
                                       &picAboutBackground,  &picLoadingBackground, &picLoadingCaptionEs,
                                       &picLoadingCaptionEn, &picAboutHeaderEs,     &picAboutHeaderEn,
                                       &picDefaultThumb};
    size_t total = 0;
    for (const ResourceBlock* block : pictures) {
        jpegOpenBuffer(block->bytes, block->size());
        JpegInfo info{};
        jpegQueryInfo(&info);
        jpegCloseDecoder();
        // A picture the decoder cannot read has width 0 and adds nothing.
        total += static_cast<size_t>(info.width) * info.height * info.bytesPerPixel;
    }
    return total;
}

}  // namespace

std::string trimmedLine(const MenuCheck& menu, int line) {
    // Lines are numbered from 1; a number out of range gives "".
    if (line <= 0 || static_cast<size_t>(line) > menu.scanned.lines.size()) return "";
    char text[kTextLineSize];
    // Copied into a buffer of kTextLineSize, so longer text is cut to fit before trimLine runs.
    std::snprintf(text, sizeof text, "%s", menu.scanned.lineText(static_cast<size_t>(line) - 1));
    trimLine(text);
    return text;
}

// For a line the scanner cut (cutLength of 0 or more) the length before the cut, counted from the
// first non-blank character; otherwise the trimmed line's length.
size_t valueLength(const MenuCheck& menu, int line) {
    if (line <= 0 || static_cast<size_t>(line) > menu.scanned.lines.size()) return 0;
    const ScannedLine& scanned = menu.scanned.lines[static_cast<size_t>(line) - 1];
    if (scanned.cutLength < 0) return trimmedLine(menu, line).size();
    size_t lead = menu.scanned.line(static_cast<size_t>(line) - 1).find_first_not_of(" \t");
    return static_cast<size_t>(scanned.cutLength) - (lead == std::string::npos ? 0 : lead);
}

// Each item is checked as checkMenuFile meets it; its findings gather apart and are appended after
// the file's own. Returns false, with no memory note, when checkMenuFile finds no menu file.
bool checkMenu(CheckReport& report, MenuCheck& menu, const std::vector<PlannedCopy>& copies, const CheckSetup& setup,
               const EachCheckedItem& eachItem) {
    int64_t largestFile = 0;
    size_t shown = 0;
    // One cache for the menu, so each disc folder is listed at most once across all items.
    DiscFolders folders;
    // The items' findings come after those of the file's lines, as a reader goes through them.
    CheckReport items;
    bool found = checkMenuFile(report, menu, [&](const CheckedItem& checked, int number) {
        std::string label = "item " + std::to_string(number);
        checkItemTexts(items, menu, checked, number);
        checkProgram(items, menu, checked, label, copies, folders, setup);
        if (checkThumbnail(items, menu, checked, label, copies, folders, largestFile)) ++shown;
        if (eachItem) eachItem(checked, number);
    });
    if (!found) return false;
    report.findings.insert(report.findings.end(), std::make_move_iterator(items.findings.begin()),
                           std::make_move_iterator(items.findings.end()));
    // The moved-from strings are left in an unspecified state, so the vector is emptied.
    items.findings = {};

    // What the menu keeps is the console's main memory; this PC has room for any menu.
    size_t count = menu.itemCount;
    size_t pictures = builtInPictureBytes();
    // Each item takes one MenuItem and two int32 values: 10 items take 10 MenuItems plus 80 bytes.
    size_t itemBytes = count * sizeof(MenuItem) + 2 * count * sizeof(int32_t);
    // Each shown thumbnail is kept decoded at 130 x 155 x 3 = 60,450 bytes.
    size_t thumbnails = shown * kThumbnailWidth * kThumbnailHeight * 3;
    size_t total = pictures + itemBytes + thumbnails;
    // The largest file read is counted once on top, as only one thumbnail file is read at a time.
    size_t largest = static_cast<size_t>(largestFile);
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(total) / (1024.0 * 1024.0));
    std::string message = "the menu holds " + withCommas(total) + " bytes (" + mib +
                          " MiB) while it runs: " + withCommas(pictures) + " for its built-in pictures, " +
                          withCommas(itemBytes) + " for " + std::to_string(count) + (count == 1 ? " item" : " items") +
                          " and " + withCommas(thumbnails) + " for " + std::to_string(shown) +
                          (shown == 1 ? " thumbnail" : " thumbnails") + ", and up to " + withCommas(largest) +
                          " more while it reads a thumbnail file";
    report.add(menu.file, 0, Severity::kNote, message);
    // Example: 30 MiB held plus a 3 MiB thumbnail file make 33 MiB, over 32 MiB, so the warning is
    // given.
    if (static_cast<double>(total + largest) > kConsoleMemoryBytes) {
        std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(total + largest) / (1024.0 * 1024.0));
        report.add(menu.file, 0, Severity::kWarning,
                   std::string("on the console this menu would need ") + mib +
                       " MiB, more than its 32 MiB of main memory, and start-up would stop there with "
                       "\"fallo reservando memoria\"; this PC has the room and runs it");
    }
    return true;
}
