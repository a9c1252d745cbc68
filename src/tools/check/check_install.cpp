// The installation list, read by the installation's own reader: every line it refuses,
// every copy that would fail (which skips the rest of the list), and the files the
// copies put on the card, which the menu's card paths may name.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/install.h"
#include "platform/pc/log/log_host.h"
#include "tools/check/check.h"

// Card file names hold at most this many characters.
static constexpr size_t kCardNameLength = 31;
// The only folder the installation makes.
static const char kInstallFolder[] = "GANTROVA";

const PlannedCopy* findPlannedCopy(const std::vector<PlannedCopy>& copies, const std::string& path,
                                   bool exactCase) {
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
static std::string refusalReason(const std::string& logged) {
    if (logged.rfind("Ruta demasiado larga", 0) == 0)
        return "a path is longer than 99 characters: the installation passes over this line";
    return "no destination: a line holds the source path, spaces or tabs, then the card path; "
           "the installation passes over this line";
}

// What is wrong with a destination, or "" when the copy can be written.
static std::string destinationProblem(const std::string& destination, bool folderWillExist) {
    std::vector<std::string> parts;
    if (!isCardPath(destination))
        return "destination " + quoted(destination) +
               " is not on the memory card (mc0:): the installation writes only to the card";
    if (!splitDeviceComponents(destination, parts) || parts.empty())
        return "destination " + quoted(destination) + " leaves the card";
    if (parts.size() == 1 || folderWillExist) return "";
    std::string folder = "mc0:";
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder += "/" + parts[i];
    if (parts.size() == 2 && parts[0] == kInstallFolder) return "";
    if (cardFolderExists(folder)) return "";
    std::string hint;
    std::string other = cardCaseMatch(folder);
    if (!other.empty())
        hint = " (the card has " + other + ": names on a card keep their letter case)";
    else if (parts.size() == 2 && strcasecmp(parts[0].c_str(), kInstallFolder) == 0)
        hint = " (the installation makes mc0:GANTROVA, and names on a card keep their letter case)";
    return "the card has no folder " + folder + hint +
           ": the installation makes only mc0:GANTROVA, so this copy fails";
}

void checkInstallList(CheckReport& report, std::vector<PlannedCopy>& copies) {
    copies.clear();
    if (!installListExists()) return;
    std::string file = hostPathForMessage(kInstallListPath);
    ScannedFile scanned;
    if (scanTextFile(kInstallListPath, scanned)) checkLineEnds(report, file, scanned);

    // The installation cannot make its save folder when the folder is there without its icon file.
    if (cardFolderExists("mc0:GANTROVA") && !deviceFileOpens("mc0:GANTROVA/icon.sys"))
        report.add(file, 0, Severity::kError,
                   "the card has the folder mc0:GANTROVA without its icon.sys: the installation "
                   "cannot make its save folder and copies nothing");

    int count = installCountEntries();
    if (count < 0) return;
    std::vector<InstallEntry> entries(static_cast<size_t>(count) + 1);
    std::string logBefore = hostStandardLog();
    installReadEntries(entries.data(), count);
    std::string logged = hostStandardLog().substr(logBefore.size());

    // The list ends at its first line shorter than 3 characters; lines after it are never read.
    for (size_t i = static_cast<size_t>(count) + 1; i < scanned.lines.size(); ++i) {
        if (scanned.lines[i].text.find_first_not_of(" \t\r") == std::string::npos) continue;
        report.add(file, static_cast<int>(i) + 1, Severity::kWarning,
                   "the list ends at the short line " + std::to_string(count + 1) +
                       ": this line and those after it are never read");
        break;
    }

    size_t logAt = 0;
    bool skipping = false;  // a copy failed: the installation skips the rest of the list
    for (int i = 0; i < count; ++i) {
        const InstallEntry& entry = entries[static_cast<size_t>(i)];
        int line = i + 1;
        if (entry.source[0] == '\0') {
            size_t end = logged.find('\n', logAt);
            std::string reason = logged.substr(logAt, end == std::string::npos ? std::string::npos : end - logAt);
            logAt = end == std::string::npos ? logged.size() : end + 1;
            report.add(file, line, Severity::kError, refusalReason(reason));
            continue;
        }
        if (skipping) continue;
        std::string failure;
        if (!deviceFileOpens(entry.source)) {
            failure = "source " + quoted(entry.source) + " does not open";
            if (isCardPath(entry.source)) {
                std::string other = cardCaseMatch(entry.source);
                if (!other.empty()) failure += " (the card has " + other + ": names on a card keep their letter case)";
            }
        } else {
            failure = destinationProblem(entry.destination, false);
        }
        if (!failure.empty()) {
            int rest = count - i - 1;
            report.add(file, line, Severity::kError,
                       failure + (rest > 0 ? "; the installation then skips the rest of the list (" +
                                                 std::to_string(rest) + (rest == 1 ? " line)" : " lines)")
                                           : std::string()));
            skipping = true;
            continue;
        }
        std::vector<std::string> parts;
        if (splitDeviceComponents(entry.destination, parts) && parts.back().size() > kCardNameLength)
            report.add(file, line, Severity::kWarning,
                       "the name " + quoted(parts.back()) + " is " + std::to_string(parts.back().size()) +
                           " characters long; names on a memory card hold at most 31");
        copies.push_back({entry.source, entry.destination});
    }
}
