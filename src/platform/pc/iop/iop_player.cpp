// The song player of the music module: libopenmpt renders the song into one PCM
// stream (48 kHz, stereo, 16-bit) whose frame n belongs to virtual time n / 48000 s,
// so the same run gives the same stream every time; the module's volume scales both
// sides at once.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pc/iop/iop_host.h"
#include "platform/pc/iop/iop_internal.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/run/run.h"

// libopenmpt always renders blocks of this many frames, however the stream is cut up
// by the calls, so that its output never depends on when the playing thread woke.
static constexpr int kRenderBlockFrames = IopService::kRenderBlockFrames;
static constexpr int kWriteChunkFrames = 1024;
// In a window the device is kept this far ahead of what it plays, in frames. The device
// takes a whole buffer (85 ms) at a time, so the low mark leaves it one buffer and time
// for a late wake-up; the gap up to the high mark is what one wake-up of the playing
// thread mixes, so the gap sets how often it wakes (about 5 times a second).
static constexpr int64_t kDeviceLowWater = kStreamRate * 120 / 1000;
static constexpr int64_t kDeviceHighWater = kStreamRate * 320 / 1000;
// Without a device the song only has to keep its place (for the WAV and the status
// call, which render up to their own time).
static constexpr auto kCatchUpWithoutDevice = std::chrono::milliseconds(500);
// Never sooner than this, even when the device takes nothing: no busy polling.
static constexpr auto kShortestCatchUpWait = std::chrono::milliseconds(20);

// ProTracker header fields (big-endian file, 31 samples).
static constexpr size_t kRestartByteOffset = 951;
static constexpr size_t kSignatureOffset = 1080;
static constexpr uint8_t kNoRestart = 0x7F;  // ProTracker's usual value: play on from the first position

static IopService::Player& player() { return iopService().player; }

static int64_t frameAt(int64_t virtualNs) {
    if (virtualNs <= 0) return 0;
    // 48000 frames a second: 6 frames every 125,000 ns.
    return virtualNs / 125000 * 6 + virtualNs % 125000 * 6 / 125000;
}

// The next frame of the song; refills the block from libopenmpt when it is used up.
static const int16_t* nextSongFrame(bool& refillFailed) {
    if (player().blockUsed >= player().blockFrames) {
        size_t got = refillFailed ? 0
                                  : openmpt_module_read_interleaved_stereo(player().module, kStreamRate,
                                                                           kRenderBlockFrames, player().block);
        if (got == 0) {
            // A song of no length: silence rather than a stall.
            refillFailed = true;
            std::memset(player().block, 0, sizeof player().block);
            got = kRenderBlockFrames;
        }
        player().blockFrames = static_cast<int>(got);
        player().blockUsed = 0;
    }
    return player().block + 2 * player().blockUsed++;
}

// Produces frames up to target with the current settings; callers hold playerMutex.
static void renderTo(int64_t target) {
    int16_t chunk[kWriteChunkFrames * 2];
    bool refillFailed = false;
    while (player().streamFrames < target) {
        int count = static_cast<int>(std::min<int64_t>(target - player().streamFrames, kWriteChunkFrames));
        if (!player().playing || player().paused || !player().module) {
            std::memset(chunk, 0, sizeof(int16_t) * 2 * count);
        } else {
            for (int i = 0; i < count; ++i) {
                const int16_t* frame = nextSongFrame(refillFailed);
                chunk[i * 2] = static_cast<int16_t>(frame[0] * player().volume / kFullVolume);
                chunk[i * 2 + 1] = static_cast<int16_t>(frame[1] * player().volume / kFullVolume);
            }
        }
        soundWrite(chunk, count);
        player().streamFrames += count;
    }
}

static void renderToTime(int64_t virtualNs) { renderTo(frameAt(virtualNs)); }

// The module's restart byte is not used: after its last order position the song goes
// on at the first. libopenmpt would honour it, so it reads a copy without it.
static std::vector<uint8_t> songWithoutRestart(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> song(bytes, bytes + size);
    if (song.size() >= kSignatureOffset + 4) song[kRestartByteOffset] = kNoRestart;
    return song;
}

static openmpt_module* readSong(const std::vector<uint8_t>& song) {
    openmpt_module* loaded = openmpt_module_create_from_memory2(song.data(), song.size(), openmpt_log_func_silent,
                                                                nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                                nullptr, nullptr);
    if (!loaded) return nullptr;
    openmpt_module_set_repeat_count(loaded, -1);
    // Interpolation is asked for by the play call; the Amiga resampler would ignore it.
    openmpt_module_ctl_set_boolean(loaded, "render.resampler.emulate_amiga", 0);
    // libopenmpt's default dither draws from a random seed: the same run must give
    // the same samples.
    openmpt_module_ctl_set_integer(loaded, "dither", 0);
    return loaded;
}

// A song read ahead (playerPrepareSong) while the menu starts: a load of the same
// bytes takes it instead of reading them again.
// Waits for the song being prepared; the module read ahead, if it is this song's.
static openmpt_module* takePrepared(const std::vector<uint8_t>& song) {
    std::lock_guard<std::mutex> lock(player().preparedMutex);
    if (player().preparing.joinable()) player().preparing.join();
    openmpt_module* taken = player().preparedModule;
    player().preparedModule = nullptr;
    if (taken && player().preparedSong != song) {
        openmpt_module_destroy(taken);
        taken = nullptr;
    }
    player().preparedSong.clear();
    return taken;
}

static void dropPrepared() {
    if (openmpt_module* unused = takePrepared({})) openmpt_module_destroy(unused);
}

void playerPrepareSong(const uint8_t* bytes, size_t size) {
    // Without a second thread there is nothing to win: the load reads the song itself.
    if (iopServesInline()) return;
    dropPrepared();
    IopService::Player& prepared = player();
    std::lock_guard<std::mutex> lock(prepared.preparedMutex);
    prepared.preparedSong = songWithoutRestart(bytes, size);
    prepared.preparing = std::thread([&prepared] { prepared.preparedModule = readSong(prepared.preparedSong); });
    hostAtEndOfRun(dropPrepared);
}

static void dropSong() {
    if (player().module) openmpt_module_destroy(player().module);
    player().module = nullptr;
    player().blockFrames = player().blockUsed = 0;
}

bool playerLoadSong(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> song = songWithoutRestart(bytes, size);
    openmpt_module* loaded = takePrepared(song);
    if (!loaded) loaded = readSong(song);
    std::lock_guard<std::mutex> lock(player().mutex);
    dropSong();
    if (!loaded) return false;
    player().module = loaded;
    return true;
}

void playerStart(int64_t virtualNs, bool interpolate, int newVolume) {
    std::lock_guard<std::mutex> lock(player().mutex);
    renderToTime(virtualNs);
    if (!player().module) return;
    // Filter length 1 = nearest sample point, 2 = linear interpolation.
    openmpt_module_set_render_param(player().module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                    interpolate ? 2 : 1);
    player().playing = true;
    player().paused = false;
    player().volume = newVolume;
    if (!hostHeadless()) soundOpenDevice();
}

void playerPause(int64_t virtualNs) {
    std::lock_guard<std::mutex> lock(player().mutex);
    renderToTime(virtualNs);
    player().paused = true;
}

void playerResume(int64_t virtualNs, int newVolume) {
    std::lock_guard<std::mutex> lock(player().mutex);
    renderToTime(virtualNs);
    player().paused = false;
    player().volume = newVolume;
}

void playerSetVolume(int64_t virtualNs, int newVolume) {
    std::lock_guard<std::mutex> lock(player().mutex);
    renderToTime(virtualNs);
    player().volume = newVolume;
}

void playerStop(int64_t virtualNs) {
    std::lock_guard<std::mutex> lock(player().mutex);
    renderToTime(virtualNs);
    player().playing = false;
    player().paused = false;
    player().volume = kFullVolume;
    dropSong();
}

PlayerStatus playerStatus(int64_t virtualNs) {
    std::lock_guard<std::mutex> lock(player().mutex);
    renderToTime(virtualNs);
    PlayerStatus status;
    if (!player().module) return status;
    status.order = openmpt_module_get_current_order(player().module);
    status.row = openmpt_module_get_current_row(player().module);
    status.channels = openmpt_module_get_num_channels(player().module);
    status.tempo = openmpt_module_get_current_tempo(player().module);
    return status;
}

void playerCatchUp(int64_t virtualNs) {
    int64_t pending = iopOldestPendingNs();
    std::lock_guard<std::mutex> lock(player().mutex);
    int64_t target = frameAt(std::min(virtualNs, pending));
    int64_t queued = soundDeviceQueuedFrames();
    // In a window the device plays in real time; keep it fed even when the virtual
    // clock lags behind the wall clock, and fill it up at each catch-up, so that the
    // next one is due only once the device has played what lies between the marks.
    if (queued >= 0 && queued < kDeviceHighWater)
        target = std::max(target, player().streamFrames + kDeviceHighWater - queued);
    renderTo(target);
}

std::chrono::nanoseconds playerNextCatchUpIn(int64_t queuedFrames) {
    if (queuedFrames < 0) return kCatchUpWithoutDevice;
    // The device plays kStreamRate frames a second: the queue reaches the low mark then.
    auto untilLow = std::chrono::nanoseconds((queuedFrames - kDeviceLowWater) * 1000000000 / kStreamRate);
    return std::max<std::chrono::nanoseconds>(untilLow, kShortestCatchUpWait);
}

static void finishOutput() {
    iopWaitIdle();
    {
        std::lock_guard<std::mutex> lock(player().mutex);
        renderToTime(virtualClockNs());
        soundCloseWav();
    }
    soundCloseDevice();
}

void playerOpenOutput() {
    std::lock_guard<std::mutex> lock(player().mutex);
    if (player().outputOpen) return;
    player().outputOpen = true;
    const std::string& path = hostOptions().audioOutPath;
    if (!path.empty()) soundOpenWav(path.c_str());
    if (!hostHeadless()) soundStartAudio();
    hostAtEndOfRun(finishOutput);
}

void playerReset() {
    dropPrepared();
    {
        std::lock_guard<std::mutex> lock(player().mutex);
        dropSong();
        player().playing = player().paused = false;
        player().volume = kFullVolume;
        player().streamFrames = 0;
        player().outputOpen = false;
        soundCloseWav();
    }
    soundCloseDevice();
    soundUseDevice(nullptr);
}

void playerDestroyModules(IopService::Player& player) {
    if (player.module) openmpt_module_destroy(player.module);
    player.module = nullptr;
    if (player.preparedModule) openmpt_module_destroy(player.preparedModule);
    player.preparedModule = nullptr;
}
