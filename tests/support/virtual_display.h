// An X server of a test's own (Xvfb), on a display number it picks itself (-displayfd), so
// that tests run side by side never meet on one display.
#pragma once
#include <sys/types.h>

#include <string>

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of width x height x 24; ready() says whether it came up.
    explicit VirtualDisplay(int width = 1024, int height = 768);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return !name_.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};
