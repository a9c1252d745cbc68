// A written disc image read back through the menu's own file client, as the menu will
// read it, and compared with the folder it was made from.
#pragma once
#include <string>
#include <vector>

// The disc's files the menu reads, in the order it reads them: the installation list and
// each file it copies from the disc, the menu file, and each item's thumbnail and
// program on the disc. Read with the system's own readers from the disc hostOptions()
// names; files that are not there are left out (check reports them).
std::vector<std::string> filesTheMenuReads();

// Each of those device paths read from the image (an ISO 9660 file) and from the folder;
// one message for each file the image lacks or holds with other bytes, none when all match.
// Leaves hostOptions() with the folder as its disc.
std::vector<std::string> compareImageWithFolder(const std::vector<std::string>& devicePaths, const std::string& folder,
                                                const std::string& image);
