// The music module's RPC client: every message goes through one transfer block,
// which the reply overwrites; all words are 32-bit little-endian.
#include "music/music.h"

#include <cstring>

#include "platform/music_rpc.h"

static constexpr int kGreetingSize = 16;
static constexpr char kGreeting[kGreetingSize] = "amigaModInit !";  // two NULs after the text
static constexpr int kLongReplySize = 64;
static constexpr int kShortReplySize = 16;
static constexpr int kWordSize = 4;
static constexpr int kLogTextSize = 252;

// Large enough for the largest message (252 bytes sent, 64 received); SIF DMA
// moves whole 64-byte lines, hence the alignment.
alignas(64) static uint8_t transferBlock[256];
alignas(64) static uint8_t heapSend[16];
alignas(64) static uint8_t heapReply[16];

static void putWord(uint8_t* block, int index, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[index * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
}

static uint32_t getWord(const uint8_t* block, int index) {
    const uint8_t* at = block + index * 4;
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// One call to the music server with one word (or nothing) in the transfer block.
static int callMusic(int function, int mode, uint32_t word, int replySize) {
    std::memset(transferBlock, 0, sizeof transferBlock);
    putWord(transferBlock, 0, word);
    return SifCallRpc(&musicClient.music, function, mode, transferBlock, kWordSize,
                      replySize > 0 ? transferBlock : nullptr, replySize);
}

// One call to the heap service: one word sent, one word back.
static uint32_t callHeap(int function, uint32_t word) {
    putWord(heapSend, 0, word);
    putWord(heapReply, 0, 0);
    if (SifCallRpc(&musicClient.heap, function, kSifRpcModeWait, heapSend, kWordSize, heapReply, kWordSize) < 0)
        return 0;
    return getWord(heapReply, 0);
}

int musicInit(int skipGreeting) {
    if (musicClient.musicBound) return 0;
    if (SifBindRpc(&musicClient.music, kMusicServerId, 0) < 0 || !musicClient.music.server) return -1;
    if (!skipGreeting) {
        std::memset(transferBlock, 0, sizeof transferBlock);
        std::memcpy(transferBlock, kGreeting, kGreetingSize);
        SifCallRpc(&musicClient.music, kFunctionInit, kSifRpcModeWait, transferBlock, kGreetingSize, transferBlock,
                   kLongReplySize);
    }
    musicClient.musicBound = 1;
    return 0;
}

int musicLoadSong(const void* song, uint32_t size) {
    if (!musicClient.musicBound) return -1;
    if (!musicClient.heapBound) {
        if (SifBindRpc(&musicClient.heap, kIopHeapServerId, 0) < 0 || !musicClient.heap.server) return -1;
        musicClient.heapBound = 1;
    }
    if (musicClient.songIopAddress != 0) callHeap(kIopHeapFree, musicClient.songIopAddress);
    musicClient.songIopAddress = callHeap(kIopHeapAllocate, size);
    // No room on the IOP: nothing is copied to address 0 and the module keeps what it has.
    if (musicClient.songIopAddress == 0) return -1;

    SifDmaTransfer transfer{song, musicClient.songIopAddress, static_cast<int>(size), 0};
    uint32_t id = SifSetDma(&transfer, 1);
    if (id == 0) return -1;
    while (SifDmaStat(id) >= 0) {
    }
    if (callMusic(kFunctionLoadSong, kSifRpcModeWait, musicClient.songIopAddress, kLongReplySize) < 0) return -1;
    return static_cast<int>(getWord(transferBlock, 0));
}

int musicPlay(int interpolate) {
    if (!musicClient.musicBound) return -1;
    if (callMusic(kFunctionPlay, kSifRpcModeWait, interpolate ? 1 : 0, kShortReplySize) < 0) return -1;
    return static_cast<int>(getWord(transferBlock, 0));
}

int musicPause() {
    if (!musicClient.musicBound) return -1;
    callMusic(kFunctionPause, kSifRpcModeNoWait, 0, 0);
    return 0;
}

int musicSetVolume(int32_t volume) {
    if (!musicClient.musicBound) return -1;
    callMusic(kFunctionSetVolume, kSifRpcModeWait, static_cast<uint32_t>(volume & kMusicVolumeMask), 0);
    return 0;
}

int musicGetStatus(MusicStatus* status) {
    if (!musicClient.musicBound) return -1;
    if (callMusic(kFunctionGetStatus, kSifRpcModeWait, 0, kLongReplySize) < 0) return -1;
    if (status) {
        status->order = static_cast<int32_t>(getWord(transferBlock, 1));
        status->row = static_cast<int32_t>(getWord(transferBlock, 2));
        status->channels = static_cast<int32_t>(getWord(transferBlock, 3));
        status->tempo = static_cast<int32_t>(getWord(transferBlock, 4));
    }
    return static_cast<int>(getWord(transferBlock, 0));
}

int musicLogText(const char* text) {
    if (!musicClient.musicBound) return -1;
    std::memset(transferBlock, 0, sizeof transferBlock);
    // The last byte stays NUL so that the module always finds the text's end.
    if (text) std::strncpy(reinterpret_cast<char*>(transferBlock), text, kLogTextSize - 1);
    SifCallRpc(&musicClient.music, kFunctionLogText, kSifRpcModeNoWait, transferBlock, kLogTextSize, nullptr, 0);
    return 0;
}

int musicQuit() {
    if (!musicClient.musicBound) return -1;
    callMusic(kFunctionQuit, kSifRpcModeNoWait, 0, 0);
    return 0;
}
