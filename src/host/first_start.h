// The first start: no disc, and no menu on the card. The console program shows
// "Couldn't load GANTROVA.XML" and goes on; the PC says what is missing and how to give it.
#pragma once

// When no disc is given and the card holds no menu file, says so on standard error and,
// in a window, over the console's screen. Called once the window is open (or not).
void noticeFirstStart();
