// The gantrova command line, inside: the host paths it takes (command_line_paths.cpp).
#pragma once
#include <string>

#include "platform/pc/run/run.h"

// A settings file's path value: ~ and ~/ are the home folder, ~user that user's, and a
// relative path starts at the file's folder. False, with why, for a ~ that names nobody.
bool settingsPathValue(const std::string& value, const std::string& settingsFile, std::string& path, std::string& why);
// Why a settings file's path cannot be used ("" when it can).
std::string whyPathUnusable(const std::string& key, const std::string& path);
// Why a file cannot be written at path ("" when it can), without creating it.
std::string whyNotWritable(const std::string& path);
// Every host path of the options made absolute, and the emulator's program when it names a file.
void makePathsAbsolute(HostOptions& options);
