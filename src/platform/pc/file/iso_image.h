// Looking a path up in an ISO 9660 disc image, by the names its author gave: the Rock
// Ridge name (long, with its letter case), else the Joliet name, else the primary
// volume's 8.3 name. Letter case never matters and a version suffix (";1") may be given
// or left out, as the console's disc driver allows; of names differing only in case, the
// one a disc directory would give wins (discNamePreferred). A folder Rock Ridge moved to
// rr_moved for being too deep is found where its author put it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IsoImageEntry {
    int64_t start = 0;  // byte offset of the extent in the image
    int64_t size = 0;
    bool directory = false;
    uint32_t mode = 0;  // Rock Ridge permission bits (st_mode), 0 when the entry has none
};

// Finds parts (path components, none empty, "." or "..") in the image at imagePath.
// False when the image is no ISO 9660 volume, the path is not there, or a record on the
// way is damaged (an extent outside the image, a directory too large to be real).
bool isoImageFind(const std::string& imagePath, const std::vector<std::string>& parts, IsoImageEntry& entry);
