// The window after a launch that failed: the console's picture as it stands, with a panel
// that says in English what failed and how to go on. Only the window shows the panel: the
// frame buffer, screenshots and logs stay the console program's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The panel's lines for a failure reason (the text of the "gantrova: " diagnostic).
std::vector<std::string> launchFailureLines(const std::string& reason, bool returnToMenu);
// Adds text to a panel's lines, in words wrapped to the panel's width.
void wrapPanelText(const std::string& text, std::vector<std::string>& lines);
// Paints the panel, centred, over a picture of 0x00BBGGRR pixels.
void paintMessagePanel(uint32_t* pixels, int width, int height, const std::vector<std::string>& lines);
// What SleepThread does after a failure in a window (kernelSetFailureWait): shows the panel
// when a launch failed, opening the window again if the hand-off had closed it, and keeps
// the window until the user closes it.
void showFailureAndWait();

// Method 1 (kernelSetFailureScreen): what the menu leaves for its resident loader to show a
// failure with: its executable and its picture (in-memory files open across the exec), the
// window's options and the session's notice pipe, in the hand-off; false when it cannot.
struct LoaderHandOff;
bool failureScreenHandOff(LoaderHandOff& handOff);
// The entry's first look: when the resident loader handed a failure over, shows it in a
// window until the user closes it and returns the exit status (1); 1 after saying why when
// the hand-off cannot be read; -1 when there is none.
int runHandedOverFailure();
