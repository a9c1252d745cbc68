// Drawing primitives: screen clears, picture blits, PCX pictures with a shared
// colour table, the two bitmap fonts, centred labels, text boxes and the
// present step. Everything is drawn one point per pixel at depth 0.
#pragma once
#include <cstdint>

#include "state/gantrova_state.h"
#include "ui/colors.h"

// The fixed header every PCX file opens with; the picture's runs follow it.
constexpr uint32_t kPcxHeaderSize = 128;

void clearBothBuffers(PackedColor color);
void clearScreen(uint64_t color, const ScreenSettings* settings);
// Draws the whole picture (its own width and height) with its top left corner at x, y;
// nothing for a null picture.
void drawRgb24Image(const Rgb24Image* picture, int x, int y);
// The table passed to the PCX routines holds kColorTableSize entries.
void loadPcxPalette(const unsigned char* pcx, uint32_t size, uint64_t* table, int* next);
void drawPcx(const unsigned char* pcx, uint32_t size, int x, int y, const uint64_t* table, int paletteOffset);
void drawChar8(int code, int x, int y, PackedColor color);
// Whether a text byte is drawn with its glyph (codes 32 to 127); every other byte of
// a text leaves a blank cell.
bool isTextGlyph(unsigned char code);
void drawChar16(int code, int x, int y, int bank, PackedColor color);
void drawLabel8(const char* text, int x, int y, int width, int height, PackedColor boxColor);
void drawLabel16(const char* text, int x, int y, int width, int height, int bank, PackedColor boxColor);
void drawTextBox8(const char* text, int x, int y, int width, PackedColor boxColor);
void presentFrame();
