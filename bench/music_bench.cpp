// CPU cost of the music: rendering one second of the carried song (48 kHz stereo,
// linear interpolation) through the music server, as a fraction of real time, with the
// IOP on its threads (argument 0) and served inline on the caller's time (argument 1).
// Target: under 1% of one core. The counter "percent_of_one_core" is the process's
// CPU time (every thread) for one iteration over the one second of sound it
// produced, in percent.
#include <benchmark/benchmark.h>

#include <ctime>

#include "music/music.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/media_services.h"
#include "platform/pc/run/run.h"
#include "resources/resources.h"
#include "support/fresh_run.h"

static double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

static void renderOneSecondOfTheSong(benchmark::State& state) {
    if (modSong.size() == 0) {
        state.SkipWithError("the song resource is empty");
        return;
    }
    beginFreshMedia();
    beginFreshCore();
    iopServeInline(state.range(0) != 0);
    musicClient = MusicClient{};
    runOptions().headless = true;
    int result = 0;
    SifExecModuleBuffer(amigamodIrx.bytes, amigamodIrx.size(), 0, nullptr, &result);
    musicInit(0);
    musicLoadSong(modSong.bytes, modSong.size());
    musicPlay(1);
    MusicStatus status{};
    double cpu = 0;
    for (auto _ : state) {
        double before = cpuSeconds();
        advanceVirtualClock(1000000000);
        // A waiting call renders the stream up to its virtual time before it answers.
        musicGetStatus(&status);
        cpu += cpuSeconds() - before;
    }
    state.counters["percent_of_one_core"] = benchmark::Counter(100.0 * cpu / static_cast<double>(state.iterations()));
    musicQuit();
    iopWaitIdle();
    beginFreshMedia();
}
BENCHMARK(renderOneSecondOfTheSong)->ArgName("inline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);
