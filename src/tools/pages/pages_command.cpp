// gantrova pages: each picture is the screenshot of a headless run of this same program with a
// scripted controller, so that it is byte for byte what `gantrova --headless --screenshot`
// shows for the same script. Every run starts on a fresh copy of the card (or an empty card),
// because a disc with an installation list writes to the card at every start.
#include "tools/pages/pages_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line_words.h"
#include "menu/menu_file.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/run/run.h"
#include "state/gantrova_state.h"
#include "tools/pages/png_sheet.h"
#include "tools/shared/tool_command_line.h"

namespace {

namespace fs = std::filesystem;

// The menu is on screen, its first page drawn, well before this virtual time.
constexpr int kFirstPressMs = 3000;
// A shoulder press of this length turns exactly one page; the next comes after a release.
constexpr int kPressHeldMs = 100;
constexpr int kPressEveryMs = 300;
// How long the ticker runs before the picture is taken: 32 steps of 125 ms.
constexpr int kTickerRunMs = 4000;
// The about screen stands still once drawn.
constexpr int kAboutShotMs = 4000;

const char kPagesDescription[] =
    "Writes what a user sees of the menu, as PNG pictures in DIR: page-1.png, page-2.png, ...\n"
    "(each page with its first item selected and the ticker under way), about.png (the\n"
    "credits screen) and sheet.png (all pages side by side, 8 black pixels apart).";

const char kPagesFooter[] =
    "Each picture is the --screenshot of a headless run of the menu with this --input script:\n"
    "  page N      R1 pressed N-1 times, at 3000, 3300, 3600, ... ms, each held 100 ms;\n"
    "              the run ends (--until) at 7000 + 300 (N-1) ms\n"
    "  about.png   SELECT pressed at 3000 ms, held 100 ms; the run ends at 4000 ms\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage error.";

int failure(const std::string& message) { return toolFailure("pages", message); }

// The controller script and end time of one picture.
struct Shot {
    std::string script;
    int untilMs;
};

Shot pageShot(int page) {
    Shot shot{"", kFirstPressMs + kTickerRunMs + kPressEveryMs * (page - 1)};
    for (int press = 0; press < page - 1; ++press) {
        int at = kFirstPressMs + kPressEveryMs * press;
        shot.script += std::to_string(at) + " R1\n" + std::to_string(at + kPressHeldMs) + " -\n";
    }
    return shot;
}

Shot aboutShot() {
    return {std::to_string(kFirstPressMs) + " SELECT\n" + std::to_string(kFirstPressMs + kPressHeldMs) + " -\n",
            kAboutShotMs};
}

// Ctrl-C reaches the runs too, which end early (as a closed window does) with a picture of
// the wrong moment: the pages stop, the scratch folder goes and nothing is written.
volatile sig_atomic_t interrupted = 0;
void noteInterrupt(int) { interrupted = 1; }

void catchInterrupts() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

struct Request {
    std::string disc, card, language, video, out;
};

// A scratch folder for the runs' cards, scripts and messages, removed with the object.
struct Scratch {
    std::string path;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gantrova-pages-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path = name.data();
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The card a run starts from: a fresh copy of the user's, or an empty folder.
bool freshCard(const Request& request, const std::string& card, std::string& error) {
    std::error_code failed;
    fs::remove_all(card, failed);
    if (request.card.empty()) {
        fs::create_directory(card, failed);
    } else {
        fs::copy(request.card, card, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failed);
    }
    if (failed) error = "cannot copy the card " + request.card + ": " + failed.message();
    return !failed;
}

// One headless run of this program; its log lines go nowhere, its messages to `messages`.
int runMenu(const std::vector<std::string>& arguments, const std::string& messages) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("gantrova"));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        int errors = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        if (errors >= 0) dup2(errors, STDERR_FILENO);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string fileText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        std::fclose(file);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Takes one picture into `picture`; the card of the run is left at `card` for a look after.
bool takeShot(const Request& request, const Scratch& scratch, const Shot& shot, const std::string& picture,
              std::string& error) {
    std::string card = scratch.path + "/card";
    if (!freshCard(request, card, error)) return false;
    std::string script = scratch.path + "/script.input";
    if (FILE* file = std::fopen(script.c_str(), "wb")) {
        std::fputs(shot.script.c_str(), file);
        std::fclose(file);
    }
    std::vector<std::string> arguments = {"--headless",   "--disc",  request.disc,
                                          "--card",       card,      "--input",
                                          script,         "--until", std::to_string(shot.untilMs),
                                          "--screenshot", picture};
    if (!request.language.empty()) arguments.insert(arguments.end(), {"--language", request.language});
    if (!request.video.empty()) arguments.insert(arguments.end(), {"--video", request.video});
    std::string messages = scratch.path + "/messages";
    int status = runMenu(arguments, messages);
    if (interrupted) {
        error = "interrupted";
        return false;
    }
    if (status == 0 && access(picture.c_str(), R_OK) == 0) return true;
    std::string said = fileText(messages);
    error = "the menu run ended with status " + std::to_string(status) + (said.empty() ? "" : ":\n" + said);
    return false;
}

// Items of the menu the run read: the installation of the run may have put it on the card.
int menuItemCount(const Request& request, const std::string& card) {
    HostOptions options = hostOptions();
    options.discPath = request.disc;
    options.cardPath = card;
    hostSetOptions(options);
    hostSetLogEcho(false);
    return menuCountItems();
}

bool moveInto(const std::string& from, const std::string& to, std::string& error) {
    std::error_code failed;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
    if (failed) error = "cannot write " + to + ": " + failed.message();
    return !failed;
}

int makePages(const Request& request) {
    catchInterrupts();
    Scratch scratch;
    if (scratch.path.empty()) return failure(std::string("cannot make a scratch folder: ") + std::strerror(errno));
    std::error_code failed;
    fs::create_directories(request.out, failed);
    if (failed || !fs::is_directory(request.out)) return failure("cannot make the folder " + request.out);
    if (access(request.out.c_str(), W_OK | X_OK) != 0)
        return failure("cannot write in " + request.out + ": " + std::strerror(errno));

    std::string error;
    std::vector<std::string> shots;
    shots.push_back(scratch.path + "/page-1.png");
    if (!takeShot(request, scratch, pageShot(1), shots.back(), error)) return failure("page 1: " + error);
    int items = menuItemCount(request, scratch.path + "/card");
    if (items < 0)
        return failure(
            "the menu file cannot be read: neither GANTROVA.XML on the disc nor GANTROVA/GANTROVA.XML "
            "on the card ('gantrova check' tells more)");
    int pages = items == 0 ? 1 : (items + kItemsPerPage - 1) / kItemsPerPage;
    for (int page = 2; page <= pages; ++page) {
        shots.push_back(scratch.path + "/page-" + std::to_string(page) + ".png");
        if (!takeShot(request, scratch, pageShot(page), shots.back(), error))
            return failure("page " + std::to_string(page) + ": " + error);
    }
    std::string about = scratch.path + "/about.png";
    if (!takeShot(request, scratch, aboutShot(), about, error)) return failure("about screen: " + error);
    std::string sheet = scratch.path + "/sheet.png";
    if (!writePngSheet(shots, sheet, error)) return failure(error);

    // Only once every picture is made, so that a failed run leaves the folder as it was.
    for (const std::string& shot : shots)
        if (!moveInto(shot, request.out + "/" + fs::path(shot).filename().string(), error)) return failure(error);
    if (!moveInto(about, request.out + "/about.png", error) || !moveInto(sheet, request.out + "/sheet.png", error))
        return failure(error);
    std::fprintf(stderr, "gantrova: pages: %d %s of %d %s, about.png and sheet.png in %s\n", pages,
                 pages == 1 ? "page" : "pages", items, items == 1 ? "item" : "items", request.out.c_str());
    return 0;
}

// A check of an option's value: "" when `good` takes it, else the message.
CLI::Validator valueCheck(const std::string& option, bool (*good)(const std::string&), const std::string& takes) {
    return CLI::Validator(
        [=](std::string& value) {
            if (value.empty()) return "option '" + option + "' needs a value";
            if (good && !good(value)) return "invalid " + option + " '" + value + "' (" + takes + ")";
            return std::string();
        },
        "");
}

bool validVideo(const std::string& text) { return text == "ntsc" || text == "pal"; }

bool validLanguage(const std::string& text) {
    int ignored = 0;
    return hostParseLanguage(text, &ignored);
}

}  // namespace

int pagesCommand(int argc, char** argv) {
    ToolCommandLine line("pages", kPagesDescription, kPagesFooter);
    line.app.get_formatter()->column_width(22);
    Request request;
    line.addValue(line.app, "--disc", request.disc, "PATH", "the disc: a directory or an ISO 9660 image")
        ->required()
        ->check(valueCheck("--disc", nullptr, ""));
    line.addValue(line.app, "--card", request.card, "PATH",
                  "the memory card: a directory or a card image; each run uses a fresh\n"
                  "copy, so the card is never written (default: an empty card)")
        ->check(valueCheck("--card", nullptr, ""));
    line.addValue(line.app, "--language", request.language, "N|en|es", "as for the menu (default: as the menu)")
        ->check(valueCheck("--language", validLanguage, "a number 0-31, en or es"));
    line.addValue(line.app, "--video", request.video, "ntsc|pal", "as for the menu (default: as the menu)")
        ->check(valueCheck("--video", validVideo, "ntsc or pal"));
    line.addValue(line.app, "--out", request.out, "DIR", "where the pictures go (made when missing)")
        ->required()
        ->check(valueCheck("--out", nullptr, ""));
    if (int status = line.parse(argc, argv); status >= 0) return status;
    struct stat info;
    for (const std::string* path : {&request.disc, &request.card}) {
        if (path->empty()) continue;
        if (stat(path->c_str(), &info) != 0)
            return line.usageError((path == &request.disc ? "--disc " : "--card ") + *path + ": " +
                                   std::strerror(errno));
    }
    // The runs start in other folders' terms: every path they get is absolute.
    std::error_code ignored;
    request.disc = fs::absolute(request.disc, ignored).string();
    if (!request.card.empty()) request.card = fs::absolute(request.card, ignored).string();
    return makePages(request);
}
