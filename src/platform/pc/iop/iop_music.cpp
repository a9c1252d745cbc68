// The music module's RPC server (id 0x0BADCA11) and its playing thread: the wire
// format and the state table of the module that plays the menu's song. Where calls
// are served inline the playing thread is a task that the clock's advances run.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "platform/music_rpc.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/iop/iop_internal.h"
#include "platform/pc/iop/iop_service.h"
#include "platform/pc/run/run.h"

static constexpr size_t kLongReply = 64;
static constexpr size_t kShortReply = 16;
static constexpr size_t kLogTextSize = 252;
static constexpr uint32_t kPlayNoSong = 0x10;  // reply word 0 of 0x80 when there is nothing to play
static constexpr uint32_t kInitFailed = 1;     // reply word 0 of 0x10 when the playing thread did not start

static IopService::Music& music() { return iopService().music; }

// The playing thread sleeps until the sound device will need more, as long as there
// is one; a call that starts the song wakes it at once.
static void playingLoop() {
    std::unique_lock<std::mutex> lock(music().playingMutex);
    auto wait = playerNextCatchUpIn(soundDeviceQueuedFrames());
    while (!music().playingStop) {
        music().playingWake.wait_for(lock, wait);
        if (music().playingStop) break;
        lock.unlock();
        playerCatchUp(virtualClockNs());
        lock.lock();
        wait = playerNextCatchUpIn(soundDeviceQueuedFrames());
    }
}

// Under the playing mutex: the thread is either waiting or has yet to look at the device.
static void wakePlayingThread() {
    music().catchUpWaitNs = 0;  // served inline: at the clock's next advance
    std::lock_guard<std::mutex> lock(music().playingMutex);
    music().playingWake.notify_all();
}

// The playing thread's work, on the caller's time: as long in virtual time after each
// catch-up as the thread would sleep in wall time.
static void playOnCallersTime(int64_t nowNs) {
    if (nowNs >= music().lastCatchUpNs && nowNs - music().lastCatchUpNs < music().catchUpWaitNs) return;
    playerCatchUp(nowNs);
    music().lastCatchUpNs = nowNs;
    music().catchUpWaitNs = playerNextCatchUpIn(soundDeviceQueuedFrames()).count();
}

static bool startPlayingThread() {
    if (iopServesInline()) {
        music().playingOnCallersTime = true;
        music().lastCatchUpNs = virtualClockNs();
        music().catchUpWaitNs = playerNextCatchUpIn(soundDeviceQueuedFrames()).count();
        hostSetCallerTimeWork(playOnCallersTime);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(music().playingMutex);
        music().playingStop = false;
    }
    try {
        music().playingThread = std::thread(playingLoop);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

static void endPlayingThread() {
    if (music().playingOnCallersTime) {
        music().playingOnCallersTime = false;
        hostSetCallerTimeWork(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(music().playingMutex);
        music().playingStop = true;
    }
    music().playingWake.notify_all();
    if (music().playingThread.joinable()) music().playingThread.join();
}

static bool isIdle(MusicServerState s) {
    return s == MusicServerState::IdleNoSong || s == MusicServerState::IdleSongLoaded;
}

// Loads the song block at an IOP address. The player needs its length: the heap
// block that holds it, else what is left of IOP memory.
static bool loadSongAt(uint32_t address) {
    if (address == 0 || address >= kIopMemorySize) return false;
    uint32_t size = iopHeapBlockSize(address);
    if (size == 0 || size > kIopMemorySize - address) size = kIopMemorySize - address;
    return playerLoadSong(iopMemory() + address, size);
}

static std::vector<uint8_t> serveMusic(int function, const std::vector<uint8_t>& sent, int64_t at) {
    std::lock_guard<std::mutex> lock(music().mutex);
    switch (function) {
        case kFunctionInit: {
            std::vector<uint8_t> reply(kLongReply, 0);
            if (music().state == MusicServerState::NotStarted) {
                if (startPlayingThread())
                    music().state = MusicServerState::IdleNoSong;
                else
                    iopWriteWord(reply, 0, kInitFailed);
            }
            return reply;
        }
        case kFunctionLoadSong:
            // A song is taken only while nothing plays; a playing song is not replaced.
            if (isIdle(music().state))
                music().state = loadSongAt(iopReadWord(sent, 0)) ? MusicServerState::IdleSongLoaded
                                                                 : MusicServerState::IdleNoSong;
            return std::vector<uint8_t>(kLongReply, 0);
        case kFunctionPlay: {
            std::vector<uint8_t> reply(kShortReply, 0);
            bool interpolate = iopReadWord(sent, 0) != 0;
            if (music().state == MusicServerState::IdleSongLoaded) {
                playerStart(at, interpolate, music().volume);
                wakePlayingThread();  // a device opened at the start is fed from now on
                music().state = MusicServerState::Playing;
            } else if (music().state == MusicServerState::Paused) {
                playerResume(at, music().volume);
                music().state = MusicServerState::Playing;
            } else if (music().state != MusicServerState::Playing) {
                iopWriteWord(reply, 0, kPlayNoSong);
            }
            return reply;
        }
        case kFunctionPause:
            if (music().state == MusicServerState::Playing) {
                playerPause(at);
                music().state = MusicServerState::Paused;
            }
            return {};
        case kFunctionSetVolume:
            music().volume = static_cast<int>(iopReadWord(sent, 0) & kFullVolume);
            if (music().state == MusicServerState::Playing) playerSetVolume(at, music().volume);
            return {};
        case kFunctionGetStatus: {
            std::vector<uint8_t> reply(kLongReply, 0);
            PlayerStatus status = playerStatus(at);
            iopWriteWord(reply, 1, static_cast<uint32_t>(status.order));
            iopWriteWord(reply, 2, static_cast<uint32_t>(status.row));
            iopWriteWord(reply, 3, static_cast<uint32_t>(status.channels));
            iopWriteWord(reply, 4, static_cast<uint32_t>(status.tempo));
            return reply;
        }
        case kFunctionQuit:
            if (music().state != MusicServerState::NotStarted && music().state != MusicServerState::Absent) {
                playerStop(at);
                endPlayingThread();
                music().state = MusicServerState::NotStarted;
                music().volume = kFullVolume;
            }
            return {};
        case kFunctionLogText: {
            size_t length = std::min(sent.size(), kLogTextSize);
            const char* text = reinterpret_cast<const char*>(sent.data());
            length = strnlen(text, length);
            logPrintf("EE: %.*s", static_cast<int>(length), text);
            return {};
        }
        default: return {};
    }
}

void musicServerLoad() {
    {
        std::lock_guard<std::mutex> lock(music().mutex);
        if (music().state != MusicServerState::Absent) return;
        music().state = MusicServerState::NotStarted;
        music().volume = kFullVolume;
    }
    playerOpenOutput();
    iopRegisterServer(kMusicServerId, serveMusic);
}

void musicServerReset() {
    std::lock_guard<std::mutex> lock(music().mutex);
    endPlayingThread();
    music().state = MusicServerState::Absent;
    music().volume = kFullVolume;
    playerReset();
}

MusicServerState musicServerState() {
    std::lock_guard<std::mutex> lock(music().mutex);
    return music().state;
}

bool musicPlayerThreadRunning() {
    std::lock_guard<std::mutex> lock(music().mutex);
    return music().playingThread.joinable() || music().playingOnCallersTime;
}

int musicServerVolume() {
    std::lock_guard<std::mutex> lock(music().mutex);
    return music().volume;
}
