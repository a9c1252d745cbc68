// Decoding of the built-in pictures (the records are in state/gantrova_state.h).
#pragma once
#include <cstdint>

#include "state/gantrova_state.h"

// Decodes a built-in JPEG into a newly allocated picture; a failed allocation
// stops the program with "fallo reservando memoria\n".
Rgb24Image* decodeBuiltInPicture(const unsigned char* bytes, uint32_t size);
