// Runs the real gantrova executable for a benchmark and measures the run.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
    double wallMs = 0;
    double cpuMs = 0;  // user + system time of the child
    long peakKb = 0;
    bool sawLine = false;
};

// Runs `program` with these arguments; when `line` is given, ends it (SIGKILL) as soon as its
// standard output holds that line. Without one, sawLine says whether the menu was read.
ChildRun runChild(const char* program, const std::vector<std::string>& arguments, const std::string& line = "");
