// Writes menu discs of any size for the benchmarks and the soak test: a menu
// file of N items and, if asked, one 130 x 155 thumbnail per item.
#pragma once

#include <string>

// Writes DISC/GANTROVA.XML with `items` items (and DISC/THUMBS/Tn.JPG when
// `thumbnails`); the disc directory is created. False when a file cannot be written.
bool writeMenuDisc(const std::string& disc, int items, bool thumbnails);

// Bytes of decoded pictures the program holds for a menu of `thumbnails` pictures:
// the built-in pictures plus 130 x 155 x 3 bytes per thumbnail.
long decodedPictureBytes(int thumbnails);
