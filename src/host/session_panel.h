// A panel over the window for the first seconds of a menu that a session brings back: how
// the started program ended, or what gantrova check says of the menu's changed files.
// Only the window shows it: the console's frames, screenshots and logs stay its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The panel's lines for a started program's end (raw as waitpid gives it); empty for a
// good end, which says nothing.
std::vector<std::string> programEndLines(const std::string& path, int raw);
// The panel's lines for the first error of the menu's changed files.
std::vector<std::string> changedFilesLines(const std::string& firstError);

// The lines this run shows once its window is open (empty: none).
void sessionPanelSet(std::vector<std::string> lines);
// Called by the entry once the window is open (or the run found none): puts the panel over
// the window. Headless it does nothing.
void sessionPanelShow();
// From the run's clock: the panel goes a few seconds after the menu is up.
void sessionPanelClock(int64_t nowNs);
