// gantrova check on big menu files (bench/make_big_menu.py: 60,000 and 600,000 items, every
// item naming a program the disc lacks and no thumbnail, so each gives two findings), run as
// a user runs it: wall time and peak memory beside the file's size. Limits: the peak at
// most about ten times the file's size, 600,000 items within 10 s.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "child_run.h"

namespace {

// The generated menus (about 100 MB for 600,000 items) go when the benchmark ends.
struct MadeDiscs {
    std::map<int, std::string> folders;
    ~MadeDiscs() {
        std::error_code ignored;
        for (const auto& [items, disc] : folders)
            std::filesystem::remove_all(std::filesystem::path(disc).parent_path(), ignored);
    }
};

const std::string& bigMenuDisc(int items) {
    static MadeDiscs discs;
    std::map<int, std::string>& made = discs.folders;
    auto found = made.find(items);
    if (found != made.end()) return found->second;
    char pattern[] = "/tmp/gantrova-check-bench-XXXXXX";
    std::string disc = std::string(mkdtemp(pattern)) + "/disc";
    std::string command = "/usr/bin/python3 " GANTROVA_BENCH_DIR "/make_big_menu.py " + disc + " " +
                          std::to_string(items);
    if (std::system(command.c_str()) != 0) std::abort();
    std::filesystem::create_directories(disc + "/../card");
    return made[items] = disc;
}

void BM_CheckBigMenu(benchmark::State& state) {
    int items = static_cast<int>(state.range(0));
    const std::string& disc = bigMenuDisc(items);
    struct stat info;
    if (stat((disc + "/GANTROVA.XML").c_str(), &info) != 0) std::abort();
    ChildRun run;
    for (auto _ : state) {
        run = runChild(GANTROVA_EXE, {"check", "--disc", disc, "--card", disc + "/../card"});
        state.SetIterationTime(run.wallMs / 1000);
    }
    double fileBytes = static_cast<double>(info.st_size);
    state.counters["items"] = items;
    state.counters["file_mb"] = fileBytes / 1e6;
    state.counters["wall_s"] = run.wallMs / 1000;
    state.counters["peak_mb"] = static_cast<double>(run.peakKb) / 1000;
    state.counters["peak_per_file_byte"] = static_cast<double>(run.peakKb) * 1000 / fileBytes;  // limit about 10
}
BENCHMARK(BM_CheckBigMenu)->Arg(60000)->Arg(600000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
