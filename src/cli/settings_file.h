// The settings file: `key = value` lines that stand for long options, so that a
// launcher started from a menu entry needs no command line.
#pragma once
#include <string>
#include <vector>

struct SettingsLine {
    int line;           // 1-based line number in the file
    std::string key;    // the long option's name without "--"
    std::string value;  // trimmed, one pair of surrounding quotes removed
};

// $XDG_CONFIG_HOME/gantrova/gantrova.conf, else ~/.config/gantrova/gantrova.conf;
// empty when neither variable gives a place.
std::string hostDefaultSettingsPath();

enum class SettingsRead { kRead, kMissing, kFailed };

// Text from the file as a message shows it: control characters escaped (\xNN), cut after
// 80 characters.
std::string hostSettingsShown(const std::string& text);

// Reads the file into lines. kMissing when it does not exist (nothing else
// done); kFailed with a message naming the file (and the line, for a line that
// is no `key = value`, a quote left open or a key given twice) when it cannot be
// read or is malformed. The file is read only when it is a regular file, and
// only up to 1 MiB; a UTF-8 byte-order mark before the first line is skipped.
SettingsRead hostReadSettings(const std::string& path, std::vector<SettingsLine>& lines, std::string& error);
