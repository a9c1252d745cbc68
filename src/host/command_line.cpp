// The gantrova command line and settings file (a contract: scripts and tests
// outside the project rely on these names and exit statuses). CLI11 reads the
// options; the settings file's lines are fed to the same options, so that both
// take the same values with the same checks.
#include "host/command_line.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command_line_words.h"
#include "cli/settings_file.h"
#include "gantrova_version.h"
#include "host/command_line_paths.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "state/gantrova_state.h"

namespace {

namespace fs = std::filesystem;

// A headless run without --until ends this long after its script's last event.
constexpr int64_t kHeadlessTailMs = 10000;
// Upper bound for --until in virtual milliseconds. isUntil rejects anything larger, so the
// std::stoll in the --until callback never meets an out-of-range value.
constexpr long long kMaxUntilMs = 1000000000000LL;

// What a yes-or-no option takes, in any case.
constexpr char kYesOrNo[] = "yes, no, true, false, on, off, 1 or 0";

// The options a settings file may set, with the values they take.
struct SettingKey {
    // The long option's name without "--" and also the settings-file key. applySettings matches
    // line.key against it and prefixes "--" to find the CLI11 option.
    const char* name;
    const char* values;  // as the help shows them
    const char* takes;   // what a bad value is told
};
// Each name here must be an option that CommandLine registers as "--" plus the name, because
// applySettings looks it up by that name. The order of entries is the order of the help footer and
// of the "keys:" list in an unknown-key error.
constexpr SettingKey kSettingKeys[] = {
    {"disc", "PATH", ""},
    {"card", "PATH", ""},
    {"language", "N|en|es", "a number 0-31, en or es"},
    {"video", "ntsc|pal", "ntsc or pal"},
    {"emulator", "CMD", ""},
    {"fullscreen", "yes|no", kYesOrNo},
    {"aspect", "tv|square|stretch", "tv, square or stretch"},
    {"return", "yes|no", kYesOrNo},
    {"watch", "yes|no", kYesOrNo},
};

const char kDescription[] =
    "Gantrova boot menu: shows the menu of a disc or memory card and starts\n"
    "the chosen program.";

// The exit-status convention of this file: 2 is a usage error, 0 is an exit without a run (help,
// version), and -1 means go on. Callers pass on any status >= 0 unchanged.
int usageError(const std::string& message) {
    std::fprintf(stderr, "gantrova: %s\nTry 'gantrova --help' for more information.\n", message.c_str());
    return 2;
}

// Base-10 strtoll; errno catches overflow and *end catches trailing text. "12x" and "" fail, "7"
// in [0, 10] passes. strtoll also skips leading blanks, so " 7" is accepted.
bool parseNumber(const std::string& text, long long minimum, long long maximum, long long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum) return false;
    *out = value;
    return true;
}

// Lowercases byte by byte before comparing, so "Yes" and "OFF" pass.
bool isYesNo(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"yes", "no", "true", "false", "on", "off", "1", "0"})
        if (lower == word) return true;
    return false;
}

// A check that passes values `good` accepts and otherwise explains what the option takes.
CLI::Validator valueCheck(const char* option, bool (*good)(const std::string&), const char* takes) {
    // CLI11 counts a non-empty returned string as a failed check. The "invalid " opening is what
    // parseErrorText recognises in order to drop CLI11's option-name prefix. option, good and
    // takes are captured by value and point to literals and functions that outlive the app.
    return CLI::Validator(
        [=](std::string& value) {
            return good(value) ? std::string() : "invalid " + std::string(option) + " '" + value + "' (" + takes + ")";
        },
        "");
}

// Only the accept or reject answer is used; the language itself is stored by the --language
// callback.
bool isLanguage(const std::string& text) {
    int ignored;
    return hostParseLanguage(text, &ignored);
}
bool isVideo(const std::string& text) { return text == "ntsc" || text == "pal"; }
bool isAspect(const std::string& text) { return text == "tv" || text == "square" || text == "stretch"; }
// Accepts 0 to kMaxUntilMs inclusive.
bool isUntil(const std::string& text) {
    long long ignored;
    return parseNumber(text, 0, kMaxUntilMs, &ignored);
}
// A flag given on the command line carries "true".
bool isBareFlag(const std::string& text) { return text == "true"; }

// The options, bound to the fields they fill.
struct CommandLine {
    // The app whose help shows kDescription and the program name "gantrova".
    CLI::App app{kDescription, "gantrova"};
    // Filled by --config; parseCommandLineInto reads it only after the first pass and only if
    // --config was counted.
    std::string configPath;
    bool version = false;
    // Kept outside HostOptions, so it is not reset by "options = defaults" and is not a
    // settings-file key.
    bool demoIfNoDisc = false;

    // Every option is bound by reference into options. parseCommandLineInto later reassigns
    // options as a whole, which keeps these bindings valid because the object stays the same.
    explicit CommandLine(HostOptions& options) {
        app.set_help_flag("-h,--help", "show this help and exit");
        // Unknown options and positional words collect in remaining(); parseInto reports the first
        // of them.
        app.allow_extras();  // reported below in our own words
        app.get_formatter()->column_width(24);
        // TakeLast: "--disc a --disc b" leaves discPath as "b".
        auto valueOption = [&](const char* name, std::string& field, const char* type, const char* help) {
            app.add_option(name, field, help)->type_name(type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        };
        // A bool flag with a check, so an explicit value such as "--fullscreen=maybe" fails with
        // the list in kYesOrNo.
        auto yesNoFlag = [&](const char* name, bool& field, const char* help) {
            app.add_flag(name, field, help)->check(valueCheck(name, isYesNo, kYesOrNo));
        };
        valueOption("--disc", options.discPath, "PATH", "the disc (cdrom0:): a directory or an ISO 9660 image");
        valueOption("--card", options.cardPath, "PATH",
                    "the memory card (mc0:): a directory or an emulator card\n"
                    "image (default $XDG_DATA_HOME/gantrova/mc0)");
        // The check has already accepted the text before the callback runs, so the callback
        // ignores hostParseLanguage's result. Example: "es" sets kLanguageSpanish.
        app.add_option_function<std::string>(
               "--language", [&options](const std::string& value) { hostParseLanguage(value, &options.language); },
               "console language number (3 = Spanish); en = 1, es = 3\n(default: from the locale)")
            ->type_name("N|en|es")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(valueCheck("--language", isLanguage, "a number 0-31, en or es"));
        // Any accepted value other than "pal" clears pal, which after the check can only be
        // "ntsc".
        app.add_option_function<std::string>(
               "--video", [&options](const std::string& value) { options.pal = value == "pal"; },
               "video standard (default pal: 512x512; ntsc: 512x448)")
            ->type_name("ntsc|pal")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(valueCheck("--video", isVideo, "ntsc or pal"));
        // isBareFlag accepts only "true", so "--headless=no" is refused with "the option takes no
        // value".
        app.add_flag("--headless", options.headless, "no window, no sound; virtual time runs as fast as it can")
            ->check(valueCheck("--headless", isBareFlag, "the option takes no value"));
        valueOption("--input", options.inputScript, "FILE",
                    "scripted controller, one event a line:\n'MS BUTTONS', 'MS unplug' or 'MS plug'");
        // std::stoll is safe here because isUntil has bounded the text to 0..kMaxUntilMs.
        app.add_option_function<std::string>(
               "--until", [&options](const std::string& value) { options.untilMs = std::stoll(value); },
               "end the run at virtual time MS (milliseconds)")
            ->type_name("MS")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(valueCheck("--until", isUntil, "virtual milliseconds"));
        valueOption("--screenshot", options.screenshotPath, "FILE",
                    "at the end of the run, write the frame on screen as PNG");
        valueOption("--frames", options.framesDir, "DIR", "every presented frame as DIR/NNNNNN.png (virtual ms)");
        valueOption("--audio-out", options.audioOutPath, "FILE", "write the music as heard to a WAV file");
        valueOption("--emulator", options.emulator, "CMD", "runs console (MIPS) ELF programs; {} = the file");
        yesNoFlag("--fullscreen", options.fullscreen, "start the window in fullscreen (F11 toggles)");
        // Only "square" and "stretch" are matched; every other accepted value, which after the
        // check is "tv", gives kTv.
        app.add_option_function<std::string>(
               "--aspect",
               [&options](const std::string& value) {
                   options.aspect = value == "square"    ? PictureAspect::kSquare
                                    : value == "stretch" ? PictureAspect::kStretch
                                                         : PictureAspect::kTv;
               },
               "the picture's shape in the window: tv (4:3, the default),\nsquare (square pixels) or stretch "
               "(the whole window)")
            ->type_name("tv|square|stretch")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(valueCheck("--aspect", isAspect, "tv, square or stretch"));
        yesNoFlag("--return", options.returnToMenu, "start the menu again when the started program ends");
        // Not in kSettingKeys, so only the command line can ask for the demo disc.
        app.add_flag("--demo-if-no-disc", demoIfNoDisc,
                     "without a disc from --disc or the settings file, the demo\n"
                     "disc installed with gantrova (the desktop entry's way)")
            ->check(valueCheck("--demo-if-no-disc", isBareFlag, "the option takes no value"));
        yesNoFlag("--watch", options.watch,
                  "start the menu again, where it was, when its menu file,\nINSTALL.CNF or a picture or program it "
                  "names changes");
        // Also absent from kSettingKeys, so a settings file cannot name another settings file.
        valueOption("--config", configPath, "FILE", "read the settings from FILE instead (it must exist)");
        app.add_flag("-V,--version", version, "show the version and exit")
            ->check(valueCheck("--version", isBareFlag, "the option takes no value"));
    }
};

// With no default path (neither XDG_CONFIG_HOME nor HOME usable), the footer shows the XDG pattern
// instead.
std::string helpFooter(const std::string& settingsPath) {
    std::string text =
        "A headless run always ends: at --until MS, or else 10 virtual seconds after\n"
        "the last event of its --input script (10 s without one), with status 0.\n"
        "SIGINT or SIGTERM (Ctrl-C) ends a run as closing the window does.\n"
        "A started program runs in a process group of its own, ended with it.\n"
        "With --return, the session goes on one virtual timeline across the returns\n"
        "(--input, --until, --frames, --audio-out); a started program takes no virtual time.\n"
        "\n"
        "Settings: " +
        (settingsPath.empty() ? std::string("$XDG_CONFIG_HOME/gantrova/gantrova.conf") : settingsPath) +
        "\n(or the file of --config). One 'key = value' a line, '#' starts a comment\n"
        "line; the command line wins over the file. Keys (as the long options):\n";
    // PATH entries get their note padded to column 26, with at least two spaces. Example: "  disc
    // = PATH" is 13 characters, so 13 spaces follow.
    for (const SettingKey& key : kSettingKeys) {
        std::string entry = std::string("  ") + key.name + " = " + key.values;
        text += entry;
        if (std::strcmp(key.values, "PATH") == 0)
            text += std::string(std::max<size_t>(2, 26 - entry.size()), ' ') +
                    "relative to the file's folder; ~ = home";
        text += "\n";
    }
    text +=
        "\n"
        "  key.BUTTON = KEY[, KEY...]  the keys for a console button (CROSS, CIRCLE, SQUARE,\n"
        "      TRIANGLE, L1, R1, L2, R2, L3, R3, SELECT, START, UP, DOWN, LEFT, RIGHT), named\n"
        "      as SDL names keys (Return, Space, A, Left...), in place of the default ones\n"
        "  pad.BUTTON = PADBUTTON[, ...]  the same for the game pad, named as SDL names\n"
        "      controller buttons (a, b, x, y, back, start, leftshoulder, lefttrigger, dpup...)\n"
        "  pad_mappings = PATH       SDL game-controller mappings for pads SDL does not know\n"
        "\n"
        "Keys: arrows move, Enter/X launch, Backspace/C boot method, Tab credits,\n"
        "T mute, 1/3 volume down/up, Q/E previous/next page, S exit, F11 fullscreen.\n"
        "A started program: Ctrl+Alt+End (on an X display) or SELECT+START held two\n"
        "seconds on the pad ends it; with --return the menu comes back.";
    return text;
}

// A layout line: `key.BUTTON = NAME, NAME...` or `pad.BUTTON = ...` (the names as SDL gives
// them), or `pad_mappings = PATH`. -1 when taken, 2 after a usage error, 0 when the line is
// not one of them.
int applyLayoutLine(const std::string& file, const SettingsLine& line, const std::string& where, HostOptions& options) {
    // The path must both resolve through settingsPathValue and, when it does, stat as a regular
    // file. Either failure gives a usage error that names the file and line.
    if (line.key == "pad_mappings") {
        std::string path, why;
        struct stat info {};
        if (settingsPathValue(line.value, file, path, why) &&
            (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
            why = "not a file";
        if (!why.empty()) return usageError(where + "pad_mappings '" + hostSettingsShown(line.value) + "': " + why);
        options.padMappings = path;
        return -1;
    }
    // Both prefixes are 4 characters, so substr(4) is the button name in either case; "key.CROSS"
    // gives "CROSS".
    bool keys = line.key.rfind("key.", 0) == 0, pads = line.key.rfind("pad.", 0) == 0;
    if (!keys && !pads) return 0;
    ButtonMask bit = 0;
    if (!padButtonNamed(line.key.substr(4), bit))
        return usageError(where + "unknown console button '" + hostSettingsShown(line.key.substr(4)) + "' in " +
                          hostSettingsShown(line.key) + " (" + kPadButtonNames + ")");
    std::vector<std::string> names;
    size_t start = 0;
    // Using <= splits on every comma, including a last empty piece. "Return, Space" gives two
    // trimmed names, while "Return," or an empty value yields an empty name and the "no name
    // given" error.
    while (start <= line.value.size()) {
        size_t comma = line.value.find(',', start);
        if (comma == std::string::npos) comma = line.value.size();
        std::string name = line.value.substr(start, comma - start);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        std::string why = "no name given";
        if (name.empty() || !(keys ? padHostKnowsKeyName(name, why) : padHostKnowsControllerName(name, why)))
            return usageError(where + line.key + " '" + hostSettingsShown(name) + "': " + why);
        names.push_back(name);
        start = comma + 1;
    }
    (keys ? options.keyLayout : options.padLayout).emplace_back(bit, names);
    return -1;
}

// Feeds each line of the file to its option; a usage error names the file and line.
int applySettings(CLI::App& app, const std::string& file, const std::vector<SettingsLine>& lines,
                  HostOptions& options) {
    // Layout lines are tried first; only lines that applyLayoutLine does not claim (result 0) are
    // looked up in kSettingKeys.
    for (const SettingsLine& line : lines) {
        std::string where = file + ":" + std::to_string(line.line) + ": ";
        int layout = applyLayoutLine(file, line, where, options);
        if (layout == -1) continue;
        if (layout > 0) return layout;
        const SettingKey* key = nullptr;
        for (const SettingKey& candidate : kSettingKeys)
            if (line.key == candidate.name) key = &candidate;
        if (!key) {
            std::string names;
            for (const SettingKey& candidate : kSettingKeys)
                names += std::string(names.empty() ? "" : ", ") + candidate.name;
            return usageError(where + "unknown key '" + hostSettingsShown(line.key) + "' (keys: " + names + ")");
        }
        std::string value = line.value;
        // PATH values are resolved relative to the settings file before the shared check, so a
        // relative path means the same thing wherever gantrova is started.
        if (std::strcmp(key->values, "PATH") == 0) {
            std::string why;
            if (!settingsPathValue(line.value, file, value, why))
                return usageError(where + key->name + " '" + hostSettingsShown(line.value) + "': " + why);
            why = whyPathUnusable(key->name, value);
            if (!why.empty()) return usageError(where + key->name + " '" + hostSettingsShown(line.value) + "': " + why);
        }
        // clear() drops any earlier result so that the file's value replaces it. add_result and
        // run_callback then run the same check and callback as the command line; a failed check
        // throws and is reported with key->takes.
        CLI::Option* option = app.get_option(std::string("--") + key->name);
        try {
            option->clear();
            option->add_result(value);
            option->run_callback();
        } catch (const CLI::Error&) {
            return usageError(where + "invalid " + key->name + " '" + hostSettingsShown(line.value) + "' (" +
                              key->takes + ")");
        }
    }
    return -1;
}

// Case-insensitive, and the name must be longer than the suffix, so "x.PNG" passes and ".png"
// alone does not.
bool endsWithPng(const std::string& path) {
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// What the run will write must be writable before it starts, not found out at its end.
int checkOutputs(const HostOptions& options) {
    if (!options.screenshotPath.empty() && !endsWithPng(options.screenshotPath))
        return usageError("--screenshot: '" + options.screenshotPath + "' does not end in .png (it is written as PNG)");
    // Both outputs are checked for writability now, so a run never ends with a file it cannot
    // write.
    for (auto [option, path] :
         {std::pair{"--screenshot", &options.screenshotPath}, std::pair{"--audio-out", &options.audioOutPath}}) {
        if (path->empty()) continue;
        std::string why = whyNotWritable(*path);
        if (!why.empty()) return usageError(std::string(option) + ": cannot write '" + *path + "': " + why);
    }
    // Creates the frames folder (and any parents) ahead of the run, then requires write and search
    // permission in it.
    if (!options.framesDir.empty()) {
        std::error_code failed;
        fs::create_directories(options.framesDir, failed);
        if (failed || !fs::is_directory(options.framesDir))
            return usageError("--frames: cannot create directory '" + options.framesDir + "'");
        if (access(options.framesDir.c_str(), W_OK | X_OK) != 0)
            return usageError("--frames: cannot write in '" + options.framesDir + "': " + std::strerror(errno));
    }
    return -1;
}

// The demo disc installed with this program: the data folder beside its program folder, or
// (in a build tree) the demo disc built beside it. Empty when there is none.
std::string installedDemoDisc(std::string& lookedAt) {
    // /proc/self/exe gives the running program's own path; if it cannot be read, there is no demo
    // disc.
    std::error_code failed;
    fs::path programFolder = fs::read_symlink("/proc/self/exe", failed).parent_path();
    if (failed) return "";
    // Candidates are tried in order and the first holding a regular GANTROVA.XML wins. lookedAt
    // gathers every normalised path tried, comma-separated, for the warning.
    for (const fs::path& candidate : {programFolder / GANTROVA_DEMO_DISC_FROM_BIN, programFolder / "demo-disc"}) {
        fs::path disc = candidate.lexically_normal();
        lookedAt += std::string(lookedAt.empty() ? "" : ", ") + disc.string();
        if (fs::is_regular_file(disc / "GANTROVA.XML", failed)) return disc.string();
    }
    return "";
}

// A disc that is there must be one the drive can read: a folder or an ISO 9660 image. One
// that is not there is an empty drive, as on the console.
int checkDisc(const HostOptions& options) {
    // An empty discPath means no disc and goes on.
    if (options.discPath.empty() || fioUsableDisc(options.discPath.c_str())) return -1;
    return usageError("--disc " + options.discPath + ": neither a directory nor an ISO 9660 image");
}

// Empty "--name=" arguments are caught before CLI11 sees them. Returns 0 for --help, 2 for a usage
// error and -1 otherwise. parseCommandLineInto calls it twice on the same app.
int parseInto(CommandLine& line, int argc, char** argv) {
    std::string emptyValue = emptyOptionValueError(argc, argv);
    if (!emptyValue.empty()) return usageError(emptyValue);
    try {
        line.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(parseErrorText(error));
    }
    std::vector<std::string> extras = line.app.remaining();
    if (!extras.empty()) {
        const std::string& extra = extras.front();
        // Only the part before '=' is shown, so "--bogus=3" becomes "unknown option '--bogus'". A
        // lone "-" counts as an argument.
        if (extra.size() > 1 && extra[0] == '-')
            return usageError("unknown option '" + extra.substr(0, extra.find('=')) + "'");
        return usageError("unexpected argument '" + extra + "'");
    }
    return -1;
}

}  // namespace

// The first of these variables that is set and non-empty decides. Example: LC_ALL="C" with
// LANG="es_ES.UTF-8" gives English, and LANG alone gives Spanish.
int hostLocaleLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "es", 2) == 0 ? kLanguageSpanish : kLanguageEnglish;
    }
    return kLanguageEnglish;
}

static int parseCommandLineInto(HostOptions& options, int argc, char** argv);

// The options are stored even when the status is not -1, so the stored options are whatever
// parsing reached. Only -1 means the menu should run.
int hostParseCommandLine(int argc, char** argv) {
    HostOptions options;
    int status = parseCommandLineInto(options, argc, argv);
    hostSetOptions(options);
    return status;
}

static int parseCommandLineInto(HostOptions& options, int argc, char** argv) {
    HostOptions defaults;
    // The language default comes from the locale; --language or the settings file overrides it.
    defaults.language = hostLocaleLanguage();
    // The menu's layout reaches line 499: a 448-line screen would cut off its bottom.
    defaults.pal = true;
    // options holds the defaults before CommandLine binds to it, so unset options keep them.
    options = defaults;

    CommandLine line(options);
    std::string settingsPath = hostDefaultSettingsPath();
    // The footer must be set before the first parse, because --help prints it during that pass.
    line.app.footer(helpFooter(settingsPath));
    // A first pass finds --help, --config and any usage error before the file is read.
    int status = parseInto(line, argc, argv);
    // --help prints to stdout and exits with 0, even when other options were also given.
    if (status == 0) {
        std::fputs(line.app.help().c_str(), stdout);
        return 0;
    }
    if (status >= 0) return status;
    // Checked after the first pass, so a usage error elsewhere on the line wins over -V.
    if (line.version) {
        std::printf("gantrova %s\n", kGantrovaVersion);
        return 0;
    }

    bool explicitSettings = line.app.count("--config") > 0;
    if (explicitSettings) settingsPath = line.configPath;
    options.settingsPath = settingsPath;
    if (!settingsPath.empty()) {
        std::vector<SettingsLine> settings;
        std::string error;
        SettingsRead read = hostReadSettings(settingsPath, settings, error);
        // A missing default file is simply no settings, but a missing file named by --config is an
        // error. A malformed file is an error either way.
        if (read == SettingsRead::kFailed || (read == SettingsRead::kMissing && explicitSettings))
            return usageError(error);
        // An existing file with no key lines leaves the first pass's result untouched.
        if (read == SettingsRead::kRead && !settings.empty()) {
            // The file first, then the command line again over it.
            options = defaults;
            status = applySettings(line.app, settingsPath, settings, options);
            if (status >= 0) return status;
            status = parseInto(line, argc, argv);
            if (status >= 0) return status;
            // The reset to defaults cleared settingsPath, so it is set again here.
            options.settingsPath = settingsPath;
        }
    }
    // The demo disc is looked for only when neither the command line nor the file gave a disc. Not
    // finding one prints a warning and the run goes on with an empty drive.
    if (line.demoIfNoDisc && options.discPath.empty()) {
        std::string lookedAt;
        options.discPath = installedDemoDisc(lookedAt);
        if (options.discPath.empty())
            std::fprintf(stderr, "gantrova: --demo-if-no-disc: no demo disc is installed (looked at %s)\n",
                         lookedAt.c_str());
    }

    status = checkDisc(options);
    if (status >= 0) return status;
    // The script is loaded now so that its errors are usage errors, reported before any window or
    // run starts.
    if (!options.inputScript.empty()) {
        char error[512];
        if (!padLoadScript(options.inputScript.c_str(), error, sizeof error))
            return usageError(std::string("--input: ") + error);
    }
    status = checkOutputs(options);
    if (status >= 0) return status;
    // Messages above name the paths as they were typed.
    makePathsAbsolute(options);
    return -1;
}

// Applies only to headless runs with a negative untilMs, meaning no --until was given. The end is
// the script's last event plus kHeadlessTailMs, clamped at 0: a last event at 2500 ms ends the run
// at 12500. A copy of the options is changed and then stored back.
void hostSetHeadlessEnd() {
    if (!hostHeadless() || hostOptions().untilMs >= 0) return;
    HostOptions options = hostOptions();
    options.untilMs = std::max<int64_t>(padScriptLastEventMs(), 0) + kHeadlessTailMs;
    hostSetOptions(options);
}
