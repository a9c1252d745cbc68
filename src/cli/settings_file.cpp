// Reading the settings file. Only the shape of each line is checked here; which
// keys exist and what values they take is the command line's business.
#include "cli/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

// Far more than any hand-written settings file; a bigger one is a wrong path.
static constexpr off_t kMaxSettingsBytes = 1 << 20;

std::string hostDefaultSettingsPath() {
    // Relative values of the XDG variables are invalid and must be ignored.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/') return std::string(configHome) + "/gantrova/gantrova.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/gantrova/gantrova.conf";
    return "";
}

static std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string hostSettingsShown(const std::string& text) {
    static constexpr size_t kShownCharacters = 80;
    std::string shown;
    size_t characters = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (characters++ == kShownCharacters) return shown + "...";
        auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
        size_t length = byte(0) < 0x80             ? 1
                        : (byte(0) & 0xE0) == 0xC0 ? 2
                        : (byte(0) & 0xF0) == 0xE0 ? 3
                        : (byte(0) & 0xF8) == 0xF0 ? 4
                                                   : 0;
        bool valid = length > 0 && at + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i) valid = (byte(i) & 0xC0) == 0x80;
        // Control characters (C0, DEL and C1) and bytes that are no UTF-8 go by their value,
        // so that a terminal shows them instead of obeying them.
        bool control = byte(0) < 0x20 || byte(0) == 0x7F || (valid && byte(0) == 0xC2 && byte(1) < 0xA0);
        if (valid && !control) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        for (size_t i = 0; i < (valid ? length : 1); ++i) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte(i));
            shown += escaped;
        }
        at += valid ? length : 1;
    }
    return shown;
}

// The whole file, read from a regular file only and never past the limit: opening does not
// wait on a FIFO, and a size of 0 by stat (a /proc file) does not mean there is nothing to read.
static bool readWhole(const std::string& path, std::string& bytes, std::string& error, bool& missing) {
    missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = path + ": cannot read the settings file: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsBytes) {
        error = path + ": cannot read the settings file: " +
                (S_ISDIR(info.st_mode) ? "it is a directory" : "not a regular file of at most 1 MiB");
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bytes.clear();
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": cannot read the settings file: " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > static_cast<size_t>(kMaxSettingsBytes)) {
            error = path + ": cannot read the settings file: not a regular file of at most 1 MiB";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

SettingsRead hostReadSettings(const std::string& path, std::vector<SettingsLine>& lines, std::string& error) {
    lines.clear();
    std::string bytes;
    bool missing = false;
    if (!readWhole(path, bytes, error, missing)) return missing ? SettingsRead::kMissing : SettingsRead::kFailed;
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    size_t at = bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    int number = 0;
    std::map<std::string, int> keyLines;  // the line each key was given on
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        size_t equals = line.find('=');
        std::string key = equals == std::string::npos ? "" : trim(line.substr(0, equals));
        if (key.empty()) {
            error = where + "expected 'key = value', got '" + hostSettingsShown(line) + "'";
            return SettingsRead::kFailed;
        }
        std::string value = trim(line.substr(equals + 1));
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            if (value.size() < 2 || value.back() != value.front()) {
                error = where + "the quote that opens the value of " + hostSettingsShown(key) + " is not closed";
                return SettingsRead::kFailed;
            }
            value = value.substr(1, value.size() - 2);
        }
        auto [earlier, first] = keyLines.emplace(key, number);
        if (!first) {
            error = where + hostSettingsShown(key) + " is given twice (first at line " +
                    std::to_string(earlier->second) + ")";
            return SettingsRead::kFailed;
        }
        lines.push_back(SettingsLine{number, key, value});
    }
    return SettingsRead::kRead;
}
