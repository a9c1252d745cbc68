// The iso subcommand: its command line, check's word on the folder, the image written
// beside OUT, read back through the menu's file client, and put in place.
#include "tools/iso/iso_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/check/check_command.h"
#include "tools/iso/disc_image_writer.h"
#include "tools/iso/image_file.h"
#include "tools/iso/image_readback.h"
#include "tools/shared/tool_command_line.h"

namespace {

// Printed as the command's help, so it must keep telling the rules the code below keeps: check
// before writing, --force, the read-back of the menu's files, OUT whole or not at all, and the
// fixed epoch.
const char kIsoDescription[] =
    "Writes the disc folder DIR as the ISO 9660 image OUT.iso: names as the console reads\n"
    "them (8.3 in capitals, with their ;1 version), with Rock Ridge and Joliet names beside\n"
    "them. DIR is checked first as gantrova check does (on an empty card); an error stops it\n"
    "unless --force is given. The image is then read back through the menu's own disc reader,\n"
    "and every file the menu reads must come back with its bytes. OUT is written whole or not\n"
    "at all. The same folder gives the same image, byte for byte: every date on it is\n"
    "SOURCE_DATE_EPOCH when that is set, else 1970-01-01 00:00:00 UTC.";

const char kIsoFooter[] =
    "Exit status: 0 written, 1 check found an error, the image cannot be written or reads\n"
    "back wrong (nothing is written then), 2 usage error.";

// The volume identifier's characters and length (ECMA-119 d-characters, 32 at most).
constexpr size_t kVolumeLength = 32;
// The last second an ISO 9660 directory record can date: its year is a byte after 1900.
constexpr long long kLatestEpoch = 5869583999LL;  // 2155-12-31 23:59:59 UTC

// The d-characters a volume name may hold. Both callers make small letters capitals before asking,
// so 'a' is never tested as it stands.
bool volumeCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The folder's own name as a volume identifier.
std::string volumeFromFolder(const std::string& folder) {
    // A trailing slash survives lexically_normal ("disc/" keeps it), which leaves an empty last
    // part, so the parent's name is taken instead. For "/" both are empty, and the default name
    // below is used.
    std::string name = std::filesystem::absolute(folder).lexically_normal().filename().string();
    if (name.empty()) name = std::filesystem::absolute(folder).lexically_normal().parent_path().filename().string();
    std::string volume;
    // Each character is made a capital, anything else becomes '_', and only the first 32 are kept:
    // "/home/u/my-disc" gives "MY_DISC".
    for (char c : name) {
        if (volume.size() == kVolumeLength) break;
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        volume += volumeCharacter(upper) ? upper : '_';
    }
    return volume.empty() ? "GANTROVA" : volume;
}

// SOURCE_DATE_EPOCH, or the fixed epoch 0; false with the reason when it is set but no date.
bool imageEpoch(int64_t& epoch, std::string& error) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    epoch = 0;
    if (!text || !*text) return true;
    std::string value = text;
    errno = 0;
    // An unset or empty variable gives epoch 0. Only up to 11 decimal digits are taken, so a sign,
    // a space or an exponent ("-5", " 12", "1e9") becomes -1 and is refused. Eleven digits cannot
    // overflow long long, and errno is checked all the same.
    long long seconds = value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 11
                            ? std::strtoll(text, nullptr, 10)
                            : -1;
    if (seconds < 0 || seconds > kLatestEpoch || errno != 0) {
        error = "SOURCE_DATE_EPOCH=" + value + " is no date: it takes seconds since 1970 (at most " +
                std::to_string(kLatestEpoch) + ", the end of 2155)";
        return false;
    }
    epoch = seconds;
    return true;
}

// stat follows links, so a link to a folder counts as a folder here, both for accepting DIR and
// for refusing OUT.
bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether path, once made absolute with its links resolved, lies inside folder.
bool insideFolder(const std::string& path, const std::string& folder) {
    std::error_code ignored;
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest as
    // written. OUT's parent is therefore compared even when it has not been made yet.
    std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
    std::string resolvedParent = std::filesystem::weakly_canonical(parent, ignored).string();
    std::string resolvedFolder = std::filesystem::weakly_canonical(folder, ignored).string();
    // The trailing "/" keeps a sibling with a longer name outside: with folder /d, /d/sub/x.iso is
    // inside and /dd/x.iso is not.
    return resolvedParent == resolvedFolder || resolvedParent.rfind(resolvedFolder + "/", 0) == 0;
}

// An empty card of the command's own: what the disc is judged by must not depend on the
// user's card, and the user's card is not made or changed.
struct ScratchCard {
    std::string path;
    ScratchCard() {
        const char* temporary = std::getenv("TMPDIR");
        // mkdtemp replaces XXXXXX in place. When it fails, path stays empty and errno holds the
        // reason, which the command reports.
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/gantrova-iso-card-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    // Removes the card with everything check put in it, on every return from the command; errors
    // are ignored.
    ~ScratchCard() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchCard(const ScratchCard&) = delete;
    ScratchCard& operator=(const ScratchCard&) = delete;
};

}  // namespace

// Runs the followed form with no callback; the step lambda below skips an empty one.
int isoCommand(int argc, char** argv) { return isoCommandFollowed(argc, argv, nullptr); }

int isoCommandFollowed(int argc, char** argv, const IsoProgress& progress) {
    ToolCommandLine line("iso", kIsoDescription, kIsoFooter);
    line.app.get_formatter()->column_width(18);
    std::string folder, out, volume, emulator, config;
    bool force = false;
    std::vector<std::string> more;
    const char* const kTakesTwo = "takes the disc folder DIR and the image OUT.iso";
    line.whenMissing(line.app.add_option("DIR", folder, "the disc folder, as gantrova --disc takes it")->required(),
                     kTakesTwo);
    line.whenMissing(line.app.add_option("OUT.iso", out, "the image to write (replaced when it is there)")->required(),
                     kTakesTwo);
    line.app.add_option("MORE", more)->group("");  // any more arguments, told below
    CLI::Option* volumeOption = line.addValue(line.app, "--volume", volume, "NAME",
                                              "the volume name: A-Z, 0-9 and _, 32 at most (small letters are\n"
                                              "made capitals; default: DIR's own name)");
    line.addFlag(line.app, "--force", force, "write the image even when check finds an error");
    CLI::Option* emulatorOption = line.addValue(line.app, "--emulator", emulator, "CMD",
                                                "the command that runs console (MIPS) programs, for check\n"
                                                "(default: the settings file's emulator)");
    CLI::Option* configOption = line.addValue(line.app, "--config", config, "FILE",
                                              "the settings file to read the emulator from (default\n"
                                              "$XDG_CONFIG_HOME/gantrova/gantrova.conf)");
    // A status of 0 or more from parse ends the command with that status.
    if (int status = line.parse(argc, argv); status >= 0) return status;
    // MORE gathers surplus arguments only to refuse them, with the same words as a missing one.
    if (!more.empty()) return line.usageError(kTakesTwo);
    if (folder.empty() || out.empty()) return line.usageError("an empty file name");
    if (!isFolder(folder)) return line.usageError(folder + " is not a folder");
    if (isFolder(out)) return line.usageError(out + " is a folder: OUT.iso names the image file");
    // Refused before anything is written, since an image inside DIR would be read in as one of its
    // own files.
    if (insideFolder(out, folder))
        return line.usageError(out + " is inside " + folder + ": the image would hold itself");
    // An explicit --volume "" is refused. Without the option, an empty volume means DIR's own
    // name.
    if (volumeOption->count() > 0 && volume.empty()) return line.usageError("option '--volume' needs a name");
    if (volume.empty()) volume = volumeFromFolder(folder);
    // The name is made capitals and then checked character by character: "my_disc" passes as
    // "MY_DISC", while "a-b" is refused. The size test sits inside the loop, which runs at least
    // once because volume is not empty here.
    for (char& c : volume) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char c : volume)
        if (!volumeCharacter(c) || volume.size() > kVolumeLength)
            return line.usageError("--volume " + volume + ": a volume name takes A-Z, 0-9 and _, 32 at most");
    // The 0 is overwritten by imageEpoch on the next lines, or the command stops there.
    DiscImageSettings settings{volume, 0};
    std::string error;
    if (!imageEpoch(settings.epoch, error)) return line.usageError(error);
    bool configGiven = configOption->count() > 0;
    if (configGiven && config.empty()) return line.usageError("option '--config' needs a file");
    CheckSetup setup;
    // setup comes from the settings file first. --emulator then overrides it, and emulatorFrom
    // records where the emulator came from.
    if (error = readEmulatorSetting(config, configGiven, setup); !error.empty()) return line.usageError(error);
    if (emulatorOption->count() > 0) {
        setup.emulator = emulator;
        setup.emulatorFrom = "--emulator";
    }

    // Check runs on a fresh empty card, so its findings do not depend on the user's card. The
    // card's destructor removes it on every return below.
    ScratchCard card;
    if (card.path.empty()) return line.failure(std::string("cannot make a scratch card: ") + std::strerror(errno));
    CheckReport report = checkDevices(folder, card.path, setup);
    std::string findings = formatFindingsText(report);
    std::fwrite(findings.data(), 1, findings.size(), stderr);
    if (report.errors() > 0 && !force)
        return line.failure(folder + ": check found " + std::to_string(report.errors()) +
                            (report.errors() == 1 ? " error" : " errors") +
                            "; no image is written (--force writes it all the same)");
    // Taken before the image exists. These device paths are the ones the written image must give
    // back with the folder's bytes.
    std::vector<std::string> named = filesTheMenuReads();

    DiscFolder tree;
    if (!readDiscFolder(folder, tree, error)) return line.failure(error);
    // Files readDiscFolder leaves out are reported, but they do not stop the command.
    for (const std::string& left : tree.leftOut) std::fprintf(stderr, "gantrova: iso: left out %s\n", left.c_str());
    PendingImageFile image;
    // From here on, an early return leaves OUT as it was, because the pending file is thrown away
    // by its destructor unless place has run.
    if (!image.open(out, error)) return line.failure(error);
    // isoCommand passes no progress callback, so a stage is told only when a callback is there.
    auto step = [&](IsoStage stage, int64_t bytes) {
        if (progress) progress(stage, bytes);
    };
    step(IsoStage::kStarted, 0);
    int64_t written = 0;
    // written keeps the last total the writer reported. It is used for the later stages and for
    // the closing message.
    bool made = writeDiscImage(
        tree, settings, image.fd(),
        [&](int64_t bytes) {
            written = bytes;
            step(IsoStage::kWriting, bytes);
        },
        error);
    // The image is synced before it is read back and named, so its bytes are on storage before
    // OUT's name points at them.
    if (!made || !image.sync(error)) return line.failure(error + "; nothing is written");
    step(IsoStage::kWritten, written);
    // Read through readPath because the file has no name yet. The call also sets the host's disc
    // back to the folder.
    std::vector<std::string> problems = compareImageWithFolder(named, folder, image.readPath());
    for (const std::string& problem : problems) std::fprintf(stderr, "gantrova: iso: %s\n", problem.c_str());
    if (!problems.empty()) return line.failure("the image does not read back as the folder; nothing is written");
    step(IsoStage::kChecked, written);
    // Only now does OUT change, in one step, after the image has been written, synced and read
    // back.
    if (!image.place(error)) return line.failure(error);
    step(IsoStage::kInPlace, written);
    std::fprintf(stderr,
                 "gantrova: iso: wrote %s (%lld bytes, %zu files); the %zu files the menu reads read back the same\n",
                 out.c_str(), static_cast<long long>(written), tree.entries.size(), named.size());
    return 0;
}
