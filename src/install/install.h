// The memory-card installation: when the disc carries the installation list,
// every file it names and the menu file are copied to the card in slot 1, under a
// save directory with its icon files, with a progress screen.
#pragma once
#include <cstdint>

// One line of the installation list.
struct InstallEntry {
    char source[100];       // file to copy, usually on "cdrom0:"
    char destination[100];  // where it goes, on "mc0:"
};

extern const char kInstallListPath[];  // "cdrom0:\INSTALL.CNF;1"

// Size of the card's icon description record, "icon.sys".
constexpr int kIconSysSize = 964;

// 0 when there is no list or all went through; -1 (directory, list, menu file),
// -4 (no memory for a file) or -5 (a file read short).
int installFromDisc(int language);
// 1 when the list can be opened, else 0.
int installListExists();
// Number of list lines, or -1 when the list cannot be opened.
int installCountEntries();
// Fills count entries in list order; 0, or -1 when the list cannot be opened.
int installReadEntries(InstallEntry* entries, int count);
// Makes "mc0:GANTROVA" with its icon files: 0; -1 directory not made, -2 icon
// description not opened, -6 icon file not opened.
int installCreateCardDirectory();
// Writes the full-width Shift-JIS form of an ASCII text as two-byte cells
// (lead byte first) followed by a zero cell; returns the text's length.
int toFullWidthSjis(unsigned char* destination, const char* text);
// Fills a kIconSysSize record with the save directory's icon description.
void buildIconSys(unsigned char* record);

// The progress screen (install_screen.cpp).
void drawInstallHeader(int language);
void drawInstallStatus(int language, bool writing, const char* path);
void showInstallError(const char* path);
