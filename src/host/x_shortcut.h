// The keyboard's way out of a started program under X: Ctrl+Alt+End, taken by a passive grab
// on the root window, so that it reaches us whichever window has the focus. libX11 is opened
// when needed, as SDL is: a run without X never loads it.
#pragma once

// What the shortcut is called in messages and documentation.
inline constexpr const char* kEndProgramShortcut = "Ctrl+Alt+End";

class XShortcut {
public:
    XShortcut() = default;
    XShortcut(const XShortcut&) = delete;
    XShortcut& operator=(const XShortcut&) = delete;
    ~XShortcut();
    // Connects to the X display of DISPLAY and grabs the shortcut; false (with why) when there
    // is no X display, no libX11, or another program holds the shortcut.
    bool open(const char*& why);
    // The connection's descriptor, readable when events come.
    int descriptor() const;
    // Takes the events that came; true when the shortcut was pressed among them.
    bool pressed();

private:
    void* library = nullptr;
    void* display = nullptr;
};
