// What each item names: its program (can this PC load it?) and its thumbnail (does the
// menu's own decoder give a 130 x 155 colour picture?), and the memory the menu holds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/file/fileio_host.h"
#include "host/host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "resources/resources.h"
#include "tools/check/check_items.h"
#include "ui/jpeg.h"

namespace {

constexpr size_t kPathField = 100;  // path and image fields, with their NUL
// The console's main memory, which the menu, its pictures and its items share.
constexpr double kConsoleMemoryBytes = 32.0 * 1024 * 1024;

// Where the menu finds the file a path names, the installation's copies counted.
struct Located {
    bool found = false;
    std::string readFrom;    // the device path read: the path itself, or the copy's source
    bool installed = false;  // put on the card by the installation
    std::string problem;     // why it is not found
    bool caseOnly = false;   // a file is there under other letter case
};

Located locate(const std::string& path, const std::vector<PlannedCopy>& copies) {
    Located where;
    if (isCardPath(path)) {
        if (const PlannedCopy* copy = findPlannedCopy(copies, path, true)) {
            where.found = true;
            where.readFrom = copy->source;
            where.installed = true;
        } else if (const PlannedCopy* other = findPlannedCopy(copies, path, false)) {
            where.problem = "differs only in letter case from the installation's copy " + other->destination +
                            ", and names on a card keep their case";
            where.caseOnly = true;
        } else if (deviceFileOpens(path)) {
            where.found = true;
            where.readFrom = path;
        } else if (std::string other = cardCaseMatch(path); !other.empty()) {
            where.problem = "is not on the card, which has " + other +
                            ": names on a card keep their letter case (only a disc ignores it)";
            where.caseOnly = true;
        } else {
            where.problem = "is not on the card (" + hostPathForMessage(path) + ")" +
                            (copies.empty() ? "" : " and the installation list does not copy it there");
        }
    } else if (isDiscPath(path)) {
        if (hostOptions().discPath.empty()) {
            where.problem = "is on the disc, and no disc is given (--disc)";
        } else if (deviceFileOpens(path)) {
            where.found = true;
            where.readFrom = path;
        } else {
            where.problem = "is not on the disc (" + hostPathForMessage(path) + ")";
        }
    } else {
        where.problem = "names neither the disc (cdrom0:) nor the memory card (mc0:)";
    }
    return where;
}

// Warns about a disc path that only matches without regard to letter case.
void checkDiscCase(CheckReport& report, const std::string& file, int line, const std::string& what,
                   const std::string& path) {
    std::string actual = discCaseDifference(path);
    if (!actual.empty())
        report.add(file, line, Severity::kWarning,
                   what + " " + quoted(path) + " matches " + actual +
                       " only because a disc ignores letter case; under this name a copy on a card would "
                       "not be found");
}

// Whether the file is a console program, which this PC runs only through --emulator.
bool needsEmulator(const char* hostPath) {
    return hostProgramKindWith(hostPath, true) == HostProgramKind::kConsole;
}

void checkProgram(CheckReport& report, const MenuCheck& menu, const CheckedItem& checked, const std::string& label,
                  const std::vector<PlannedCopy>& copies) {
    const std::string& file = menu.file;
    int line = checked.valueLine[static_cast<int>(MenuField::kPath)];
    std::string path(checked.item.path, strnlen(checked.item.path, sizeof checked.item.path));
    if (line == 0) {
        if (checked.startLine > 0)
            report.add(file, checked.startLine, Severity::kError, label + " has no <path>: launching it fails");
        return;
    }
    if (path.empty()) {
        report.add(file, line, Severity::kError, "the path is empty: launching this item fails");
        return;
    }
    if (valueLength(menu, line) >= kPathField) {
        report.add(file, line, Severity::kError,
                   "the path is " + std::to_string(valueLength(menu, line)) +
                       " characters long; its field holds 99, so the menu starts " + quoted(path));
        return;
    }
    Located where = locate(path, copies);
    if (!where.found) {
        report.add(file, line, Severity::kError, "the program " + quoted(path) + " " + where.problem +
                                                     ": launching this item fails");
        return;
    }
    checkDiscCase(report, file, line, "the program", path);
    char hostPath[4096];
    if (!fioHostPath(where.readFrom.c_str(), hostPath, sizeof hostPath)) return;
    std::string shownPath = hostPathForMessage(where.readFrom);
    std::string use = " (the program of " + label + ", menu line " + std::to_string(line) + ")";
    HostProgramKind kind = hostProgramKind(hostPath);
    if (kind == HostProgramKind::kUnloadable && needsEmulator(hostPath)) {
        report.add(shownPath, 0, Severity::kWarning,
                   "a console (MIPS) program: this PC runs it only through an emulator given with "
                   "--emulator CMD" + use);
    } else if (kind == HostProgramKind::kUnloadable) {
        report.add(shownPath, 0, Severity::kError,
                   "this PC cannot load it: " + hostWhyUnloadable(hostPath) + use);
    }
}

// The decoder's messages since `from` in the standard log, one a line, joined.
std::string decoderSays(size_t from) {
    std::string text = hostStandardLog().substr(from);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ';';
    return text;
}

// Decodes a thumbnail as start-up does; true when the menu shows it (its flag would be 1).
bool checkThumbnail(CheckReport& report, const MenuCheck& menu, const CheckedItem& checked,
                    const std::string& label, const std::vector<PlannedCopy>& copies, size_t& largestFile) {
    const std::string& file = menu.file;
    int line = checked.valueLine[static_cast<int>(MenuField::kImage)];
    std::string path(checked.item.image, strnlen(checked.item.image, sizeof checked.item.image));
    if (line == 0 || path.empty()) {
        if (line > 0 || checked.startLine > 0)
            report.add(file, line > 0 ? line : checked.startLine, Severity::kWarning,
                       label + (line > 0 ? "'s image path is empty" : " has no <image>") +
                           ": the menu shows the default thumbnail");
        return false;
    }
    if (valueLength(menu, line) >= kPathField) {
        report.add(file, line, Severity::kError,
                   "the image path is " + std::to_string(valueLength(menu, line)) +
                       " characters long; its field holds 99, so the menu opens " + quoted(path));
        return false;
    }
    Located where = locate(path, copies);
    if (!where.found) {
        report.add(file, line, where.caseOnly ? Severity::kError : Severity::kWarning,
                   "the thumbnail " + quoted(path) + " " + where.problem + ": the menu shows the default thumbnail");
        return false;
    }
    checkDiscCase(report, file, line, "the thumbnail", path);
    std::vector<unsigned char> bytes;
    if (!readDeviceFile(where.readFrom, bytes)) return false;
    if (bytes.size() > largestFile) largestFile = bytes.size();
    std::string picture = hostPathForMessage(where.readFrom);
    std::string use = " (the thumbnail of " + label + ", menu line " + std::to_string(line) + ")";
    std::string fallback = ": the menu shows the default thumbnail" + use;

    size_t logStart = hostStandardLog().size();
    jpegOpenBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    JpegInfo info{};
    jpegQueryInfo(&info);
    JpegDetails details{};
    jpegQueryDetails(&details);
    bool shown = false;
    if (info.width == 0) {
        bool png = bytes.size() >= 4 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
        report.add(picture, 0, Severity::kError,
                   std::string(png ? "a PNG picture, not a JPEG" : "not a JPEG picture") + " (the decoder says: " +
                       decoderSays(logStart) + ")" + fallback);
    } else if (info.width != kThumbnailWidth || info.height != kThumbnailHeight) {
        report.add(picture, 0, Severity::kError,
                   "the picture is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                       "; a thumbnail must be exactly 130 x 155" + fallback);
    } else if (info.bytesPerPixel == 1) {
        report.add(picture, 0, Severity::kError, "a greyscale JPEG; a thumbnail must be in colour (RGB)" + fallback);
    } else if (info.bytesPerPixel != 3) {
        report.add(picture, 0, Severity::kError,
                   "a CMYK JPEG (" + std::to_string(info.bytesPerPixel) +
                       " colour components); a thumbnail must be RGB" + fallback);
    } else {
        std::vector<unsigned char> rows(static_cast<size_t>(info.width) * info.height * 3);
        size_t readStart = hostStandardLog().size();
        jpegReadRows(rows.data());
        jpegQueryDetails(&details);
        shown = true;
        if (details.rowsRead < info.height) {
            report.add(picture, 0, Severity::kError,
                       "the picture is cut short: only " + std::to_string(details.rowsRead) + " of its " +
                           std::to_string(info.height) + " rows decode, and the rest shows black" + use);
        } else if (hostStandardLog().size() > readStart) {
            report.add(picture, 0, Severity::kWarning, "the decoder says: " + decoderSays(readStart) + use);
        }
    }
    if (details.progressive && info.width > 0)
        report.add(picture, 0, Severity::kWarning,
                   "a progressive JPEG: it is held whole while it decodes, and a copy cut short shows nothing; "
                   "save thumbnails as baseline JPEGs" + use);
    jpegCloseDecoder();
    return shown;
}

// Bytes the built-in pictures take once decoded, as start-up keeps them for the whole run.
size_t builtInPictureBytes() {
    const ResourceBlock* pictures[] = {&picSplash, &picMainBackground, &picLegendLeftEs, &picLegendLeftEn,
                                       &picLegendRightEs, &picLegendRightEn, &picAboutBackground,
                                       &picLoadingBackground, &picLoadingCaptionEs, &picLoadingCaptionEn,
                                       &picAboutHeaderEs, &picAboutHeaderEn, &picDefaultThumb};
    size_t total = 0;
    for (const ResourceBlock* block : pictures) {
        jpegOpenBuffer(block->bytes, block->size());
        JpegInfo info{};
        jpegQueryInfo(&info);
        jpegCloseDecoder();
        total += static_cast<size_t>(info.width) * info.height * info.bytesPerPixel;
    }
    return total;
}

std::string withCommas(size_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string trimmedLine(const MenuCheck& menu, int line) {
    if (line <= 0 || static_cast<size_t>(line) > menu.scanned.lines.size()) return "";
    char text[kTextLineSize];
    std::string raw = menu.scanned.lines[static_cast<size_t>(line) - 1].text;
    std::snprintf(text, sizeof text, "%s", raw.c_str());
    trimLine(text);
    return text;
}

size_t valueLength(const MenuCheck& menu, int line) {
    if (line <= 0 || static_cast<size_t>(line) > menu.scanned.lines.size()) return 0;
    const ScannedLine& scanned = menu.scanned.lines[static_cast<size_t>(line) - 1];
    if (scanned.cutLength < 0) return trimmedLine(menu, line).size();
    size_t lead = scanned.text.find_first_not_of(" \t");
    return static_cast<size_t>(scanned.cutLength) - (lead == std::string::npos ? 0 : lead);
}

void checkMenuItems(CheckReport& report, const MenuCheck& menu, const std::vector<PlannedCopy>& copies) {
    size_t largestFile = 0, shown = 0;
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const CheckedItem& checked = menu.items[i];
        std::string label = "item " + std::to_string(i + 1);
        checkItemTexts(report, menu, checked, static_cast<int>(i + 1));
        checkProgram(report, menu, checked, label, copies);
        if (checkThumbnail(report, menu, checked, label, copies, largestFile)) ++shown;
    }
    size_t count = menu.items.size();
    size_t pictures = builtInPictureBytes();
    size_t items = count * sizeof(MenuItem) + 2 * count * sizeof(int32_t);
    size_t thumbnails = shown * kThumbnailWidth * kThumbnailHeight * 3;
    size_t total = pictures + items + thumbnails;
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(total) / (1024.0 * 1024.0));
    std::string message = "the menu holds " + withCommas(total) + " bytes (" + mib + " MiB) while it runs: " +
                          withCommas(pictures) + " for its built-in pictures, " + withCommas(items) + " for " +
                          std::to_string(count) + (count == 1 ? " item" : " items") + " and " +
                          withCommas(thumbnails) + " for " + std::to_string(shown) +
                          (shown == 1 ? " thumbnail" : " thumbnails") + ", and up to " + withCommas(largestFile) +
                          " more while it reads a thumbnail file";
    report.add(menu.file, 0, Severity::kNote, message);
    if (static_cast<double>(total + largestFile) > kConsoleMemoryBytes)
        report.add(menu.file, 0, Severity::kError,
                   "that is more than the console's 32 MiB of main memory: start-up stops with "
                   "\"fallo reservando memoria\"");
}
