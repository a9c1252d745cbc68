// PNG pictures side by side in one sheet.
#pragma once
#include <string>
#include <vector>

// Pixels between two pictures of the sheet, in the gap colour (black).
constexpr int kSheetGap = 8;

// Writes the pictures, left to right, kSheetGap apart, as one RGB PNG as tall as the
// tallest. False with `error` set when a picture cannot be read or the sheet written.
bool writePngSheet(const std::vector<std::string>& pictures, const std::string& sheet, std::string& error);
