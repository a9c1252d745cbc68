// The card the card-image target starts from: a formatted card holding a save
// directory with the menu file and its icon description, nested directories and a
// file of several clusters.
#pragma once
#include <string>

// Writes that card to `path` (with spare bytes and ECC when ecc); false on failure.
bool cardSeedImage(const std::string& path, bool ecc);
