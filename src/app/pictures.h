// The built-in pictures as start-up decodes them, each kept for the whole run,
// and the palette offsets of the two PCX pictures.
#pragma once
#include <cstdint>

#include "ui/draw.h"

struct BuiltInPictures {
    Rgb24Image* splash;             // 530 x 530
    Rgb24Image* mainBackground;     // 530 x 530
    Rgb24Image* legendLeftEs;       // 99 x 15
    Rgb24Image* legendLeftEn;
    Rgb24Image* legendRightEs;
    Rgb24Image* legendRightEn;
    Rgb24Image* aboutBackground;    // 530 x 530
    Rgb24Image* loadingBackground;  // 530 x 530
    Rgb24Image* loadingCaptionEs;   // 497 x 55
    Rgb24Image* loadingCaptionEn;
    Rgb24Image* aboutHeaderEs;      // 400 x 45
    Rgb24Image* aboutHeaderEn;
    Rgb24Image* defaultThumb;       // 130 x 155; released at the hand-off
};

extern BuiltInPictures builtInPictures;

// Palette offsets in colorTable, noted by start-up when it loads the palettes.
extern int pcxNextPagePaletteOffset;
extern int pcxPrevPagePaletteOffset;

// Decodes a built-in JPEG into a newly allocated picture; a failed allocation
// stops the program with "fallo reservando memoria\n".
Rgb24Image* decodeBuiltInPicture(const unsigned char* bytes, uint32_t size);
