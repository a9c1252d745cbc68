// The colours more than one screen uses, packed as the drawing kit takes them:
// 0x00BBGGRR, so 0xDA4918 is a blue.
#pragma once

#include "state/gantrova_state.h"

constexpr PackedColor kColorWhite = 0xFFFFFF;  // text, and the selected item's frame
// The screen's clear colour, the installation screen, and the boxes of the about text
// and of the ticker.
constexpr PackedColor kColorBlueBox = 0xDA4918;
// The boxes of the messages across the middle of the screen: a menu file that failed
// to load, a change of boot mode.
constexpr PackedColor kColorOrangeBox = 0x0D66CA;
