// The built-in resources: constant byte blocks carried inside the executable.
// Sizes are fixed when the program is built; each block is followed by one NUL
// byte (not counted in its size) so that the texts can be read as C strings.
#pragma once
#include <cstddef>
#include <cstdint>

struct ResourceBlock {
    const unsigned char* bytes;  // first byte of the block
    const unsigned char* end;    // one past the last byte (the NUL guard)
    uint32_t size() const { return static_cast<uint32_t>(end - bytes); }
};

// Pictures (baseline JPEG, three components).
extern const ResourceBlock picSplash;          // 530 x 530, splash after the screen set-up
extern const ResourceBlock picMainBackground;  // 530 x 530, drawn at (-10, -11)
extern const ResourceBlock picLegendLeftEs;    // 99 x 15 at (145, 484)
extern const ResourceBlock picLegendLeftEn;
extern const ResourceBlock picLegendRightEs;  // 99 x 15 at (278, 484)
extern const ResourceBlock picLegendRightEn;
extern const ResourceBlock picAboutBackground;    // 530 x 530, drawn at (-11, -10)
extern const ResourceBlock picLoadingBackground;  // 530 x 530, drawn at (-10, -11)
extern const ResourceBlock picLoadingCaptionEs;   // 497 x 55 at (7, 200)
extern const ResourceBlock picLoadingCaptionEn;
extern const ResourceBlock picAboutHeaderEs;  // 400 x 45 at (56, 25)
extern const ResourceBlock picAboutHeaderEn;
extern const ResourceBlock picDefaultThumb;  // 130 x 155, stands in for a missing thumbnail

// PCX pictures (8-bit, run-length encoded, 256-entry palette trailer).
extern const ResourceBlock pcxNextPage;  // 44 x 30 at (460, 0)
extern const ResourceBlock pcxPrevPage;  // 44 x 30 at (5, 0)

// Bitmap fonts.
extern const ResourceBlock font8x8;    // 1,024 bytes: codes 32..159, 8 bytes a glyph
extern const ResourceBlock font16x16;  // 8,192 bytes: two banks of 128 glyphs, 32 bytes a glyph

// Music, card icon, IOP module, loader.
extern const ResourceBlock modSong;      // 4-channel ProTracker module
extern const ResourceBlock amigamodIrx;  // the IOP music module image
extern const ResourceBlock cardIcon;     // memory-card icon model, written as gantrova.icn
extern const ResourceBlock loaderElf;    // the resident loader program, as built

// About texts, lines separated by newlines.
extern const ResourceBlock aboutTextEn;
extern const ResourceBlock aboutTextEs;
