// The window after a launch that failed: the console's picture as it stands, with a panel
// that says in English what failed and how to go on. Only the window shows the panel: the
// frame buffer, screenshots and logs stay the console program's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The panel's lines for a failure reason (the text of the "gantrova: " diagnostic).
std::vector<std::string> launchFailureLines(const std::string& reason, bool returnToMenu);
// Paints the panel, centred, over a picture of 0x00BBGGRR pixels.
void paintMessagePanel(uint32_t* pixels, int width, int height, const std::vector<std::string>& lines);
// What SleepThread does after a failure in a window (kernelSetFailureWait): shows the panel
// when a launch failed, opening the window again if the hand-off had closed it, and keeps
// the window until the user closes it.
void showFailureAndWait();
