// Background music: the client against the stand-in IOP, checked on the wire (what
// the IOP received) and on the sound (the WAV of --audio-out, in virtual time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "music/music.h"
#include "platform/music_rpc.h"
#include "platform/pc/iop/iop_host.h"
#include "platform/pc/kernel/kernel_host.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/media_services.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_audio.h"
#include "resources/resources.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

// Nanoseconds per millisecond; advanceVirtualClock takes nanoseconds.
constexpr int64_t kMs = 1000000;
// Frames per second. readWav accepts only this rate, so frameAtMs can turn times into frame
// indices.
constexpr int kRate = 48000;

// A ProTracker module made on the spot: one looped square-wave sample, `patterns`
// patterns of 64 rows, the orders given, speed 1 (a pattern lasts 64 x 20 ms =
// 1.28 s at 125 BPM). Every pattern starts a note on channels 0 and 1 (left and right).
std::string makeModule(const std::vector<int>& orders, int patterns, uint8_t restartByte, int channels = 4) {
    // The sample is 32 words, that is 64 bytes, of which the first half is +100 and the second
    // half -100: one cycle of a square wave.
    const int sampleWords = 32;
    // 64 rows of four-byte cells, one per channel: 1,024 bytes for four channels, 1,536 for six.
    const int patternBytes = 64 * channels * 4;
    // Header, then the patterns, then the sample data. For {0, 1, 0} with two four-channel
    // patterns that is 1084 + 2048 + 64 = 3196 bytes.
    std::string mod(1084 + patterns * patternBytes + sampleWords * 2, '\0');
    std::memcpy(&mod[0], "test song", 9);
    uint8_t* sample = reinterpret_cast<uint8_t*>(&mod[20]);  // first sample header
    // Header fields are two-byte big-endian, so a value below 256 goes in the low byte at offset
    // +23; the high byte stays zero.
    sample[23] = sampleWords;                                // length in words (big-endian)
    sample[25] = 64;                                         // volume
    sample[29] = sampleWords;                                // loop length: the whole sample, so the note never ends
    mod[950] = static_cast<char>(orders.size());
    // The restart byte is written as given, so the repeat test can pass a value the player has to
    // ignore.
    mod[951] = static_cast<char>(restartByte);
    for (size_t i = 0; i < orders.size(); ++i) mod[952 + i] = static_cast<char>(orders[i]);
    // The four-byte tag at 1080 gives the channel count: "M.K." for four, "6CHN" for six.
    std::memcpy(&mod[1080], channels == 4 ? "M.K." : "6CHN", 4);
    for (int p = 0; p < patterns; ++p) {
        // Odd patterns use period 214, half of 428, so their note is an octave higher and the
        // patterns sound different.
        int period = p % 2 ? 214 : 428;
        for (int channel = 0; channel < 2; ++channel) {
            uint8_t* cell = reinterpret_cast<uint8_t*>(&mod[1084 + p * patternBytes + channel * 4]);
            cell[0] = static_cast<uint8_t>(period >> 8);
            cell[1] = static_cast<uint8_t>(period & 0xFF);
            // High nibble of byte 2 is the sample number 1, low nibble is effect F. Byte 3 gives
            // the parameter, speed 1.
            cell[2] = 0x1F;  // sample 1, effect F: set speed
            cell[3] = 1;
        }
    }
    for (int i = 0; i < sampleWords * 2; ++i)
        mod[1084 + patterns * patternBytes + i] = static_cast<char>(i < sampleWords ? 100 : -100);
    return mod;
}

struct Wav {
    bool valid = false;
    std::vector<int16_t> samples;  // interleaved left, right
    size_t frames() const { return samples.size() / 2; }
    // Largest magnitude over frames [from, to).
    int peak(size_t from, size_t to) const {
        int peak = 0;
        for (size_t i = from * 2; i < std::min(to, frames()) * 2; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        return peak;
    }
};

uint32_t le(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    // Assembles size bytes, least significant first.
    for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

Wav readWav(const std::string& path) {
    Wav wav;
    std::string bytes = readFile(path);
    // Accepts only the 44-byte layout with the data chunk right after a 16-byte fmt chunk;
    // anything else gives valid = false.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0)
        return wav;
    // PCM, two channels, 48,000 Hz, 16 bits. Both size fields must match the file's length, so a
    // file whose header sizes were never filled in is rejected.
    if (le(bytes, 20, 2) != 1 || le(bytes, 22, 2) != 2 || le(bytes, 24, 4) != kRate || le(bytes, 34, 2) != 16 ||
        le(bytes, 40, 4) != bytes.size() - 44 || le(bytes, 4, 4) != bytes.size() - 8)
        return wav;
    wav.samples.resize((bytes.size() - 44) / 2);
    for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = static_cast<int16_t>(le(bytes, 44 + i * 2, 2));
    wav.valid = true;
    return wav;
}

// For example, 500 ms is 24,000 frames and 3000 ms is 144,000.
size_t frameAtMs(int64_t ms) { return static_cast<size_t>(ms * kRate / 1000); }

// The calls the music server received (binds left out).
std::vector<IopRecord> musicCalls() {
    std::vector<IopRecord> calls;
    for (const auto& record : iopRecords())
        if (!record.bind && record.serverId == kMusicServerId) calls.push_back(record);
    return calls;
}

uint32_t word(const std::vector<uint8_t>& bytes, size_t index) {
    // Out of range it returns a fixed word, so a too-short payload fails the comparison instead of
    // reading past the vector.
    if (bytes.size() < index * 4 + 4) return 0xDEADBEEF;
    return bytes[index * 4] | bytes[index * 4 + 1] << 8 | bytes[index * 4 + 2] << 16 |
           static_cast<uint32_t>(bytes[index * 4 + 3]) << 24;
}

// Every case twice: the IOP on its threads, and served inline with the song mixed on the
// caller's time, as a platform without threads runs it.
class MusicTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // freshRun clears the state a previous test left behind. The client's global state is then
        // reset and runs are made headless.
        freshRun();
        iopServeInline(GetParam());
        musicClient = MusicClient{};
        runOptions().headless = true;
    }
    // Ends with a fresh run as well, so the next test (or suite) finds no IOP threads, records or
    // WAV left open.
    void TearDown() override { freshRun(); }

    // Starts the carried music module on the IOP, writing the stream to a WAV file.
    void startModule() {
        // The WAV path must be set before the module starts, because starting it begins the audio
        // output.
        runOptions().audioOutPath = wavPath;
        int result = -1;
        ASSERT_GE(SifExecModuleBuffer(amigamodIrx.bytes, amigamodIrx.size(), 0, nullptr, &result), 0);
    }
    // The order the client needs: module, then init (bind and greeting), then song, then play.
    void startPlaying(const std::string& song, int interpolate = 1) {
        startModule();
        ASSERT_EQ(musicInit(0), 0);
        ASSERT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), 0);
        ASSERT_EQ(musicPlay(interpolate), 0);
    }
    void runFor(int64_t ms) { advanceVirtualClock(ms * kMs); }
    // hostFinishRun completes the WAV so its header sizes are written before it is read.
    Wav finish() {
        hostFinishRun();
        return readWav(wavPath);
    }

    // Declared before wavPath because members are initialised in declaration order and wavPath is
    // built from dir.
    ScratchDir dir;
    std::string wavPath = dir / "music.wav";
    // Orders 0, 1, 0 over two patterns: 3 x 1.28 s = 3.84 s before the song repeats.
    std::string song = makeModule({0, 1, 0}, 2, 0x7F);
};

TEST_P(MusicTest, CarriedModuleImageStartsTheServerAndOthersFail) {
    SifRpcClientData client{};
    // No module is running, so the bind fails and leaves no server.
    EXPECT_LT(SifBindRpc(&client, kMusicServerId, 0), 0);
    EXPECT_EQ(client.server, nullptr);

    std::string image(reinterpret_cast<const char*>(amigamodIrx.bytes), amigamodIrx.size());
    struct Broken {
        const char* what;
        size_t offset;
        char value;
    } cases[] = {{"ELF magic", 1, 'X'},
                 {"IOP module type", 17, 0x00},
                 {"module name", 52, 'A'},
                 {"name not ended", 60, 'x'}};
    // Each copy has one byte changed at the place the case names, and each must be refused.
    for (const auto& broken : cases) {
        std::string bad = image;
        bad[broken.offset] = broken.value;
        int result = 0;
        EXPECT_LT(SifExecModuleBuffer(bad.data(), static_cast<uint32_t>(bad.size()), 0, nullptr, &result), 0)
            << broken.what;
    }
    EXPECT_LT(SifExecModuleBuffer(image.data(), 40, 0, nullptr, nullptr), 0) << "cut short";
    // None of the refused images started a server.
    EXPECT_LT(SifBindRpc(&client, kMusicServerId, 0), 0);

    int result = -1;
    EXPECT_GE(SifExecModuleBuffer(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr, &result), 0);
    EXPECT_EQ(SifBindRpc(&client, kMusicServerId, 0), 0);
    EXPECT_NE(client.server, nullptr);
    // After the module starts, the server is bound but not yet greeted.
    EXPECT_EQ(musicServerState(), MusicServerState::NotStarted);

    // Makes the next module start fail with -5, which SifExecModuleBuffer must pass back.
    iopFailModuleBuffer(-5);
    EXPECT_EQ(SifExecModuleBuffer(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr, &result), -5);
}

TEST_P(MusicTest, DmaCopiesIntoIopMemoryOnlyWhenTheWholeTransferFits) {
    const std::string bytes = "sixteen bytes!!!";
    struct Case {
        uint32_t destination;
        int size;
        bool copied;
    } cases[] = {{0x1000, 16, true},         {kIopMemorySize - 16, 16, true}, {kIopMemorySize - 8, 16, false},
                 {kIopMemorySize, 1, false}, {0xFFFFFFF8u, 16, false},        {0x2000, -1, false}};
    for (const auto& c : cases) {
        size_t before = iopDmaRecords().size();
        SifDmaTransfer transfer{bytes.data(), c.destination, c.size, 0};
        uint32_t id = SifSetDma(&transfer, 1);
        EXPECT_EQ(id != 0, c.copied) << std::hex << c.destination;
        EXPECT_EQ(iopDmaRecords().size(), before + (c.copied ? 1 : 0));
        if (c.copied) {
            // A negative status means the transfer has finished.
            EXPECT_LT(SifDmaStat(id), 0) << "finished";
            std::vector<uint8_t> copied = iopReadMemory(c.destination, 16);
            EXPECT_EQ(std::string(copied.begin(), copied.end()), bytes);
        }
    }
}

TEST_P(MusicTest, WithoutTheServerNothingIsCalledOrCopied) {
    EXPECT_EQ(musicInit(0), -1);
    std::string song = makeModule({0}, 1, 0x7F);
    EXPECT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), -1);
    EXPECT_EQ(musicPlay(1), -1);
    EXPECT_EQ(musicSetVolume(0), -1);
    EXPECT_EQ(musicPause(), -1);
    EXPECT_EQ(musicLogText("x\n"), -1);
    EXPECT_EQ(musicQuit(), -1);
    auto records = iopRecords();
    // Only one record exists: musicInit's failed bind. The later calls make no bind attempt of
    // their own and send nothing.
    ASSERT_EQ(records.size(), 1u);  // the failed bind alone
    EXPECT_TRUE(records[0].bind);
    EXPECT_TRUE(iopDmaRecords().empty());
}

TEST_P(MusicTest, InitGreetsOnceAndASecondInitSendsNothing) {
    startModule();
    EXPECT_EQ(musicInit(0), 0);
    auto records = iopRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].bind);
    EXPECT_EQ(records[0].serverId, kMusicServerId);
    // The greeting is function 0x10, sent waiting, with a 16-byte NUL-padded text.
    EXPECT_EQ(records[1].function, 0x10);
    EXPECT_EQ(records[1].mode, kSifRpcModeWait);
    EXPECT_EQ(records[1].sent,
              std::vector<uint8_t>({'a', 'm', 'i', 'g', 'a', 'M', 'o', 'd', 'I', 'n', 'i', 't', ' ', '!', 0, 0}));
    EXPECT_EQ(musicServerState(), MusicServerState::IdleNoSong);
    EXPECT_TRUE(musicPlayerThreadRunning());

    // A second init returns 0 and adds no record.
    EXPECT_EQ(musicInit(0), 0);
    EXPECT_EQ(iopRecords().size(), 2u);
}

TEST_P(MusicTest, PlayBeforeASongAnswers0x10AndStaysSilent) {
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    // With no song loaded, play answers 0x10 instead of 0.
    EXPECT_EQ(musicPlay(1), 0x10);
    EXPECT_EQ(musicServerState(), MusicServerState::IdleNoSong);
    runFor(1000);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    // The WAV still covers the whole second, 48,000 frames, all of them zero.
    EXPECT_EQ(wav.frames(), static_cast<size_t>(kRate));
    EXPECT_EQ(wav.peak(0, wav.frames()), 0);
}

TEST_P(MusicTest, VolumeIsSentMaskedTo14Bits) {
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    struct Case {
        int32_t volume;
        uint32_t sent;
    } cases[] = {{0x4000, 0}, {0x3fff, 0x3fff}, {0x1234, 0x1234}, {0x7fff, 0x3fff}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(musicSetVolume(c.volume), 0);
        auto calls = musicCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().function, 0x110);
        EXPECT_EQ(calls.back().mode, kSifRpcModeWait);
        EXPECT_EQ(word(calls.back().sent, 0), c.sent) << std::hex << c.volume;
        EXPECT_EQ(musicServerVolume(), static_cast<int>(c.sent));
    }
}

TEST_P(MusicTest, LoadSongCopiesIntoTheHeapAndASecondLoadFreesTheFirstBlock) {
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    ASSERT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), 0);
    // The song's IOP address is kept in the client, 64-byte aligned, and is the target of the DMA
    // copy.
    uint32_t first = musicClient.songIopAddress;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first % 64, 0u);
    std::vector<uint8_t> copied = iopReadMemory(first, static_cast<uint32_t>(song.size()));
    EXPECT_EQ(std::string(copied.begin(), copied.end()), song);
    EXPECT_EQ(musicServerState(), MusicServerState::IdleSongLoaded);

    std::string second = makeModule({0}, 1, 0x7F);
    ASSERT_EQ(musicLoadSong(second.data(), static_cast<uint32_t>(second.size())), 0);

    // What reached the IOP after the greeting, in order.
    std::vector<std::string> seen;
    for (const auto& record : iopRecords()) {
        if (record.bind) {
            seen.push_back("bind " + std::to_string(record.serverId));
        } else if (record.serverId == kIopHeapServerId) {
            // Heap calls are recorded as allocate (function 1) or free, with the size or address
            // in the first word. Load is music function 0x20, with the song's address.
            seen.push_back((record.function == 1 ? "allocate " : "free ") + std::to_string(word(record.sent, 0)));
        } else if (record.function == 0x20) {
            seen.push_back("load " + std::to_string(word(record.sent, 0)));
        }
    }
    uint32_t again = musicClient.songIopAddress;
    std::vector<std::string> expected = {
        "bind " + std::to_string(kMusicServerId),  "bind " + std::to_string(kIopHeapServerId),
        "allocate " + std::to_string(song.size()), "load " + std::to_string(first),
        "free " + std::to_string(first),           "allocate " + std::to_string(second.size()),
        "load " + std::to_string(again),
    };
    EXPECT_EQ(seen, expected);
    auto dma = iopDmaRecords();
    ASSERT_EQ(dma.size(), 2u);
    EXPECT_EQ(dma[0].destination, first);
    EXPECT_EQ(dma[0].size, song.size());
    EXPECT_EQ(dma[1].destination, again);
    // The heap gives the freed block out again, so the second song lands at the first one's
    // address.
    EXPECT_EQ(again, first) << "the freed block is used again";
}

TEST_P(MusicTest, FullHeapMakesLoadSongReturnWithoutACopy) {
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    // Another IOP client takes every block the heap has.
    SifRpcClientData heap{};
    ASSERT_EQ(SifBindRpc(&heap, kIopHeapServerId, 0), 0);
    // Asks for every power-of-two size from the whole memory down to 64 until each request returns
    // address 0, which leaves no block of 64 bytes or more.
    for (uint32_t size = kIopMemorySize; size >= 64; size /= 2) {
        for (;;) {
            // The buffer is both request (the size in its first word) and answer (the address in
            // its first word).
            alignas(64) uint8_t block[16] = {};
            std::memcpy(block, &size, 4);
            ASSERT_EQ(SifCallRpc(&heap, kIopHeapAllocate, kSifRpcModeWait, block, 4, block, 4), 0);
            if (word(std::vector<uint8_t>(block, block + 4), 0) == 0) break;
        }
    }
    EXPECT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), -1);
    EXPECT_EQ(musicClient.songIopAddress, 0u);
    EXPECT_TRUE(iopDmaRecords().empty());
    // With no block, no load call (0x20) is made, no DMA is made, and the server stays without a
    // song.
    for (const auto& call : musicCalls()) EXPECT_NE(call.function, 0x20);
    EXPECT_EQ(musicServerState(), MusicServerState::IdleNoSong);
    EXPECT_EQ(musicPlay(1), 0x10);
}

TEST_P(MusicTest, VolumeZeroIsSilentAndTheKeptVolumeIsHeardAgain) {
    startPlaying(song);
    runFor(1000);
    musicSetVolume(0);
    runFor(1000);
    musicSetVolume(0x3fff);
    runFor(1000);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.frames(), frameAtMs(3000));
    EXPECT_GT(wav.peak(0, frameAtMs(1000)), 2000);
    // Exactly 0: the volume applies from the virtual time of the call, not from the next mixed
    // buffer.
    EXPECT_EQ(wav.peak(frameAtMs(1000), frameAtMs(2000)), 0) << "silent from the call's virtual time on";
    // The first 10 ms after the restore are loud again, so the player kept playing while silent.
    EXPECT_GT(wav.peak(frameAtMs(2000), frameAtMs(2010)), 2000);
    EXPECT_GT(wav.peak(frameAtMs(2990), frameAtMs(3000)), 2000);
}

TEST_P(MusicTest, HalfVolumeHalvesTheStream) {
    startPlaying(song);
    runFor(500);
    // 0x2000 is about half of the full 0x3fff.
    musicSetVolume(0x2000);
    runFor(500);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    int full = wav.peak(0, frameAtMs(500));
    int half = wav.peak(frameAtMs(500), frameAtMs(1000));
    // The tolerance is 5% of the full peak. For example, a full peak of 8000 needs a half between
    // 3600 and 4400.
    EXPECT_NEAR(half, full / 2, full / 20);
}

TEST_P(MusicTest, TheSameCallsGiveTheSameWavBytes) {
    std::string bytes[2];
    for (auto& result : bytes) {
        freshRun();
        musicClient = MusicClient{};
        runOptions().headless = true;
        startPlaying(song);
        // 40 steps of 37 ms each (1480 ms). The volume changes at steps 0, 7, ... 35 to 0, 2100,
        // ... 10500, so the volume changes fall between mixing boundaries.
        for (int step = 0; step < 40; ++step) {
            runFor(37);
            if (step % 7 == 0) musicSetVolume(step * 300);
        }
        finish();
        result = readFile(wavPath);
    }
    EXPECT_GT(bytes[0].size(), 44u);
    ASSERT_EQ(bytes[0].size(), bytes[1].size());
    size_t firstDifference = 0;
    while (firstDifference < bytes[0].size() && bytes[0][firstDifference] == bytes[1][firstDifference])
        ++firstDifference;
    // After the 44-byte header each frame is 4 bytes, so this turns a byte offset into a frame
    // index.
    EXPECT_EQ(firstDifference, bytes[0].size()) << "first difference at frame " << (firstDifference - 44) / 4;
}

TEST_P(MusicTest, InterpolationFlagChangesTheRendering) {
    std::string bytes[2];
    for (int interpolate = 0; interpolate < 2; ++interpolate) {
        freshRun();
        musicClient = MusicClient{};
        runOptions().headless = true;
        startPlaying(song, interpolate);
        // The play call sends the interpolation flag as its first word.
        EXPECT_EQ(word(musicCalls().back().sent, 0), static_cast<uint32_t>(interpolate));
        runFor(300);
        finish();
        bytes[interpolate] = readFile(wavPath);
    }
    ASSERT_EQ(bytes[0].size(), bytes[1].size());
    EXPECT_NE(bytes[0], bytes[1]);
}

TEST_P(MusicTest, PauseSilencesAndPlayResumesWithTheStoredVolume) {
    startPlaying(song);
    runFor(500);
    EXPECT_EQ(musicPause(), 0);
    // Pause is sent without waiting. iopWaitIdle below lets it be served before the state is
    // checked.
    EXPECT_EQ(musicCalls().back().mode, kSifRpcModeNoWait);
    runFor(500);
    iopWaitIdle();
    // 0 from SifCheckStatRpc means the call has been served.
    EXPECT_EQ(SifCheckStatRpc(&musicClient.music), 0) << "served";
    EXPECT_EQ(musicServerState(), MusicServerState::Paused);
    // A volume set while paused is kept and applies when play resumes.
    musicSetVolume(0);  // stored while paused
    runFor(500);
    EXPECT_EQ(musicPlay(1), 0);
    EXPECT_EQ(musicServerState(), MusicServerState::Playing);
    runFor(500);
    musicSetVolume(0x3fff);
    runFor(500);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    EXPECT_GT(wav.peak(0, frameAtMs(500)), 2000);
    EXPECT_EQ(wav.peak(frameAtMs(500), frameAtMs(1500)), 0) << "paused";
    EXPECT_EQ(wav.peak(frameAtMs(1500), frameAtMs(2000)), 0) << "resumed at the stored volume 0";
    EXPECT_GT(wav.peak(frameAtMs(2000), frameAtMs(2500)), 2000);
}

TEST_P(MusicTest, APlayingSongIsNotReplaced) {
    startPlaying(song);
    std::string sixChannels = makeModule({0}, 1, 0x7F, 6);
    // Loading while a song plays returns 0 but keeps the playing four-channel song.
    EXPECT_EQ(musicLoadSong(sixChannels.data(), static_cast<uint32_t>(sixChannels.size())), 0);
    EXPECT_EQ(musicServerState(), MusicServerState::Playing);
    MusicStatus status{};
    EXPECT_EQ(musicGetStatus(&status), 0);
    EXPECT_EQ(status.channels, 4);
}

TEST_P(MusicTest, SongRepeatsFromTheFirstOrderPositionWhateverTheRestartByte) {
    // Orders 0, 1, 0 of 1.28 s each; restart byte 1 must not be followed.
    startPlaying(makeModule({0, 1, 0}, 2, 1));
    struct Expect {
        int64_t atMs;
        int order;
    } expectations[] = {{640, 0},  {1920, 1}, {3200, 2}, {4480, 0},  {5760, 1},
                        {7040, 2}, {8320, 0}, {9600, 1}, {10880, 2}, {12160, 0}};
    int64_t now = 0;
    for (const auto& e : expectations) {
        runFor(e.atMs - now);
        now = e.atMs;
        MusicStatus status{};
        ASSERT_EQ(musicGetStatus(&status), 0);
        EXPECT_EQ(status.order, e.order) << "at " << e.atMs << " ms";
        EXPECT_EQ(status.channels, 4);
        EXPECT_EQ(status.tempo, 125);
    }
    EXPECT_EQ(musicServerState(), MusicServerState::Playing);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    EXPECT_GT(wav.peak(frameAtMs(11800), frameAtMs(12160)), 2000) << "still heard after two passes";
}

TEST_P(MusicTest, QuitEndsThePlayingThreadAndTheSound) {
    startPlaying(song);
    runFor(500);
    ASSERT_TRUE(musicPlayerThreadRunning());
    EXPECT_EQ(musicQuit(), 0);
    // Quit is function 0x810, sent without waiting.
    EXPECT_EQ(musicCalls().back().function, 0x810);
    EXPECT_EQ(musicCalls().back().mode, kSifRpcModeNoWait);
    runFor(500);
    iopWaitIdle();
    EXPECT_FALSE(musicPlayerThreadRunning());
    EXPECT_EQ(musicServerState(), MusicServerState::NotStarted);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    // The WAV covers the whole second; after quit it holds silence.
    EXPECT_EQ(wav.frames(), frameAtMs(1000));
    EXPECT_GT(wav.peak(0, frameAtMs(500)), 2000);
    EXPECT_EQ(wav.peak(frameAtMs(500), frameAtMs(1000)), 0);
}

// Ending the run's media services mid-song (a fresh run) joins the IOP's threads with a call
// still on its way, keeps the sound written so far as a whole WAV, and leaves nothing of
// the IOP to the next run.
TEST_P(MusicTest, AFreshRunEndsTheSongItsThreadsAndItsWav) {
    startPlaying(song);
    runFor(600);
    // A copy into IOP memory that the fresh run must clear.
    SifDmaTransfer transfer{"abcd", 0x1000, 4, 0};
    ASSERT_NE(SifSetDma(&transfer, 1), 0u);
    musicPause();  // answered by the service thread, or inline, while the media end
    // Ends the run's media services with the pause possibly still being served.
    beginFreshMedia();

    Wav wav = readWav(wavPath);
    ASSERT_TRUE(wav.valid) << "the header's sizes written";
    EXPECT_GE(wav.frames(), frameAtMs(600)) << "the pause was served, rendering up to its time";
    EXPECT_GT(wav.peak(0, frameAtMs(600)), 0);
    EXPECT_EQ(musicServerState(), MusicServerState::Absent);
    EXPECT_FALSE(musicPlayerThreadRunning());
    // Records are cleared, IOP memory is zeroed and the server is gone, so a bind fails as it
    // would before any module.
    EXPECT_TRUE(iopRecords().empty());
    EXPECT_EQ(iopReadMemory(0x1000, 4), std::vector<uint8_t>(4, 0));
    SifRpcClientData client{};
    EXPECT_LT(SifBindRpc(&client, kMusicServerId, 0), 0);
}

TEST_P(MusicTest, LogTextGoesToTheStandardLogAfterEE) {
    // Turns off echo so the test output stays clean; hostStandardLog still collects the text.
    hostSetLogEcho(false);
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    EXPECT_EQ(musicLogText("hola desde el EE\n"), 0);
    std::string longText(300, 'a');
    musicLogText(longText.c_str());
    iopWaitIdle();
    hostSetLogEcho(true);
    auto calls = musicCalls();
    // Greeting plus two log calls.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].function, 0x900);
    EXPECT_EQ(calls[1].mode, kSifRpcModeNoWait);
    // The 300-character text is sent as 252 bytes: 251 characters and a terminating NUL.
    EXPECT_EQ(calls[1].sent.size(), 252u);
    // Each text gets an "EE: " prefix. The cut text had no newline, so the log ends without one.
    EXPECT_EQ(hostStandardLog(), "EE: hola desde el EE\nEE: " + std::string(251, 'a'));
}

TEST_P(MusicTest, StatusReportsThePlayingSong) {
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    // Starts at -1 so a call that filled nothing would show.
    MusicStatus status{-1, -1, -1, -1};
    EXPECT_EQ(musicGetStatus(&status), 0);
    EXPECT_EQ(status.channels, 0) << "no song";
    ASSERT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), 0);
    ASSERT_EQ(musicPlay(1), 0);
    runFor(1280 + 110);
    EXPECT_EQ(musicGetStatus(&status), 0);
    EXPECT_EQ(status.order, 1);
    // 110 ms into order 1 is row 5, because 110 / 20 is 5.5 and the row rounds down.
    EXPECT_EQ(status.row, 5);  // 110 ms at 20 ms a row
    EXPECT_EQ(status.channels, 4);
    EXPECT_EQ(status.tempo, 125);
}

TEST_P(MusicTest, WithoutASoundDeviceAWindowRunPlaysSilentlyAndSaysSoOnce) {
    runOptions().headless = false;
    soundUseDevice(sdlSoundDevice());  // as the program does once its window is open
    const char* before = std::getenv("SDL_AUDIODRIVER");
    std::string saved = before ? before : "";
    // An unknown SDL driver makes opening the device fail.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    startPlaying(song);
    runFor(300);
    musicSetVolume(0x2000);
    runFor(300);
    Wav wav = finish();
    std::string err = testing::internal::GetCapturedStderr();
    // Restores the environment variable as it was, or removes it, so later tests see the original
    // setting.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(musicServerState(), MusicServerState::Playing);
    // The missing device is reported on exactly one line, not once per buffer.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("no sound device"), std::string::npos) << err;
    ASSERT_TRUE(wav.valid);
    EXPECT_GE(wav.frames(), frameAtMs(600));
    EXPECT_GT(wav.peak(0, frameAtMs(300)), 2000) << "the WAV still has what would be heard";
}

TEST_P(MusicTest, AWindowRunFeedsTheSoundDevice) {
    runOptions().headless = false;
    soundUseDevice(sdlSoundDevice());  // as the program does once its window is open
    const char* before = std::getenv("SDL_AUDIODRIVER");
    std::string saved = before ? before : "";
    // SDL's dummy driver accepts audio without a device, so the feed can be checked.
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // SDL's dummy driver stands for the device
    testing::internal::CaptureStderr();
    startPlaying(song);
    runFor(300);
    EXPECT_EQ(musicPlay(1), 0);
    Wav wav = finish();
    // A working device writes nothing to standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(wav.valid);
    EXPECT_GT(wav.peak(0, frameAtMs(300)), 2000);
    // The device got the stream from the moment playing started: the same bytes as the
    // end of the WAV, and at least the 300 ms that were played.
    SoundDeviceFeed fed = soundDeviceFeed();
    ASSERT_GE(fed.frames, frameAtMs(300));
    ASSERT_LE(fed.frames, wav.frames());
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    // Hashes the last fed.frames frames of the WAV (two samples each), low byte then high byte of
    // each sample, to match the hash kept of what the device received.
    for (size_t i = (wav.frames() - fed.frames) * 2; i < wav.samples.size(); ++i) {
        uint16_t sample = static_cast<uint16_t>(wav.samples[i]);
        hash = (hash ^ (sample & 0xFF)) * 0x100000001b3ull;
        hash = (hash ^ (sample >> 8)) * 0x100000001b3ull;
    }
    EXPECT_EQ(fed.hash, hash) << "the device was fed something else than the WAV holds";
}

TEST_P(MusicTest, TheCarriedSongHasFourChannelsAndPlaysOnPastAMinute) {
    // Skipped when the song resource is empty.
    if (modSong.size() == 0) GTEST_SKIP() << "the song resource is not there yet";
    startModule();
    ASSERT_EQ(musicInit(0), 0);
    ASSERT_EQ(musicLoadSong(modSong.bytes, modSong.size()), 0);
    ASSERT_EQ(musicPlay(1), 0);
    MusicStatus status{};
    int64_t now = 0;
    int wraps = 0;
    int lastOrder = 0;
    // Polls every 250 ms for up to 240 s. A drop in the order position counts as a wrap, and the
    // loop stops once past 61 s with at least two wraps.
    for (now = 0; now < 240000; now += 250) {
        runFor(250);
        ASSERT_EQ(musicGetStatus(&status), 0);
        if (status.order < lastOrder) ++wraps;
        lastOrder = status.order;
        if (now > 61000 && wraps >= 2) break;
    }
    EXPECT_EQ(status.channels, 4);
    EXPECT_GE(wraps, 2) << "went round every order position twice";
    EXPECT_EQ(musicServerState(), MusicServerState::Playing);
    Wav wav = finish();
    ASSERT_TRUE(wav.valid);
    // The last two seconds still hold sound.
    EXPECT_GT(wav.peak(wav.frames() - frameAtMs(2000), wav.frames()), 500);
}

// Names the instances Inline and Threads.
INSTANTIATE_TEST_SUITE_P(Service, MusicTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Inline" : "Threads"; });

// Served inline, a call that does not wait has been served when it returns, and the
// song is mixed as the clock advances, with no thread beside the caller.
TEST(MusicInline, CallsAreServedBeforeTheyReturnAndTheSongPlaysOnTheCallersTime) {
    freshRun();
    iopServeInline(true);
    musicClient = MusicClient{};
    runOptions().headless = true;
    ScratchDir dir;
    runOptions().audioOutPath = dir / "music.wav";
    int result = -1;
    ASSERT_GE(SifExecModuleBuffer(amigamodIrx.bytes, amigamodIrx.size(), 0, nullptr, &result), 0);
    ASSERT_EQ(musicInit(0), 0);
    std::string song = makeModule({0, 1, 0}, 2, 0x7F);
    ASSERT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), 0);
    ASSERT_EQ(musicPlay(1), 0);
    // Served inline, musicPlayerThreadRunning still reports true while the song plays.
    EXPECT_TRUE(musicPlayerThreadRunning()) << "the playing task stands in for the thread";
    advanceVirtualClock(1000 * kMs);
    // Before the end of the run: the second of song already went to the file, so the
    // clock's advance mixed it.
    EXPECT_GE(std::filesystem::file_size(dir / "music.wav"), 44 + 4 * frameAtMs(500));
    EXPECT_EQ(musicPause(), 0);
    // Without threads, even a call that does not wait has been served when it returns.
    EXPECT_EQ(SifCheckStatRpc(&musicClient.music), 0) << "served before the call returned";
    EXPECT_EQ(musicServerState(), MusicServerState::Paused);
    EXPECT_EQ(musicQuit(), 0);
    EXPECT_FALSE(musicPlayerThreadRunning());
    EXPECT_EQ(musicServerState(), MusicServerState::NotStarted);
    hostFinishRun();
    Wav wav = readWav(dir / "music.wav");
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.frames(), frameAtMs(1000));
    EXPECT_GT(wav.peak(0, frameAtMs(1000)), 2000);
    freshRun();
}

// A sound device that plays in virtual time as a sound card plays in wall time: from its
// opening it takes a whole buffer of 4,096 frames every 85.3 ms, whatever is queued.
namespace fake_card {
// 4,096 frames at 48,000 Hz last about 85.3 ms.
constexpr int64_t kBufferFrames = 4096;
constexpr int64_t kBytesPerFrame = 4;
int64_t openedNs = 0;
int64_t buffersTaken = 0;
int64_t fedFrames = 0;
// Only frames actually queued count; a short buffer adds fewer than 4,096.
int64_t playedFrames = 0;    // frames taken from the queue, short buffers included
// Buffers taken before the first feed are not counted, since the device is only expected to be fed
// once playing starts.
int64_t shortBuffers = 0;    // buffers taken once feeding had started with less than a buffer queued
int64_t mostQueued = 0;      // frames, just after a feed
std::vector<int64_t> feeds;  // virtual times at which the device was given something
bool isOpen = false;

void play() {
    int64_t now = virtualClockNs();
    // Takes every buffer whose start time has come. Buffer n starts at openedNs + n * 4096 * 1e9 /
    // 48000 ns; for example, buffer 1 starts 85,333,333 ns after opening.
    while (openedNs + buffersTaken * kBufferFrames * 1000000000 / kRate <= now) {
        int64_t queued = fedFrames - playedFrames;
        if (!feeds.empty() && queued < kBufferFrames) ++shortBuffers;
        playedFrames += std::min(queued, kBufferFrames);
        ++buffersTaken;
    }
}
bool start(std::string&) { return true; }
bool open(int, int, std::string&) {
    openedNs = virtualClockNs();
    // Opening resets every count, so each run measures from its own opening time.
    buffersTaken = fedFrames = playedFrames = shortBuffers = mostQueued = 0;
    feeds.clear();
    isOpen = true;
    return true;
}
bool queue(const uint8_t*, uint32_t length) {
    // Takes the buffers that are due before adding the new frames, so they cannot fill a buffer
    // that was due earlier.
    play();
    fedFrames += length / kBytesPerFrame;
    mostQueued = std::max(mostQueued, fedFrames - playedFrames);
    // Records each virtual time only once, however many queue calls are made at it.
    if (feeds.empty() || feeds.back() != virtualClockNs()) feeds.push_back(virtualClockNs());
    return true;
}
int64_t queuedBytes() {
    // -1 while closed.
    if (!isOpen) return -1;
    play();
    return (fedFrames - playedFrames) * kBytesPerFrame;
}
void close() { isOpen = false; }
// In the order SoundDevice expects: start, open, queue, queuedBytes, close.
constexpr SoundDevice kDevice{start, open, queue, queuedBytes, close};
}  // namespace fake_card

// A window run feeds its sound device in few large blocks, each well before the device
// would play a short buffer, and keeps it no further ahead than a menu's music may lag.
TEST(MusicInline, TheSoundDeviceIsFedInLargeBlocksAndNeverRunsShort) {
    freshRun();
    iopServeInline(true);
    musicClient = MusicClient{};
    runOptions().headless = false;
    soundUseDevice(&fake_card::kDevice);
    ScratchDir dir;
    runOptions().audioOutPath = dir / "music.wav";
    int result = -1;
    ASSERT_GE(SifExecModuleBuffer(amigamodIrx.bytes, amigamodIrx.size(), 0, nullptr, &result), 0);
    ASSERT_EQ(musicInit(0), 0);
    advanceVirtualClock(700 * kMs);  // the menu starts the song a while after the greeting
    std::string song = makeModule({0, 1, 0}, 2, 0x7F);
    ASSERT_EQ(musicLoadSong(song.data(), static_cast<uint32_t>(song.size())), 0);
    ASSERT_EQ(musicPlay(1), 0);
    constexpr int kSeconds = 10;
    for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        // Advances one millisecond at a time and lets the card take its buffers at each step, as a
        // real card would take them in wall time.
        advanceVirtualClock(kMs);
        fake_card::play();
    }
    ASSERT_FALSE(fake_card::feeds.empty());
    EXPECT_LE(fake_card::feeds.front(), fake_card::openedNs + kMs) << "fed from the moment playing starts";
    EXPECT_EQ(fake_card::shortBuffers, 0) << "the device played a buffer short";
    // At most 70 feeds in ten seconds, about one every 143 ms or longer.
    EXPECT_LE(fake_card::feeds.size(), static_cast<size_t>(7 * kSeconds)) << "fed too often";
    // Nearly all of the ten seconds was played: at least 475,200 frames.
    EXPECT_GE(fake_card::playedFrames, static_cast<int64_t>(frameAtMs(kSeconds * 1000 - 100)));
    // No more than 400 ms (19,200 frames) queued after any feed.
    EXPECT_LE(fake_card::mostQueued, static_cast<int64_t>(frameAtMs(400))) << "the music lags too far behind";
    hostFinishRun();
    // Removes the fake device so later tests do not use it.
    soundUseDevice(nullptr);
    freshRun();
}

// The whole menu, headless, with a scripted controller: TRIANGLE mutes at 7 s and
// unmutes at 8 s, L2 lowers the volume by one step at 9 s. A run without buttons is
// the reference: the same samples up to 7 s, silence while muted, the same samples
// again, then every sample scaled by the lowered volume.
TEST(MusicMenuRun, MuteAndLowerVolumeAreHeardAtTheirScriptedTimes) {
    ScratchDir dir;
    // Lines give a virtual time in ms and a button; "-" releases it 100 ms later.
    writeFile(dir / "buttons.txt", "7000 TRIANGLE\n7100 -\n8000 TRIANGLE\n8100 -\n9000 L2\n9100 -\n");
    auto run = [&](const std::string& wav, bool buttons) {
        std::vector<std::string> args = {"--headless", "--card",      dir / "card", "--until",
                                         "10000",      "--audio-out", dir / wav};
        if (buttons) {
            args.push_back("--input");
            args.push_back(dir / "buttons.txt");
        }
        RunResult result = runGantrova(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return readWav(dir / wav);
    };
    Wav scripted = run("scripted.wav", true);
    Wav reference = run("reference.wav", false);
    ASSERT_TRUE(scripted.valid);
    ASSERT_TRUE(reference.valid);
    // Ten seconds is 480,000 frames for both runs.
    ASSERT_EQ(scripted.frames(), frameAtMs(10000));
    ASSERT_EQ(reference.frames(), frameAtMs(10000));

    auto sameFrames = [&](int64_t fromMs, int64_t toMs) {
        // Compares interleaved samples, left and right, over the range.
        for (size_t i = frameAtMs(fromMs) * 2; i < frameAtMs(toMs) * 2; ++i)
            if (scripted.samples[i] != reference.samples[i]) return false;
        return true;
    };
    // The song starts at the end of start-up, some time after the first second.
    EXPECT_EQ(reference.peak(0, frameAtMs(1000)), 0);
    EXPECT_GT(reference.peak(frameAtMs(3000), frameAtMs(7000)), 2000);
    EXPECT_TRUE(sameFrames(0, 7000));
    // A main-loop pass reads the button within a few milliseconds of its time.
    EXPECT_EQ(scripted.peak(frameAtMs(7020), frameAtMs(8000)), 0) << "muted";
    EXPECT_GT(reference.peak(frameAtMs(7020), frameAtMs(8000)), 2000);
    EXPECT_TRUE(sameFrames(8020, 9000)) << "unmuted at the kept full volume";
    // One step down: 16383 - 1000 = 15383.
    const int lowered = 0x3fff - 1000;
    bool scaled = true;
    for (size_t i = frameAtMs(9020) * 2; i < scripted.samples.size(); ++i)
        scaled = scaled && scripted.samples[i] == reference.samples[i] * lowered / 0x3fff;
    EXPECT_TRUE(scaled) << "one volume step down from 9 s on";
    EXPECT_FALSE(sameFrames(9020, 10000));

    // A third run with the same buttons must give the same samples.
    Wav again = run("again.wav", true);
    EXPECT_TRUE(again.samples == scripted.samples) << "the same command gives the same sound";
}

}  // namespace
