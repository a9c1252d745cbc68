// The window after a launch that failed: the console's picture as it stands, with a panel
// that says in English what failed and how to go on. Only the window shows the panel: the
// frame buffer, screenshots and logs stay the console program's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The panel's lines for a failure reason (the text of the "gantrova: " diagnostic).
std::vector<std::string> launchFailureLines(const std::string& reason, bool returnToMenu);
// Words of text laid in lines of the panel's width (a longer word, a path, is cut).
void wrapPanelText(const std::string& text, std::vector<std::string>& lines);
// Paints the panel, centred, over a picture of 0x00BBGGRR pixels.
void paintMessagePanel(uint32_t* pixels, int width, int height, const std::vector<std::string>& lines);
// What SleepThread does after a failure in a window (kernelSetFailureWait): shows the panel
// when a launch failed, opening the window again if the hand-off had closed it, and keeps
// the window until the user closes it.
void showFailureAndWait();

// Method 1 (kernelSetFailureScreen): what the menu leaves for its resident loader to show a
// failure with: "EXE,PICTURE,FLAGS", or "" when it cannot.
std::string failureScreenHandOff();
// The entry's first look: when the resident loader handed a failure over, shows it in a
// window until the user closes it and returns the exit status (1); -1 otherwise.
int runHandedOverFailure();
