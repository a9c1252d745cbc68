// The browser flavour's window: the page's canvas, when the entry has one (the node
// program has none and runs headless).
#pragma once
#include "platform/pc/display/display.h"

// The display displayOpenWindow opens; null (as under node) for none.
void webSetWindow(DisplayBackEnd* window);
