// Decoding of the built-in pictures (the records are in state/gantrova_state.h).
#pragma once
#include <cstdint>

#include "state/gantrova_state.h"

// A new picture of width x height, its pixels not yet written; a failed allocation
// stops the program with "fallo reservando memoria\n".
Rgb24Image* newPictureOrStop(int width, int height);

// Decodes a built-in JPEG into a new picture of its role's size (width x height). A
// JPEG that does not decode, or not at that size in colour, gives a black picture of
// that size; a failed allocation stops the program with "fallo reservando memoria\n".
Rgb24Image* decodeBuiltInPicture(const unsigned char* bytes, uint32_t size, int width, int height);
