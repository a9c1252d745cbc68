// Ctrl+Alt+End through Xlib, opened by dlopen.
#include "host/x_shortcut.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct XFunctions {
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype(&::XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype(&::XGrabKey) grabKey = nullptr;
    decltype(&::XSync) sync = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XPending) pending = nullptr;
    decltype(&::XNextEvent) nextEvent = nullptr;
    decltype(&::XConnectionNumber) connectionNumber = nullptr;
};

XFunctions x;
KeyCode endKey = 0;
bool grabRefused = false;

// A grab another client holds comes back as an error, which Xlib's default handler would
// answer by ending this process.
int onXError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) grabRefused = true;
    return 0;
}

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

// The display is closed before the library is unloaded, because closeDisplay is a pointer into
// that library.
XShortcut::~XShortcut() {
    if (display) x.closeDisplay(static_cast<Display*>(display));
    if (library) dlclose(library);
}

bool XShortcut::open(const char*& why) {
    // RTLD_NOW resolves every symbol at load time. RTLD_LOCAL keeps libX11's symbols out of the
    // global namespace, so only the pointers found below reach them.
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        why = "libX11 cannot be opened";
        return false;
    }
    // The && chain stops at the first missing symbol. No pointer is called unless all ten were
    // found.
    bool found = find(library, "XOpenDisplay", x.openDisplay) && find(library, "XCloseDisplay", x.closeDisplay) &&
                 find(library, "XDefaultRootWindow", x.defaultRootWindow) &&
                 find(library, "XKeysymToKeycode", x.keysymToKeycode) && find(library, "XGrabKey", x.grabKey) &&
                 find(library, "XSync", x.sync) && find(library, "XSetErrorHandler", x.setErrorHandler) &&
                 find(library, "XPending", x.pending) && find(library, "XNextEvent", x.nextEvent) &&
                 find(library, "XConnectionNumber", x.connectionNumber);
    if (!found) {
        why = "libX11 lacks a function it should have";
        return false;
    }
    // A null name makes Xlib use the display named by DISPLAY.
    Display* connection = x.openDisplay(nullptr);
    if (!connection) {
        why = "there is no X display";
        return false;
    }
    // The connection is kept before the grab is tried, so the destructor closes it even when open
    // then returns false.
    display = connection;
    endKey = x.keysymToKeycode(connection, XK_End);
    // The handler must be in place before the grabs, so that a refused grab sets grabRefused
    // instead of reaching Xlib's default handler.
    x.setErrorHandler(onXError);
    Window root = x.defaultRootWindow(connection);
    // Caps Lock and Num Lock change the modifiers a key press carries: the shortcut is the
    // same with either or both on.
    for (unsigned locks : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                           static_cast<unsigned>(LockMask | Mod2Mask)})
        x.grabKey(connection, endKey, ControlMask | Mod1Mask | locks, root, True, GrabModeAsync, GrabModeAsync);
    // XSync waits until the server has answered every request, so errors from the four grabs have
    // reached onXError before grabRefused is read.
    x.sync(connection, False);
    if (endKey == 0 || grabRefused) {
        why = "another program holds the shortcut";
        return false;
    }
    return true;
}

// Without an open display there is no descriptor to wait on, so -1 is returned.
int XShortcut::descriptor() const { return display ? x.connectionNumber(static_cast<Display*>(display)) : -1; }

bool XShortcut::pressed() {
    if (!display) return false;
    auto* connection = static_cast<Display*>(display);
    bool seen = false;
    // Every pending event is taken, not just the first. This leaves nothing queued on the
    // connection, and several presses arriving together count as one.
    while (x.pending(connection) > 0) {
        XEvent event;
        x.nextEvent(connection, &event);
        if (event.type == KeyPress && event.xkey.keycode == endKey) seen = true;
    }
    return seen;
}
