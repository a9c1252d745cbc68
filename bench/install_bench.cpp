// The real executable, run headless from a disc whose installation list copies 1,000
// one-line files onto the card: wall time from the start to the menu read after the
// installation ("gantrova.xml Cargado"), onto a card directory and onto a card image.
// The limit is 3 s for the whole installation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"

extern char** environ;

namespace {

constexpr int kFiles = 1000;

// Runs gantrova and ends it as soon as the menu after the installation is read.
ChildRun runGantrova(const std::vector<std::string>& arguments) {
    return runChild(GANTROVA_EXE, arguments, "gantrova.xml Cargado");
}

std::string scratch() {
    static const std::string root = [] {
        char pattern[] = "/tmp/gantrova-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return root;
}

// The disc: the list, its one-line files and a menu file.
const std::string& disc() {
    static const std::string path = [] {
        std::string dir = scratch() + "/disc";
        std::filesystem::create_directories(dir);
        std::ofstream list(dir + "/INSTALL.CNF", std::ios::binary);
        for (int f = 0; f < kFiles; ++f) {
            std::string name = "F" + std::to_string(f) + ".TXT";
            std::ofstream(dir + "/" + name, std::ios::binary) << "line " << f << "\n";
            list << "cdrom0:\\" << name << ";1 mc0:/GANTROVA/" << name << "\r\n";
        }
        std::ofstream(dir + "/GANTROVA.XML", std::ios::binary) << "<gantrova>\r\n</gantrova>\r\n";
        return dir;
    }();
    return path;
}

// range(0): 0 a card directory, 1 a card image (with ECC, formatted by the card tool).
void BM_InstallThousandLines(benchmark::State& state) {
    bool image = state.range(0) == 1;
    const std::string& d = disc();
    double totalMs = 0, totalCpuMs = 0;
    for (auto _ : state) {
        std::string card = scratch() + (image ? "/card.ps2" : "/card");
        std::filesystem::remove_all(card);
        if (image) {
            std::string command = std::string(GANTROVA_EXE) + " card format " + card + " 2>/dev/null";
            if (system(command.c_str()) != 0) state.SkipWithError("the card could not be formatted");
        }
        ChildRun run = runGantrova({"--headless", "--disc", d, "--card", card, "--until", "600000"});
        if (!run.sawLine) state.SkipWithError("the installation did not finish");
        totalMs += run.wallMs;
        totalCpuMs += run.cpuMs;
        state.SetIterationTime(run.wallMs / 1000);
    }
    state.counters["wall_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["wall_limit_ms"] = 3000;
    // On a loaded machine the wall time includes waiting for a core.
    state.counters["cpu_ms"] = totalCpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InstallThousandLines)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
