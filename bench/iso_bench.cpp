// gantrova iso, timed as a disc author runs it (the real executable): the demo disc, and a
// generated disc of 600 items, each with its thumbnail and a small program. A run counts
// only when it leaves the image; wall and CPU time and the image's size are printed.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_run.h"
#include "menu_generator.h"

namespace {

const std::string& scratchRoot() {
    static const std::string root = [] {
        char pattern[] = "/tmp/gantrova-iso-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratchRoot()); });
        return std::string(pattern);
    }();
    return root;
}

// The generated disc: writeMenuDisc's menu and thumbnails, and the programs its items name.
const std::string& bigDisc(int items) {
    static const std::string disc = [items] {
        std::string path = scratchRoot() + "/disc-" + std::to_string(items);
        if (!writeMenuDisc(path, items, true)) std::abort();
        std::filesystem::create_directories(path + "/APPS");
        for (int i = 0; i < items; ++i) {
            std::string program = path + "/APPS/P" + std::to_string(i) + ".ELF";
            std::ofstream(program) << "#!/bin/sh\necho program " << i << "\n";
            chmod(program.c_str(), 0755);
        }
        return path;
    }();
    return disc;
}

void timeIso(benchmark::State& state, const std::string& disc) {
    std::string out = scratchRoot() + "/disc.iso";
    double wallMs = 0, cpuMs = 0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        ChildRun run = runChild(GANTROVA_EXE, {"iso", disc, out});
        if (!std::filesystem::exists(out)) state.SkipWithError("gantrova iso wrote no image");
        wallMs += run.wallMs;
        cpuMs += run.cpuMs;
        state.SetIterationTime(run.wallMs / 1000);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wallMs / runs;
    state.counters["cpu_ms"] = cpuMs / runs;
    std::error_code ignored;
    state.counters["image_MiB"] = static_cast<double>(std::filesystem::file_size(out, ignored)) / (1 << 20);
}

void BM_IsoDemoDisc(benchmark::State& state) { timeIso(state, GANTROVA_DEMO_DISC); }
void BM_IsoGeneratedDisc(benchmark::State& state) { timeIso(state, bigDisc(static_cast<int>(state.range(0)))); }

}  // namespace

BENCHMARK(BM_IsoDemoDisc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IsoGeneratedDisc)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
