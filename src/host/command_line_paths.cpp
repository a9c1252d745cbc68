// The host paths of the command line and the settings file: a settings file's paths read
// as written there, the output paths checked before a run, and every path made absolute.
#include "host/command_line_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/settings_file.h"

namespace fs = std::filesystem;

namespace {

// Without "." and the trailing slash; ".." stays, as it means what the folders' links make it.
std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code failed;
    fs::path absolute = fs::absolute(path, failed);
    if (failed) return path;
    fs::path tidy;
    for (const fs::path& part : absolute)
        if (!part.empty() && part != ".") tidy /= part;
    return tidy.string();
}

}  // namespace

// A settings file's path value: ~ and ~/ are the home folder, ~user that user's, and a
// relative path starts at the file's folder. False, with why, for a ~ that names nobody.
bool settingsPathValue(const std::string& value, const std::string& settingsFile, std::string& path, std::string& why) {
    path = value;
    if (value.empty()) return true;
    if (value[0] == '~') {
        size_t slash = value.find('/');
        std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string rest = slash == std::string::npos ? "" : value.substr(slash);
        std::string home;
        if (user.empty()) {
            const char* variable = std::getenv("HOME");
            if (variable && *variable)
                home = variable;
            else
                why = "~ needs HOME to be set";
        } else if (const passwd* entry = getpwnam(user.c_str()); entry && entry->pw_dir && *entry->pw_dir) {
            home = entry->pw_dir;
        } else {
            why = "there is no user '" + hostSettingsShown(user) + "'";
        }
        if (home.empty()) return false;
        path = home + rest;
        return true;
    }
    if (fs::path(value).is_absolute()) return true;
    path = (fs::path(settingsFile).parent_path() / fs::path(value)).lexically_normal().string();
    return true;
}

// Why a settings file's path cannot be used ("" when it can): the disc must exist; the card
// may be a folder still to be made, in a folder that exists.
std::string whyPathUnusable(const std::string& key, const std::string& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) == 0) return "";
    if (key == "card" && errno == ENOENT) {
        fs::path parent = fs::path(path).parent_path();
        if (parent.empty() || (stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return "";
        return "its folder " + parent.string() + " does not exist";
    }
    return std::strerror(errno);
}

// Why a file cannot be written at path ("" when it can), without creating it.
std::string whyNotWritable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "it is a directory";
        if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
        return "";
    }
    if (errno != ENOENT) return std::strerror(errno);
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) parent = ".";
    if (stat(parent.c_str(), &info) != 0) return "folder " + parent.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return parent.string() + " is not a folder";
    if (access(parent.c_str(), W_OK | X_OK) != 0) return "folder " + parent.string() + ": " + std::strerror(errno);
    return "";
}

// Every host path given, made absolute once, here: a started program runs in its own
// folder, so nothing after this may depend on the folder gantrova was started in.
void makePathsAbsolute(HostOptions& options) {
    for (std::string* path : {&options.discPath, &options.cardPath, &options.inputScript, &options.screenshotPath,
                              &options.framesDir, &options.audioOutPath, &options.settingsPath})
        *path = absolutePath(*path);
    // The emulator's program word, when it names a file rather than a command in PATH.
    size_t start = options.emulator.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos) return;
    size_t end = std::min(options.emulator.find_first_of(" \t\n\v\f\r", start), options.emulator.size());
    std::string program = options.emulator.substr(start, end - start);
    if (program.find('/') != std::string::npos && program.find("{}") == std::string::npos)
        options.emulator.replace(start, end - start, absolutePath(program));
}
