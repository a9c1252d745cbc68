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

#include "menu/menu_file.h"
#include "host/host.h"
#include "host/settings_file.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/log/log_host.h"
#include "tools/check/check.h"

static const char kCheckUsage[] =
    "Usage: gantrova check [--disc PATH] [--card PATH] [--emulator CMD] [--config FILE] [--json]\n"
    "Reads the menu file, the installation list and every file they name the way the menu\n"
    "reads them, and reports each problem as FILE:LINE: error|warning: message.\n"
    "\n"
    "  --disc PATH     the disc: a directory or an ISO 9660 image (served as cdrom0:)\n"
    "  --card PATH     the memory card: a directory or a card image (served as mc0:;\n"
    "                  default $XDG_DATA_HOME/gantrova/mc0)\n"
    "  --emulator CMD  the command that runs console (MIPS) programs, as the menu takes it\n"
    "                  (default: the settings file's emulator)\n"
    "  --config FILE   the settings file to read the emulator from (default\n"
    "                  $XDG_CONFIG_HOME/gantrova/gantrova.conf)\n"
    "  --json          write the findings to standard output as a JSON array of\n"
    "                  {\"file\", \"line\", \"severity\", \"message\"} objects\n"
    "  --help          show this help and exit\n"
    "\n"
    "Exit status: 0 when there is no error (warnings allowed), 1 when there is one,\n"
    "2 on a usage error.\n";

int checkHelp() {
    std::fputs(kCheckUsage, stdout);
    return 0;
}

static int usageError(const std::string& message) {
    std::fprintf(stderr, "gantrova: check: %s\nTry 'gantrova help check' for more information.\n",
                 message.c_str());
    return 2;
}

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
                                 : "the card has no GANTROVA/GANTROVA.XML (" + hostPathForMessage(kMenuFileCardPath) + ")";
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
    std::string disc, card, emulator, config;
    bool json = false, emulatorGiven = false, configGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i], value;
        bool inlineValue = false;
        if (size_t equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
            inlineValue = true;
        }
        bool takesValue = option == "--disc" || option == "--card" || option == "--emulator" || option == "--config";
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc) return usageError("option '" + option + "' needs a value");
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            return usageError("option '" + option + "' takes no value");
        }
        if (option == "--help") return checkHelp();
        if (option == "--disc") {
            disc = value;
        } else if (option == "--card") {
            card = value;
        } else if (option == "--emulator") {
            emulator = value;
            emulatorGiven = true;
        } else if (option == "--config") {
            if (value.empty()) return usageError("option '--config' needs a file");
            config = value;
            configGiven = true;
        } else if (option == "--json") {
            json = true;
        } else if (option.rfind('-', 0) == 0) {
            return usageError("unknown option '" + option + "'");
        } else {
            return usageError("unexpected argument '" + option + "'");
        }
    }
    if (!disc.empty() && !pathExists(disc)) return usageError("--disc " + disc + ": " + std::strerror(errno));
    if (!disc.empty() && !fioUsableDisc(disc.c_str()))
        return usageError("--disc " + disc + ": neither a directory nor an ISO 9660 image");
    if (!card.empty() && !pathExists(card)) return usageError("--card " + card + ": " + std::strerror(errno));

    CheckSetup setup;
    if (std::string error = readEmulatorSetting(config, configGiven, setup); !error.empty()) return usageError(error);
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
