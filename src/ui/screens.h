// The menu's two screens (the item grid and the about screen), the selection
// frames and the description ticker, drawn from MenuState.
#pragma once
#include "ui/draw.h"

// Draws the screen named by menuState.screen (2 the about screen, anything else
// the main screen) into the drawing buffer and presents it.
void drawMenuScreen();
// Redraws the frames of the current page's items (white for the selected one);
// does not present.
void drawSelectionFrames();
// One step of a one-line ticker scrolling text right to left in 8-pixel cells;
// reset 1 starts the text again. Does not present.
void drawTicker(const char* text, int x, int y, int width, int height, PackedColor boxColor, PackedColor textColor,
                int reset);
// drawTicker of the selected item's description in the ticker line above the grid.
void drawDescriptionTicker();
