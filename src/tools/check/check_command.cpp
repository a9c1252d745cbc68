// The check subcommand: its command line, the order of the checks (the installation,
// then the menu file and its items, as start-up reads them), and the report.
#include "tools/check/check_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "cli/settings_file.h"
#include "menu/menu_file.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "tools/check/check.h"
#include "tools/shared/tool_command_line.h"

static const char kCheckDescription[] =
    "Reads the menu file, the installation list and every file they name the way the menu\n"
    "reads them, and reports each problem as FILE:LINE: error|warning: message.";

// The exit statuses listed here match what checkCommand returns at its end: only errors give
// status 1, and warnings never do.
static const char kCheckFooter[] =
    "Exit status: 0 when there is no error (warnings allowed), 1 when there is one,\n"
    "2 on a usage error.";

// True when stat succeeds, whatever kind of entry the path names. On failure stat leaves errno
// set, and the callers read it through strerror for their usage message.
static bool pathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Findings of each file together, in the order the files came up, by line; findings of one
// line in the order found. Each finding's place is worked out once: a big menu has a
// finding or two for each of its items.
static void orderFindings(CheckReport& report) {
    // Each distinct file is held once, in the order it first came up. A file's index here is its
    // group, so sorting by group keeps the files in that order.
    std::vector<std::string> files;
    struct Place {
        size_t group;
        long line;
        size_t index;
        // Compares (group, line, index) in order. The index is unique to each finding, so it
        // breaks ties: findings on one line keep the order found even though std::sort is not
        // stable.
        bool operator<(const Place& other) const {
            return std::tie(group, line, index) < std::tie(other.group, other.line, other.index);
        }
    };
    std::vector<Place> places;
    places.reserve(report.findings.size());
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& finding = report.findings[i];
        // Findings of one file mostly follow each other: the last group is tried first.
        size_t group = files.empty() || files.back() != finding.file
                           ? static_cast<size_t>(std::find(files.begin(), files.end(), finding.file) - files.begin())
                           : files.size() - 1;
        // find gives files.size() for a file not seen yet, which makes it the next group. For
        // example, findings for A, B, A give groups 0, 1, 0, with files = {A, B}.
        if (group == files.size()) files.push_back(finding.file);
        places.push_back({group, finding.line == 0 ? 1L << 30 : static_cast<long>(finding.line), i});
    }
    std::sort(places.begin(), places.end());
    std::vector<Finding> ordered;
    ordered.reserve(report.findings.size());
    // Each finding is moved out by its index. The old entries stay moved-from until the vector is
    // replaced on the next line.
    for (const Place& place : places) ordered.push_back(std::move(report.findings[place.index]));
    report.findings = std::move(ordered);
}

// The host options are set before any check because both readers below go through the file client.
// The installation list is read first so that its planned copies can be handed to the menu checks.
CheckReport checkDevices(const std::string& disc, const std::string& card, const CheckSetup& setup) {
    HostOptions options = hostOptions();
    options.discPath = disc;
    options.cardPath = card;
    options.emulator = setup.emulator;
    hostSetOptions(options);
    // The readers' own log lines (in Spanish) are read here, not shown.
    hostSetLogEcho(false);

    CheckReport report;
    std::vector<PlannedCopy> copies;
    // Without a disc the installation list is not read, and copies stays empty for checkMenu.
    if (!disc.empty()) checkInstallList(report, copies);
    MenuCheck menu;
    // checkMenu gives false only when there is no menu file. One error then covers both devices
    // and says whether the card's copy is missing or lies behind damage in the card image.
    if (!checkMenu(report, menu, copies, setup)) {
        std::string where = disc.empty() ? "no disc is given (--disc)" : "the disc has no GANTROVA.XML at its root";
        std::string onCard = cardFileUnreadable(kMenuFileCardPath)
                                 ? "the card's GANTROVA/GANTROVA.XML cannot be read from the card image " + card +
                                       ", which is damaged there (gantrova card check names the damage)"
                                 : "the card has no GANTROVA/GANTROVA.XML (" + hostPathForMessage(kMenuFileCardPath) +
                                       ")";
        // The finding is filed under the disc's menu path when a disc is given, else under the
        // card's, with no line.
        report.add(disc.empty() ? hostPathForMessage(kMenuFileCardPath) : hostPathForMessage(kMenuFileDiscPath), 0,
                   Severity::kError,
                   "no menu file: " + where + ", and " + onCard + "; the menu shows \"Couldn't load GANTROVA.XML\"");
    }
    // Findings are ordered once, after every check, so the report groups them by file whatever
    // order the checks ran in.
    orderFindings(report);
    return report;
}

// The emulator as the menu would take it: --emulator, else the settings file's. A settings
// file that cannot be read is a usage error, as it is to the menu; "" when all is well.
std::string readEmulatorSetting(const std::string& configPath, bool explicitConfig, CheckSetup& setup) {
    // Without --config the default settings path is used. When that default is empty there is
    // nothing to read, which is not an error.
    std::string path = explicitConfig ? configPath : hostDefaultSettingsPath();
    if (path.empty()) return "";
    std::vector<SettingsLine> lines;
    std::string error;
    SettingsRead read = hostReadSettings(path, lines, error);
    // A missing file is an error only when it was named with --config. A failed read is always
    // one, and the reader's error text becomes the usage message.
    if (read == SettingsRead::kFailed || (read == SettingsRead::kMissing && explicitConfig)) return error;
    if (read == SettingsRead::kMissing) return "";
    setup.settingsFile = path;
    // Every emulator line is taken in turn, so the last one wins and emulatorFrom names its
    // FILE:LINE.
    for (const SettingsLine& line : lines) {
        if (line.key != "emulator") continue;
        setup.emulator = line.value;
        setup.emulatorFrom = path + ":" + std::to_string(line.line);
    }
    return "";
}

int checkCommand(int argc, char** argv) {
    ToolCommandLine line("check", kCheckDescription, kCheckFooter);
    line.app.get_formatter()->column_width(18);
    std::string disc, card, emulator, config;
    bool json = false;
    line.addValue(line.app, "--disc", disc, "PATH", "the disc: a directory or an ISO 9660 image (served as cdrom0:)");
    line.addValue(line.app, "--card", card, "PATH",
                  "the memory card: a directory or a card image (served as mc0:;\n"
                  "default $XDG_DATA_HOME/gantrova/mc0)");
    CLI::Option* emulatorOption = line.addValue(line.app, "--emulator", emulator, "CMD",
                                                "the command that runs console (MIPS) programs, as the menu takes it\n"
                                                "(default: the settings file's emulator)");
    CLI::Option* configOption = line.addValue(line.app, "--config", config, "FILE",
                                              "the settings file to read the emulator from (default\n"
                                              "$XDG_CONFIG_HOME/gantrova/gantrova.conf)");
    line.addFlag(line.app, "--json", json,
                 "write the findings to standard output as a JSON array of\n"
                 "{\"file\", \"line\", \"severity\", \"message\"} objects");
    // A non-negative status from parse ends the command with that status. A negative one means the
    // options were read and the check goes on.
    if (int status = line.parse(argc, argv); status >= 0) return status;
    // count() tells a given option from a defaulted one. This lets an empty --config be rejected
    // below instead of falling back to the default path.
    bool emulatorGiven = emulatorOption->count() > 0, configGiven = configOption->count() > 0;
    if (configGiven && config.empty()) return line.usageError("option '--config' needs a file");
    // errno is read right after pathExists fails, before any other call can change it.
    if (!disc.empty() && !pathExists(disc)) return line.usageError("--disc " + disc + ": " + std::strerror(errno));
    if (!disc.empty() && !fioUsableDisc(disc.c_str()))
        return line.usageError("--disc " + disc + ": neither a directory nor an ISO 9660 image");
    if (!card.empty() && !pathExists(card)) return line.usageError("--card " + card + ": " + std::strerror(errno));

    CheckSetup setup;
    // The settings file is read first and --emulator then overrides it, so the option wins. An
    // unreadable settings file still stops the run even when --emulator is given.
    if (std::string error = readEmulatorSetting(config, configGiven, setup); !error.empty())
        return line.usageError(error);
    if (emulatorGiven) {
        setup.emulator = emulator;
        setup.emulatorFrom = "--emulator";
    }

    CheckReport report = checkDevices(disc, card, setup);
    // JSON goes to standard output alone. Text findings and the count line, such as "gantrova:
    // check: 1 error, 2 warnings", go to standard error.
    if (json) {
        std::string text = formatFindingsJson(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        writeFindingsText(report, stderr);
        std::fprintf(stderr, "gantrova: check: %d %s, %d %s\n", report.errors(),
                     report.errors() == 1 ? "error" : "errors", report.warnings(),
                     report.warnings() == 1 ? "warning" : "warnings");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Any error gives 1; warnings alone give 0.
    return report.errors() > 0 ? 1 : 0;
}
