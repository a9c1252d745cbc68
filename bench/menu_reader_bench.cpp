// The menu file reader (count pass and fill pass) on a 600-item menu, in process,
// beside the physical limit: reading the same file's bytes with one read(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/menu_file.h"
#include "menu_generator.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

namespace {

constexpr int kItems = 600;

// The disc is built once, on the first call, in a fresh temporary directory: 600 items and no
// thumbnails. The program aborts if the disc cannot be written.
const std::string& disc() {
    static const std::string path = [] {
        char pattern[] = "/tmp/gantrova-reader-bench-XXXXXX";
        std::string dir = std::string(mkdtemp(pattern)) + "/disc";
        if (!writeMenuDisc(dir, kItems, false)) std::abort();
        return dir;
    }();
    return path;
}

// Nanoseconds of one open + read + close of the whole menu file (best of many).
double plainReadNs(size_t& bytes) {
    // The file is read with a single read into a 16 MiB buffer, so bytes is whatever that one call
    // returned.
    std::vector<char> buffer(1 << 24);
    double best = 1e18;
    for (int i = 0; i < 50; ++i) {
        auto start = std::chrono::steady_clock::now();
        int fd = open((disc() + "/GANTROVA.XML").c_str(), O_RDONLY);
        ssize_t got = read(fd, buffer.data(), buffer.size());
        close(fd);
        auto end = std::chrono::steady_clock::now();
        // Only the last pass sets bytes, and a failed read counts as 0.
        bytes = got > 0 ? static_cast<size_t>(got) : 0;
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count());
    }
    return best;
}

void BM_MenuReader600(benchmark::State& state) {
    // Starts a fresh core and points the run at the generated disc, headless, before any menu
    // call.
    beginFreshCore();
    runOptions().headless = true;
    runOptions().discPath = disc();
    std::vector<MenuItem> items(kItems);
    int64_t virtualNs = 0;
    for (auto _ : state) {
        // Virtual time for the two passes. Only the last iteration's figure is kept.
        int64_t before = virtualClockNs();
        int count = menuCountItems();
        // The count must be exactly 600 and the fill must return 0, or the run is marked failed.
        if (count != kItems || menuReadItems(items.data(), count) != 0) {
            state.SkipWithError("the menu was not read");
            break;
        }
        virtualNs = virtualClockNs() - before;
    }
    size_t bytes = 0;
    double readNs = plainReadNs(bytes);
    state.counters["items"] = kItems;
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["plain_read_us"] = readNs / 1000;
    state.counters["virtual_ms"] = virtualNs / 1e6;
    // The file's bytes count twice per iteration, once for the count pass and once for the fill
    // pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) * 2);
}
BENCHMARK(BM_MenuReader600)->Unit(benchmark::kMillisecond);

}  // namespace
