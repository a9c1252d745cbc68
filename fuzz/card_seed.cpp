/*
 * Formats and loads a card at the path, adds a save directory with a text file and a 964-byte
 * icon, directories A and A/B with a one-byte file, and a 5000-byte root file, then commits the
 * result back to that same path.
 */
#include "card_seed.h"

#include <cstdint>
#include <vector>

#include "platform/pc/file/card_image.h"

static std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool cardSeedImage(const std::string& path, bool ecc) {
    CardImage image;
    if (!cardImageFormat(path, ecc) || !cardImageLoad(path, image)) return false;
    std::vector<uint8_t> icon(964, 0);
    icon[0] = 'P', icon[1] = 'S', icon[2] = '2', icon[3] = 'D';
    std::vector<uint8_t> big(5000);
    // Because 251 does not divide 1024, the same offset in two 1024-byte blocks holds different
    // bytes, for example 0 at offset 0 and 20 at offset 1024.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
    bool good = cardImageMakeDirectory(image, {"GANTROVA"}) &&
                cardImageWriteFile(image, {"GANTROVA", "GANTROVA.XML"},
                                   text("<gantrova>\n<item>\n<name>\nDemo\n</item>\n</gantrova>\n")) &&
                cardImageWriteFile(image, {"GANTROVA", "icon.sys"}, icon) && cardImageMakeDirectory(image, {"A"}) &&
                cardImageMakeDirectory(image, {"A", "B"}) &&
                cardImageWriteFile(image, {"A", "B", "C.BIN"}, text("c")) && cardImageWriteFile(image, {"BIG"}, big);
    return good && cardImageCommit(image, path);
}
