// Reading the settings file. Only the shape of each line is checked here; which
// keys exist and what values they take is the command line's business.
#include "host/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Far more than any hand-written settings file; a bigger one is a wrong path.
static constexpr off_t kMaxSettingsBytes = 1 << 20;

// Gives XDG_CONFIG_HOME/gantrova/gantrova.conf when that variable is absolute, or else
// HOME/.config/gantrova/gantrova.conf, so HOME=/home/u gives
// /home/u/.config/gantrova/gantrova.conf. It returns an empty string when neither variable is
// usable.
std::string hostDefaultSettingsPath() {
    // Relative values of the XDG variables are invalid and must be ignored.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/') return std::string(configHome) + "/gantrova/gantrova.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/gantrova/gantrova.conf";
    return "";
}

// Strips only spaces and tabs; text that is all blanks gives an empty string.
static std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

static bool readWhole(const std::string& path, std::string& bytes, std::string& error, bool& missing) {
    // missing is true only when open fails with ENOENT, so the caller can tell a file that is
    // absent from one it cannot read.
    missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = path + ": cannot read the settings file: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Directories, other non-regular files and anything over 1 MiB are refused before a byte is
    // read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsBytes) {
        error = path + ": cannot read the settings file: " +
                (S_ISDIR(info.st_mode) ? "it is a directory" : "not a regular file of at most 1 MiB");
        close(fd);
        return false;
    }
    bytes.clear();
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is tried again rather than reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": cannot read the settings file: " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

SettingsRead hostReadSettings(const std::string& path, std::vector<SettingsLine>& lines,
                              std::string& error) {
    // On a malformed line the result is kFailed, but lines still holds the entries read before
    // that line.
    lines.clear();
    std::string bytes;
    bool missing = false;
    if (!readWhole(path, bytes, error, missing)) return missing ? SettingsRead::kMissing : SettingsRead::kFailed;
    size_t at = 0;
    int number = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        // Moving past the newline means a final newline ends the loop without adding an empty
        // line.
        at = end + 1;
        // Blank and comment lines are counted too, so an error names the line's number in the file
        // as written.
        ++number;
        // Drops the carriage return of a CRLF file.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t equals = line.find('=');
        // A line with no '=', or with nothing before it, gets an empty key and is reported as
        // malformed.
        std::string key = equals == std::string::npos ? "" : trim(line.substr(0, equals));
        if (key.empty()) {
            error = path + ":" + std::to_string(number) + ": expected 'key = value', got '" + line + "'";
            return SettingsRead::kFailed;
        }
        std::string value = trim(line.substr(equals + 1));
        // Matching outer quotes are removed, so 'a b' gives a b. A lone quote character is kept,
        // and a value may be empty.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        lines.push_back(SettingsLine{number, key, value});
    }
    return SettingsRead::kRead;
}
