// The installation list, read by the installation's own reader: every line it refuses,
// every copy that would fail (which skips the rest of the list), and the files the
// copies put on the card, which the menu's card paths may name.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/install.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "tools/check/check.h"

// Card file names hold at most this many characters.
static constexpr size_t kCardNameLength = 31;
// The only folder the installation makes.
static const char kInstallFolder[] = "GANTROVA";

// Compares component lists, so "mc0:A/B" and "mc0:/A//B" match; returns the first copy in list
// order whose destination has as many components, each equal exactly or case-blind. Null when the
// path does not split.
const PlannedCopy* findPlannedCopy(const std::vector<PlannedCopy>& copies, const std::string& path, bool exactCase) {
    std::vector<std::string> wanted, parts;
    if (!splitDeviceComponents(path, wanted)) return nullptr;
    for (const PlannedCopy& copy : copies) {
        if (!splitDeviceComponents(copy.destination, parts) || parts.size() != wanted.size()) continue;
        bool same = true;
        for (size_t i = 0; i < parts.size() && same; ++i)
            same = exactCase ? parts[i] == wanted[i] : strcasecmp(parts[i].c_str(), wanted[i].c_str()) == 0;
        if (same) return &copy;
    }
    return nullptr;
}

// Why the reader refused a line, from the line it logged for it (in list order).
static std::string refusalReason(const std::string& logged, const std::string& source) {
    // Only a logged line starting with the reader's too-long message is told apart; any other
    // refusal is taken as a line with no destination.
    std::string reason = logged.rfind("Ruta demasiado larga", 0) == 0
                             ? "a path is longer than 99 characters"
                             : "no destination: a line holds the source path, spaces or tabs, then the card path";
    // source is the raw line with its leading blanks removed by the caller.
    if (source.rfind('#', 0) == 0) reason += " (a line starting with # is no comment to the installation)";
    return reason + "; the installation passes over this line";
}

// Why a source does not open.
static std::string sourceProblem(const std::string& source) {
    // The causes are tried in order and the first that applies is given: a # line, an unknown
    // device, no disc, something not a regular file, a damaged card image, a name differing only
    // in case, and otherwise a plain absence.
    std::string problem = "the source " + quoted(source) + " does not open";
    if (source.rfind('#', 0) == 0)
        return problem + ": a line starting with # is no comment to the installation, which reads " + quoted(source) +
               " as the file to copy";
    if (!isDiscPath(source) && !isCardPath(source))
        return problem + ": it names neither the disc (cdrom0:) nor the card (mc0:)";
    // With no disc given there is nothing further to say about a disc source.
    if (isDiscPath(source) && hostOptions().discPath.empty()) return problem;
    std::string what = notAFile(source);
    if (!what.empty()) return problem + ": " + hostPathForMessage(source) + " is " + what;
    if (cardFileUnreadable(source))
        return problem + ": it cannot be read from the card image " + hostOptions().cardPath +
               ", which is damaged there (gantrova card check names the damage)";
    if (std::string other = cardCaseMatch(source); !other.empty())
        return problem + ": the card has " + other + ", and names on a card keep their letter case";
    return problem + ": " + hostPathForMessage(source) + " is not there";
}

// Reads a source through as the installation does; the offset where the device fails, or -1.
static int64_t sourceReadFailure(const std::string& source) {
    int fd = fioOpen(source.c_str(), kFioReadOnly);
    // -1 here too, so a source that does not open reports no read failure; the caller reaches this
    // only after the source has opened.
    if (fd <= 0) return -1;
    int size = fioLseek(fd, 0, kFioSeekEnd);
    fioLseek(fd, 0, kFioSeekSet);
    // Reads in 64 KiB chunks up to the size the seek gave; a read returning 0 or less before the
    // end gives the offset reached. Example: size 100000, a first read of 65536 and then 0 give
    // 65536. A size of 0 or below reads nothing and reports no failure.
    std::vector<char> chunk(1 << 16);
    int64_t at = 0, failedAt = -1;
    while (size > 0 && at < size) {
        int want = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), size - at));
        int got = fioRead(fd, chunk.data(), want);
        if (got <= 0) {
            failedAt = at;
            break;
        }
        at += got;
    }
    fioClose(fd);
    return failedAt;
}

// What is wrong with a destination, or "" when the copy can be written.
static std::string destinationProblem(const std::string& destination) {
    std::vector<std::string> parts;
    if (!isCardPath(destination))
        return "the destination " + quoted(destination) +
               " is not on the memory card (mc0:): the installation writes only to the card";
    // Splitting fails when ".." climbs out of the card; no components names the card root, which
    // is no file.
    if (!splitDeviceComponents(destination, parts) || parts.empty())
        return "the destination " + quoted(destination) + " leaves the card";
    // A file at the card root, or directly inside mc0:GANTROVA, which the installation makes,
    // needs no folder check.
    if (parts.size() == 1) return "";
    if (parts.size() == 2 && parts[0] == kInstallFolder) return "";
    std::string folder = "mc0:";
    // The destination's parent folder: "mc0:A/B/c" gives "mc0:/A/B".
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder += "/" + parts[i];
    if (cardFolderExists(folder)) return "";
    std::string hint;
    std::string other = cardCaseMatch(folder);
    // A folder of other case on the card is named first; the GANTROVA hint is given only when
    // there is none and the first component is the install folder spelt in other case.
    if (!other.empty())
        hint = " (the card has " + other + ": names on a card keep their letter case)";
    else if (strcasecmp(parts[0].c_str(), kInstallFolder) == 0 && parts.size() == 2)
        hint = " (the installation makes mc0:GANTROVA, and names on a card keep their letter case)";
    return "the folder " + folder + " does not exist on the card (" + hostPathForMessage(folder) +
           ") and the installation makes no folder but mc0:GANTROVA, so the copy to " + quoted(destination) + " fails" +
           hint;
}

// Fills copies with each entry that passes, in list order, each carrying the line where the
// installation had already stopped, or 0. Card paths later use that to tell which copies really
// happen.
void checkInstallList(CheckReport& report, std::vector<PlannedCopy>& copies) {
    copies.clear();
    if (!installListExists()) return;
    std::string file = hostPathForMessage(kInstallListPath);
    ScannedFile scanned;
    // When the list cannot be scanned, scanned stays empty, and the steps below find no line text.
    if (scanTextFile(kInstallListPath, scanned)) checkLineEnds(report, file, scanned);

    // The installation cannot make its save folder when the folder is there without its icon
    // file and holds something (an empty one it makes afresh).
    std::vector<std::string> held;
    // A folder that cannot be listed counts as holding something.
    if (cardFolderExists("mc0:GANTROVA") && !deviceFileOpens("mc0:GANTROVA/icon.sys") &&
        (!cardFolderEntries("mc0:GANTROVA", held) || !held.empty()))
        report.add(file, 0, Severity::kError,
                   "the card has the folder mc0:GANTROVA (" + hostPathForMessage("mc0:GANTROVA") +
                       ") with files but without its icon.sys: the installation cannot make its save folder "
                       "and copies nothing");

    int count = installCountEntries();
    if (count < 0) return;
    std::vector<InstallEntry> entries(static_cast<size_t>(count) + 1);
    // The reader's refusals are taken from what it appends to the standard log during the read:
    // one logged line for each entry it leaves with an empty source, in list order.
    std::string logBefore = hostStandardLog();
    installReadEntries(entries.data(), count);
    std::string logged = hostStandardLog().substr(logBefore.size());

    // The list ends at its first line shorter than 3 characters; lines after it are never read.
    for (size_t i = static_cast<size_t>(count) + 1; i < scanned.lines.size(); ++i) {
        if (scanned.line(i).find_first_not_of(" \t\r") == std::string_view::npos) continue;
        report.add(file, static_cast<int>(i) + 1, Severity::kWarning,
                   "the list ends at the short line " + std::to_string(count + 1) +
                       ": this line and those after it are never read");
        break;
    }

    // Every line is checked; the installation itself stops at the first copy that fails, which
    // is said once, on that line.
    size_t logAt = 0;
    int stopLine = 0;
    for (int i = 0; i < count; ++i) {
        const InstallEntry& entry = entries[static_cast<size_t>(i)];
        int line = i + 1;
        // An empty source marks a refused line; the next logged line, from logAt on, is its
        // reason.
        if (entry.source[0] == '\0') {
            size_t end = logged.find('\n', logAt);
            std::string reason = logged.substr(logAt, end == std::string::npos ? std::string::npos : end - logAt);
            logAt = end == std::string::npos ? logged.size() : end + 1;
            std::string text = static_cast<size_t>(i) < scanned.lines.size()
                                   ? std::string(scanned.line(static_cast<size_t>(i)))
                                   : "";
            // For a line of blanks only, find_first_not_of gives npos and min makes the erase take
            // the whole line.
            text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
            report.add(file, line, Severity::kError, refusalReason(reason, text));
            continue;
        }
        std::string failure, failedPath;
        // A source that does not open is the failure given; the destination is checked only for
        // sources that open.
        if (!deviceFileOpens(entry.source)) {
            failure = sourceProblem(entry.source);
            failedPath = entry.source;
        } else {
            failure = destinationProblem(entry.destination);
            failedPath = entry.destination;
        }
        if (!failure.empty()) {
            // rest counts the lines after this one; the note on stopping goes only on the first
            // failing copy, and only when lines follow it.
            int rest = count - line;
            if (stopLine == 0 && rest > 0)
                failure += "; the installation stops at the first copy that fails: it shows \"Error: " + failedPath +
                           "\", skips the rest of the list (" + std::to_string(rest) +
                           (rest == 1 ? " line" : " lines") + ") and copies only the menu file";
            if (stopLine == 0) stopLine = line;
            report.add(file, line, Severity::kError, failure);
            continue;
        }
        // A source that opens may still fail partway; the installation ends there as well, so this
        // too sets stopLine.
        if (int64_t failedAt = sourceReadFailure(entry.source); failedAt >= 0) {
            report.add(file, line, Severity::kError,
                       "reading the source " + quoted(entry.source) + " (" + hostPathForMessage(entry.source) +
                           ") fails at byte " + std::to_string(failedAt) +
                           ": the installation ends there, without copying the menu file");
            if (stopLine == 0) stopLine = line;
            continue;
        }
        std::string actual = discCaseDifference(entry.source);
        if (!actual.empty())
            report.add(file, line, Severity::kWarning,
                       "the source " + quoted(entry.source) + " matches " + actual +
                           " only because a disc ignores letter case; under this name a copy on a card would "
                           "not be found");
        // strcspn gives the index of the first space or tab, or the string's length; a byte other
        // than NUL there means the destination holds one.
        if (entry.destination[std::strcspn(entry.destination, " \t")] != '\0')
            report.add(file, line, Severity::kWarning,
                       "the destination " + quoted(entry.destination) +
                           " holds a space or a tab: the installation takes the whole rest of the line as the "
                           "destination, spaces and all");
        std::vector<std::string> parts;
        // Only the last component is measured against the card's name length.
        if (splitDeviceComponents(entry.destination, parts) && parts.back().size() > kCardNameLength)
            report.add(file, line, Severity::kWarning,
                       "the name " + quoted(parts.back()) + " is " + std::to_string(parts.back().size()) +
                           " characters long; names on a memory card hold at most 31");
        // A copy after a failure is still recorded, with that failure's line, so a card path
        // naming it can say the installation never gets there.
        copies.push_back({entry.source, entry.destination, line, stopLine});
    }
}
