// gantrova iso: a disc folder made into the ISO 9660 image the console reads, checked
// before it is written and read back through the menu's own reader after.
#pragma once
#include <cstdint>
#include <functional>

// How far making an image has got, for a caller that follows it.
enum class IsoStage {
    kStarted,  // the image's unnamed file is open in OUT's folder, nothing written yet
    kWriting,  // a piece of the image is written (bytes: all written so far)
    kWritten,  // the whole image is written and synced
    kChecked,  // every file the menu reads came back from the image with its bytes
    kInPlace,  // the image is at OUT
};
using IsoProgress = std::function<void(IsoStage stage, int64_t bytes)>;

// argv[0] is "iso". 0 done; 1 when check finds an error (without --force), the image
// cannot be written, or a file reads back wrong; 2 on a usage error.
int isoCommand(int argc, char** argv);
// The same, telling progress each stage as it is reached.
int isoCommandFollowed(int argc, char** argv, const IsoProgress& progress);
