// Directory listing, removal and free space on a card image, with the same bounds and
// loop checks as the file walk: every chain is followed at most once around the card.
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/card_image_layout.h"

using namespace card_layout;

namespace {

// A directory's entries: its first cluster (relative), its entry count and the
// absolute clusters holding them.
struct DirectoryView {
    uint32_t firstCluster = 0;
    uint32_t length = 0;
    std::vector<uint32_t> clusters;
};

bool openDirectory(const CardImage& image, uint32_t first, uint32_t length, DirectoryView& view) {
    view.firstCluster = first;
    view.length = length;
    if (length < 2 || !walkChain(image, first, (static_cast<uint64_t>(length) + 1) / 2, view.clusters)) return false;
    for (uint32_t& cluster : view.clusters) {
        cluster += image.allocOffset;
        if (clusterBad(image, cluster)) return false;
    }
    return true;
}

EntryPlace entryPlace(const DirectoryView& view, uint32_t index) {
    return {view.clusters[index / 2], index % 2 * kEntrySize};
}

const uint8_t* entryAt(const CardImage& image, EntryPlace place) {
    return clusterBytes(image, place.cluster, place.offset);
}

// The existing entry named `name` (exact case, "." and ".." not counted).
bool findEntry(const CardImage& image, const DirectoryView& view, const std::string& name, EntryPlace& place) {
    for (uint32_t i = 2; i < view.length; ++i) {
        EntryPlace at = entryPlace(view, i);
        const uint8_t* entry = entryAt(image, at);
        if (entryExists(entry) && entryName(entry) == name) {
            place = at;
            return true;
        }
    }
    return false;
}

// Opens the directory named by parts[0 .. count); the kind met otherwise.
CardEntryKind openPath(const CardImage& image, const std::vector<std::string>& parts, size_t count,
                       DirectoryView& view) {
    uint32_t rootLength = get32le(clusterBytes(image, image.rootCluster + image.allocOffset, 0) + kEntryLength);
    if (!openDirectory(image, image.rootCluster, rootLength, view)) return CardEntryKind::Broken;
    for (size_t i = 0; i < count; ++i) {
        EntryPlace place;
        if (!findEntry(image, view, parts[i], place)) return CardEntryKind::Missing;
        const uint8_t* entry = entryAt(image, place);
        if (!entryIsDirectory(entry)) return CardEntryKind::File;
        DirectoryView inner;
        if (!openDirectory(image, get32le(entry + kEntryCluster), get32le(entry + kEntryLength), inner))
            return CardEntryKind::Broken;
        view = std::move(inner);
    }
    return CardEntryKind::Directory;
}

// Marks a chain free up to its end marker; the chain is walked whole before anything
// changes, so a damaged chain leaves the FAT as it was.
bool freeChain(CardImage& image, uint32_t first) {
    std::vector<uint32_t> chain;
    if (!walkChain(image, first, kWholeChain, chain)) return false;
    for (uint32_t cluster : chain)
        if (!writeFat(image, cluster, kFree)) return false;
    return true;
}

}  // namespace

CardEntryKind cardImageList(const CardImage& image, const std::vector<std::string>& parts,
                            std::vector<CardListEntry>& entries) {
    entries.clear();
    DirectoryView view;
    CardEntryKind kind = openPath(image, parts, parts.size(), view);
    if (kind != CardEntryKind::Directory) return kind;
    for (uint32_t i = 2; i < view.length; ++i) {
        const uint8_t* entry = entryAt(image, entryPlace(view, i));
        if (!entryExists(entry)) continue;
        entries.push_back({entryName(entry), entryIsDirectory(entry), get32le(entry + kEntryLength)});
    }
    return kind;
}

CardRemoveResult cardImageRemove(CardImage& image, const std::vector<std::string>& parts) {
    if (parts.empty()) return CardRemoveResult::NotEmpty;
    DirectoryView parent;
    CardEntryKind kind = openPath(image, parts, parts.size() - 1, parent);
    if (kind == CardEntryKind::Broken) return CardRemoveResult::Broken;
    if (kind != CardEntryKind::Directory) return CardRemoveResult::Missing;
    EntryPlace place;
    if (!findEntry(image, parent, parts.back(), place)) return CardRemoveResult::Missing;
    const uint8_t* entry = entryAt(image, place);
    uint32_t first = get32le(entry + kEntryCluster), length = get32le(entry + kEntryLength);
    if (entryIsDirectory(entry)) {
        DirectoryView inner;
        if (!openDirectory(image, first, length, inner)) return CardRemoveResult::Broken;
        for (uint32_t i = 2; i < inner.length; ++i)
            if (entryExists(entryAt(image, entryPlace(inner, i)))) return CardRemoveResult::NotEmpty;
        if (!freeChain(image, first)) return CardRemoveResult::Broken;
    } else if (length > 0 && first != kChainEnd) {
        if (!freeChain(image, first)) return CardRemoveResult::Broken;
    }
    uint8_t* changed = clusterBytesForWrite(image, place.cluster, place.offset);
    put16le(changed + kEntryMode, get16le(changed + kEntryMode) & ~kModeExists);
    return CardRemoveResult::Removed;
}

bool cardImageFreeClusters(const CardImage& image, uint32_t& freeClusters) {
    freeClusters = 0;
    for (uint32_t n = 0; n < image.allocEnd; ++n) {
        uint32_t value;
        if (!readFat(image, n, value)) return false;
        if (!(value & kInUse)) ++freeClusters;
    }
    return true;
}
