// displayOpenWindow's window on the web: the one the entry set, in place of SDL's.
#include "platform/pc/web/display/web_window.h"

namespace {
DisplayBackEnd* window = nullptr;
}

void webSetWindow(DisplayBackEnd* opened) { window = opened; }

DisplayBackEnd* sdlWindowOpen() { return window; }

const char* sdlWindowDriver() { return window ? "canvas" : ""; }
