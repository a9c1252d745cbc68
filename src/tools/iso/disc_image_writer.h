// The ISO 9660 image of a disc folder, written with libisofs: the primary volume's names
// as the console's disc driver reads them (ISO level 1: 8.3 names in capitals with their
// ";1" version), with Rock Ridge and Joliet names beside them for PC readers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DiscImageSettings {
    std::string volume;  // the volume identifier: A-Z, 0-9 and _, 32 at most
    int64_t epoch = 0;   // every date on the image, in seconds since 1970-01-01 UTC
};

// What the folder holds, read once so that the image and its check see the same files.
struct DiscFolderEntry {
    std::string path;      // its path under the folder, "/" between names ("APPS/HELLO")
    std::string source;    // the host file read for it (a link's target); "" for a folder
    bool folder = false;   // a folder, else a file
    bool program = false;  // a file with an execute bit: kept as one in Rock Ridge
};
struct DiscFolder {
    std::vector<DiscFolderEntry> entries;  // parents before their children, names in byte order
    std::vector<std::string> leftOut;      // "PATH: why" for each entry the image does not take
    int64_t bytes = 0;                     // the files' bytes in all
};

// Reads the folder's tree; false with the reason when a part of it cannot be read. Left
// out (and named in leftOut): links, which the menu never follows on a folder disc, and
// what is neither a file nor a folder.
bool readDiscFolder(const std::string& folder, DiscFolder& tree, std::string& error);

// Writes the image of the tree to fd from its current position, calling written (when
// given) with the bytes written so far after each piece; false with the reason.
bool writeDiscImage(const DiscFolder& tree, const DiscImageSettings& settings, int fd,
                    const std::function<void(int64_t bytes)>& written, std::string& error);
