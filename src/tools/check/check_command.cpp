// The check subcommand: its command line, the order of the checks (the installation,
// then the menu file and its items, as start-up reads them), and the report.
#include "tools/check/check_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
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

static const char kCheckFooter[] =
    "Exit status: 0 when there is no error (warnings allowed), 1 when there is one,\n"
    "2 on a usage error.";

static bool pathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Findings of each file together, in the order the files came up, by line.
static void orderFindings(CheckReport& report) {
    std::vector<std::string> files;
    for (const Finding& finding : report.findings)
        if (std::find(files.begin(), files.end(), finding.file) == files.end()) files.push_back(finding.file);
    auto rank = [&](const Finding& finding) {
        long group = std::find(files.begin(), files.end(), finding.file) - files.begin();
        return std::make_pair(group, finding.line == 0 ? 1L << 30 : static_cast<long>(finding.line));
    };
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [&](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
}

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
    if (!disc.empty()) checkInstallList(report, copies);
    MenuCheck menu;
    if (checkMenuFile(report, menu)) {
        checkMenuItems(report, menu, copies, setup);
    } else {
        std::string where = disc.empty() ? "no disc is given (--disc)" : "the disc has no GANTROVA.XML at its root";
        std::string onCard = cardFileUnreadable(kMenuFileCardPath)
                                 ? "the card's GANTROVA/GANTROVA.XML cannot be read from the card image " + card +
                                       ", which is damaged there (gantrova card check names the damage)"
                                 : "the card has no GANTROVA/GANTROVA.XML (" + hostPathForMessage(kMenuFileCardPath) +
                                       ")";
        report.add(disc.empty() ? hostPathForMessage(kMenuFileCardPath) : hostPathForMessage(kMenuFileDiscPath), 0,
                   Severity::kError,
                   "no menu file: " + where + ", and " + onCard + "; the menu shows \"Couldn't load GANTROVA.XML\"");
    }
    orderFindings(report);
    return report;
}

// The emulator as the menu would take it: --emulator, else the settings file's. A settings
// file that cannot be read is a usage error, as it is to the menu; "" when all is well.
std::string readEmulatorSetting(const std::string& configPath, bool explicitConfig, CheckSetup& setup) {
    std::string path = explicitConfig ? configPath : hostDefaultSettingsPath();
    if (path.empty()) return "";
    std::vector<SettingsLine> lines;
    std::string error;
    SettingsRead read = hostReadSettings(path, lines, error);
    if (read == SettingsRead::kFailed || (read == SettingsRead::kMissing && explicitConfig)) return error;
    if (read == SettingsRead::kMissing) return "";
    setup.settingsFile = path;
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
    if (int status = line.parse(argc, argv); status >= 0) return status;
    bool emulatorGiven = emulatorOption->count() > 0, configGiven = configOption->count() > 0;
    if (configGiven && config.empty()) return line.usageError("option '--config' needs a file");
    if (!disc.empty() && !pathExists(disc)) return line.usageError("--disc " + disc + ": " + std::strerror(errno));
    if (!disc.empty() && !fioUsableDisc(disc.c_str()))
        return line.usageError("--disc " + disc + ": neither a directory nor an ISO 9660 image");
    if (!card.empty() && !pathExists(card)) return line.usageError("--card " + card + ": " + std::strerror(errno));

    CheckSetup setup;
    if (std::string error = readEmulatorSetting(config, configGiven, setup); !error.empty())
        return line.usageError(error);
    if (emulatorGiven) {
        setup.emulator = emulator;
        setup.emulatorFrom = "--emulator";
    }

    CheckReport report = checkDevices(disc, card, setup);
    if (json) {
        std::string text = formatFindingsJson(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        std::string text = formatFindingsText(report);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fprintf(stderr, "gantrova: check: %d %s, %d %s\n", report.errors(),
                     report.errors() == 1 ? "error" : "errors", report.warnings(),
                     report.warnings() == 1 ? "warning" : "warnings");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return report.errors() > 0 ? 1 : 0;
}
