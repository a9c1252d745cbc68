// The real executable, run headless on generated menus: wall time to the first
// menu frame (60 and 600 thumbnails), its peak memory, and how start-up grows
// from 60 to 100,000 items. Each figure is printed beside its limit.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "menu_generator.h"

extern char** environ;

namespace {

// Virtual time by which the menu of the 600-item disc is on screen.
constexpr const char* kFirstFrameMs = "4000";

ChildRun runGantrova(const std::vector<std::string>& arguments, const std::string& line = "") {
    return runChild(GANTROVA_EXE, arguments, line);
}

// One generated disc per (items, thumbnails), kept for the whole benchmark run.
const std::string& disc(int items, bool thumbnails) {
    static std::map<std::pair<int, bool>, std::string> made;
    static const std::string root = [] {
        char pattern[] = "/tmp/gantrova-bench-XXXXXX";
        std::string dir = mkdtemp(pattern);
        return dir;
    }();
    auto key = std::make_pair(items, thumbnails);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    std::string path = root + "/disc-" + std::to_string(items) + (thumbnails ? "-t" : "");
    if (!writeMenuDisc(path, items, thumbnails)) std::abort();
    return made[key] = path;
}

std::string scratchCard() {
    static int next = 0;
    std::string card = std::filesystem::temp_directory_path() /
                       ("gantrova-bench-card-" + std::to_string(getpid()) + "-" + std::to_string(next++));
    std::filesystem::remove_all(card);
    return card;
}

// Wall time and peak memory to the first menu frame; the wall limit is 50 ms for
// 60 thumbnails and grows no faster than the thumbnails (3x for 600).
void BM_HeadlessToFirstMenuFrame(benchmark::State& state) {
    int items = static_cast<int>(state.range(0));
    const std::string& d = disc(items, true);
    ChildRun run;
    double totalMs = 0, totalCpuMs = 0;
    long peakKb = 0;
    for (auto _ : state) {
        std::string card = scratchCard();
        run = runGantrova({"--headless", "--disc", d, "--card", card, "--until", kFirstFrameMs});
        std::filesystem::remove_all(card);
        if (!run.sawLine) state.SkipWithError("the menu file was not read");
        totalMs += run.wallMs;
        totalCpuMs += run.cpuMs;
        peakKb = std::max(peakKb, run.peakKb);
        state.SetIterationTime(run.wallMs / 1000);
    }
    double limitMs = items <= 60 ? 50 : 150;
    double limitKb = (decodedPictureBytes(items) + items * 60.5 * 1000 + 16.0 * 1024 * 1024) / 1024;
    state.counters["wall_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["wall_limit_ms"] = limitMs;
    // On a loaded machine the wall time includes waiting for a core; the
    // child's own CPU time is the figure to read then.
    state.counters["cpu_ms"] = totalCpuMs / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = peakKb / 1024.0;
    state.counters["peak_limit_MiB"] = limitKb / 1024;
}
BENCHMARK(BM_HeadlessToFirstMenuFrame)
    ->Arg(60)
    ->Arg(600)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A headless run to 12 virtual seconds on menus without thumbnails, from 60 to
// 100,000 items, failed unless "gantrova.xml Cargado" came within them: the
// time should grow linearly with the file's size (the limit is 2 s of wall
// time for 100,000 items).
void BM_StartUpGrowth(benchmark::State& state) {
    int items = static_cast<int>(state.range(0));
    const std::string& d = disc(items, false);
    double totalMs = 0;
    for (auto _ : state) {
        std::string card = scratchCard();
        // The whole run to 12 virtual seconds: the log reaches a pipe only at the
        // end, and what follows the menu's reading is the same for every size.
        ChildRun run = runGantrova({"--headless", "--disc", d, "--card", card, "--until", "12000"});
        std::filesystem::remove_all(card);
        if (!run.sawLine) state.SkipWithError("not read within 12 virtual seconds");
        totalMs += run.wallMs;
        state.SetIterationTime(run.wallMs / 1000);
    }
    state.counters["items"] = items;
    state.counters["wall_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["us_per_item"] = 1000 * totalMs / static_cast<double>(state.iterations()) / items;
    state.counters["limit_us_per_item"] = 2e6 / 100000;
}
BENCHMARK(BM_StartUpGrowth)
    ->Arg(60)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
