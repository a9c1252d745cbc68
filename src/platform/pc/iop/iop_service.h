// The IOP stand-in's state for one run: the remote-call link and its service thread, IOP
// memory and its heap, the music server with its playing thread, the song player and the
// sound outputs. Every record is guarded by the mutex it names: the service and playing
// threads share them with the main thread.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pc/iop/iop_host.h"
#include "platform/pc/iop/iop_internal.h"

struct openmpt_module;

class IopService {
public:
    IopService();
    // endThreads(), then closes the WAV file and the sound device.
    ~IopService();
    IopService(const IopService&) = delete;
    IopService& operator=(const IopService&) = delete;

    // Stops the music server (its playing thread, the song read ahead) and the service
    // thread, waiting for each; the IOP is idle and absent of music after it. The media
    // services call it before anything else ends: those threads reach the sound device.
    void endThreads();
    // Keeps every bind, call and DMA transfer from now on (iopRecords, iopDmaRecords): tests.
    void keepRecords();

    // One remote call on its way (iop.cpp).
    struct Request {
        SifRpcClientData* client;
        uint32_t serverId;
        int function;
        std::vector<uint8_t> sent;
        void* receive;
        int receiveSize;
        int64_t virtualNs;
        bool served = false;
    };
    struct FreeMemory {
        void operator()(uint8_t* bytes) const;
    };
    // The link, the service thread and IOP memory (iop.cpp).
    struct Link {
        std::mutex mutex;                               // guards everything below but the memory itself
        std::condition_variable changed;                // a request came in, or one was served
        std::deque<std::shared_ptr<Request>> requests;  // front: the one being served
        std::map<uint32_t, IopServeFunction> servers;
        std::thread serviceThread;
        bool serviceStopping = false;
        // Calls are served on the caller's thread, at once: the build has no threads
        // (GANTROVA_IOP_THREADS off), or the run asked for it before its first call.
        bool servedInline = false;
        bool keepRecords = false;  // tests ask for the records below
        std::vector<IopRecord> records;
        std::vector<IopDmaRecord> dmaRecords;
        uint32_t lastDmaId = 0;
        int moduleBufferFailure = 0;
        int nextModuleId = 0x40;
        // IOP memory, kIopMemorySize bytes: pages the system zeroes on first touch.
        std::unique_ptr<uint8_t, FreeMemory> memory;
        std::map<uint32_t, uint32_t> heapBlocks;  // address -> size
    };
    // The music server and its playing thread (iop_music.cpp).
    struct Music {
        std::mutex mutex;  // guards the state, the volume and the playing thread
        MusicServerState state = MusicServerState::Absent;
        int volume = kFullVolume;
        std::thread playingThread;
        std::mutex playingMutex;  // guards playingStop; the thread waits on playingWake under it
        std::condition_variable playingWake;
        bool playingStop = false;
        bool playingOnCallersTime = false;  // served inline: the task stands in for the thread
        int64_t lastCatchUpNs = 0;          // virtual time the task last rendered to
        int64_t catchUpWaitNs = 0;          // and how long after that it renders again
    };
    // The song player (iop_player.cpp).
    static constexpr int kRenderBlockFrames = 480;
    struct Player {
        std::mutex mutex;                  // guards everything below up to the prepared song
        openmpt_module* module = nullptr;  // the loaded song; nullptr = none
        bool playing = false;              // the song is being rendered into the stream
        bool paused = false;               // playing, but silent and held where it is
        int volume = kFullVolume;          // 0..0x3fff, applied to both sides
        int64_t streamFrames = 0;          // frames of the stream produced so far
        int16_t block[kRenderBlockFrames * 2] = {};
        int blockFrames = 0;      // frames in block
        int blockUsed = 0;        // of which already in the stream
        bool outputOpen = false;  // the WAV and the end-of-run hook are set up
        // A song read ahead (playerPrepareSong): the preparing thread owns the song and the
        // module until it is joined; preparedMutex guards the rest.
        std::mutex preparedMutex;
        std::thread preparing;
        std::vector<uint8_t> preparedSong;
        openmpt_module* preparedModule = nullptr;
    };
    // The sound outputs (iop_sound.cpp).
    struct Sound {
        std::mutex mutex;  // guards everything below
        std::FILE* wav = nullptr;
        uint64_t wavDataBytes = 0;
        const SoundDevice* device = nullptr;  // chosen at start; null headless
        bool deviceOpen = false;
        bool audioStarted = false;  // the device's audio system is up
        bool deviceTried = false;
        bool noDeviceReported = false;
        SoundDeviceFeed deviceFeed;  // what the device opened last was given
    };

    // Destroyed in the reverse of this order: the sound outputs last, as the player and the
    // music server write to them.
    Sound sound;
    Player player;
    Music music;
    Link link;
};

// The run's IOP stand-in and its parts, for the files of src/platform/pc/iop/.
IopService& iopService();
// What an ending IopService lets go of without reaching the run's: the song modules
// (iop_player.cpp) and the WAV file, its header's sizes written (iop_sound.cpp).
void playerDestroyModules(IopService::Player& player);
void soundCloseWavOf(IopService::Sound& sound);
