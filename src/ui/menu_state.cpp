// The program-wide menu records, at their power-up values.
#include "ui/menu_state.h"

MenuState menuState;
MenuItem* menuItems = nullptr;
Rgb24Image** thumbnailPictures = nullptr;
int32_t* thumbnailFlags = nullptr;
