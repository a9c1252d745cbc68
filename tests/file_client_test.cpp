// The file client over each kind of device (disc directory, disc image, card directory,
// card image): the same answers to reads, line reads and seeks everywhere, the transfer time
// a menu and a copy take, and a card image changed on disk under a running program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/pc/file/card_image.h"
#include "platform/pc/file/fileio_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

// Lines of every length from 0 to 299 (LF, some CR LF), so that many cross the client's
// read buffer and the 256-byte line limit.
std::string lineFile() {
    std::string text;
    for (int n = 0; n < 300; ++n) {
        for (int k = 0; k < n; ++k) text += static_cast<char>('a' + (n + k) % 26);
        text += n % 7 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// What the menu's reader sees: fioGets with a 256-byte buffer until it makes no progress.
std::vector<std::string> readLines(int fd) {
    std::vector<std::string> lines;
    for (;;) {
        int before = fioLseek(fd, 0, kFioSeekCur);
        char line[256];
        int length = fioGets(fd, line, sizeof line);
        if (fioLseek(fd, 0, kFioSeekCur) == before) break;
        lines.emplace_back(line, static_cast<size_t>(length));
    }
    return lines;
}

// The same lines cut by hand: at LF (dropped), or 255 bytes when no LF comes sooner (the
// whole 256 bytes read are passed, as the console's fioGets does).
std::vector<std::string> expectedLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t length = end == std::string::npos ? text.size() - at : end - at;
        if (length >= 255) {
            lines.push_back(text.substr(at, 255));
            at += 256;
        } else {
            lines.push_back(text.substr(at, length));
            at += length + 1;
        }
    }
    return lines;
}

enum class Kind { DiscDirectory, DiscImage, CardDirectory, CardImage };

struct DeviceCase {
    const char* name;
    Kind kind;
    const char* path;  // the file as the program names it
};

class FileClientDevices : public ::testing::TestWithParam<DeviceCase> {
protected:
    void SetUp() override { freshRun(); }
    void TearDown() override { freshRun(); }

    // Serves `bytes` as the case's file; false when the device cannot be made here.
    bool serve(const std::string& bytes) {
        runOptions().discPath = disc.path;
        runOptions().cardPath = card.path;
        switch (GetParam().kind) {
            case Kind::DiscDirectory: writeFile(disc / "DATA/LINES.TXT", bytes); return true;
            case Kind::DiscImage: {
                writeFile(tree / "DATA/LINES.TXT", bytes);
                std::string iso = images / "disc.iso";
                if (runProgram("/usr/bin/genisoimage", {"-quiet", "-o", iso, tree.path}).status != 0) return false;
                runOptions().discPath = iso;
                return true;
            }
            case Kind::CardDirectory: writeFile(card / "DATA/LINES.TXT", bytes); return true;
            case Kind::CardImage: {
                std::string image = images / "card.ps2";
                runOptions().cardPath = image;
                if (!cardImageFormat(image, true) || fioMkdir("mc0:/DATA") != 0) return false;
                int fd = fioOpen("mc0:/DATA/LINES.TXT", kFioWriteCreate);
                int put = fioWrite(fd, bytes.data(), static_cast<int>(bytes.size()));
                return put == static_cast<int>(bytes.size()) && fioClose(fd) == 0;
            }
        }
        return false;
    }
    ScratchDir disc, card, tree, images;
};

TEST_P(FileClientDevices, ReadsLineReadsAndSeeksAgree) {
    const std::string text = lineFile();
    if (!serve(text)) GTEST_SKIP() << "genisoimage is not available";
    const int size = static_cast<int>(text.size());

    int fd = fioOpen(GetParam().path, kFioReadOnly);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(readLines(fd), expectedLines(text));
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekCur), size);

    // Small reads and seeks back and forth around the read buffer's edges.
    for (int start : {0, 2040, 2047, 2048, 4095, size - 10, 5, 4100}) {
        SCOPED_TRACE(start);
        char bytes[40];
        ASSERT_EQ(fioLseek(fd, start, kFioSeekSet), start);
        int want = std::min(40, size - start);
        ASSERT_EQ(fioRead(fd, bytes, 40), want);
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(want)), text.substr(static_cast<size_t>(start), 40));
        EXPECT_EQ(fioLseek(fd, 0, kFioSeekCur), start + want);
    }
    // A large read after small ones gives the bytes that follow them.
    ASSERT_EQ(fioLseek(fd, 100, kFioSeekSet), 100);
    char first[10];
    ASSERT_EQ(fioRead(fd, first, 10), 10);
    std::string rest(static_cast<size_t>(size), '\0');
    ASSERT_EQ(fioRead(fd, rest.data(), size), size - 110);
    EXPECT_EQ(rest.substr(0, static_cast<size_t>(size - 110)), text.substr(110));

    // Positions stop where an int does, and never go below 0, on every device.
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekEnd), size);
    EXPECT_EQ(fioLseek(fd, -1, kFioSeekSet), -1);
    EXPECT_EQ(fioLseek(fd, -size - 1, kFioSeekEnd), -1);
    EXPECT_EQ(fioLseek(fd, 0x7FFFFFFF, kFioSeekSet), 0x7FFFFFFF);
    EXPECT_EQ(fioLseek(fd, 1, kFioSeekCur), -1);
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekCur), 0x7FFFFFFF);  // a refused seek leaves the position
    char past[4];
    EXPECT_EQ(fioRead(fd, past, 4), 0);
    EXPECT_EQ(fioClose(fd), 0);
    EXPECT_EQ(fioLseek(fd, 0, kFioSeekSet), -1);
}

// A long menu read line by line costs about its bytes' transfer time, not a request a
// line; a large copy still takes its bytes' transfer time, so a progress screen stays up.
TEST_P(FileClientDevices, TransferTimeFollowsTheDevicesRequests) {
    std::string text;
    while (text.size() < (1u << 20)) text += "    cdrom0:\\APPS\\PROGRAM.ELF;1 and some words to read\n";
    if (!serve(text)) GTEST_SKIP() << "genisoimage is not available";
    bool disc = GetParam().kind == Kind::DiscDirectory || GetParam().kind == Kind::DiscImage;
    int64_t bytesNs = static_cast<int64_t>(text.size()) * 1000000000 / (disc ? 4000000 : 2000000);

    int fd = fioOpen(GetParam().path, kFioReadOnly);
    ASSERT_GT(fd, 0);
    int64_t start = virtualClockNs();
    size_t lines = readLines(fd).size();
    int64_t lineReading = virtualClockNs() - start;
    EXPECT_GT(lines, 18000u);
    EXPECT_GE(lineReading, bytesNs);
    EXPECT_LT(lineReading, 2 * bytesNs);  // a request of 256 bytes a line would take three times as long

    std::string whole(text.size(), '\0');
    fioLseek(fd, 0, kFioSeekSet);
    start = virtualClockNs();
    ASSERT_EQ(fioRead(fd, whole.data(), static_cast<int>(whole.size())), static_cast<int>(text.size()));
    EXPECT_GE(virtualClockNs() - start, bytesNs);
    EXPECT_EQ(whole, text);
    fioClose(fd);
}

INSTANTIATE_TEST_SUITE_P(Devices, FileClientDevices,
                         ::testing::Values(DeviceCase{"DiscDirectory", Kind::DiscDirectory,
                                                      "cdrom0:\\DATA\\LINES.TXT;1"},
                                           DeviceCase{"DiscImage", Kind::DiscImage, "cdrom0:\\DATA\\LINES.TXT;1"},
                                           DeviceCase{"CardDirectory", Kind::CardDirectory, "mc0:/DATA/LINES.TXT"},
                                           DeviceCase{"CardImage", Kind::CardImage, "mc0:/DATA/LINES.TXT"}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// ---- A card image changed under the program --------------------------------------------

std::string readCardFile(const char* path) {
    int fd = fioOpen(path, kFioReadOnly);
    if (fd <= 0) return "<missing>";
    std::string bytes(static_cast<size_t>(fioLseek(fd, 0, kFioSeekEnd)), '\0');
    fioLseek(fd, 0, kFioSeekSet);
    fioRead(fd, bytes.data(), static_cast<int>(bytes.size()));
    fioClose(fd);
    return bytes;
}

// Another program writes the image between the client's uses: at once (within the file
// time's resolution) or later, by replacing the file or by rewriting it in place. The
// client sees each change and keeps both programs' files.
TEST(FileClientCardImage, ChangesMadeOnDiskAreSeen) {
    for (bool later : {false, true}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(later ? "later" : "at once") + (inPlace ? ", in place" : ", replaced"));
            freshRun();
            ScratchDir dir;
            std::string image = dir / "card.ps2";
            ASSERT_TRUE(cardImageFormat(image, false));
            runOptions().cardPath = image;
            ASSERT_EQ(mcInit(0), 0);
            int fd = fioOpen("mc0:/OURS.TXT", kFioWriteCreate);
            ASSERT_EQ(fioWrite(fd, "ours", 4), 4);
            ASSERT_EQ(fioClose(fd), 0);
            ASSERT_EQ(readCardFile("mc0:/OURS.TXT"), "ours");
            fioExit();    // done changing the card: another program may now
            if (later) {  // the image last written a second ago: its time stamp tells the next change
                timespec aSecondAgo[2];
                clock_gettime(CLOCK_REALTIME, &aSecondAgo[0]);
                aSecondAgo[0].tv_sec -= 1;
                aSecondAgo[1] = aSecondAgo[0];
                ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), aSecondAgo, 0), 0);
                ASSERT_EQ(readCardFile("mc0:/OURS.TXT"), "ours");
            }

            CardImage other;
            ASSERT_TRUE(cardImageLoad(image, other));
            ASSERT_TRUE(cardImageWriteFile(other, {"THEIRS.TXT"}, {'t', 'h', 'e', 'i', 'r', 's'}));
            if (inPlace) {
                ASSERT_TRUE(cardImageCommit(other, dir / "copy.ps2"));
                writeFile(image, readFile(dir / "copy.ps2"));  // same file, same size
            } else {
                ASSERT_TRUE(cardImageCommit(other, image));
            }
            EXPECT_EQ(readCardFile("mc0:/THEIRS.TXT"), "theirs");
            EXPECT_EQ(fioMkdir("mc0:/SAVE"), 0);
            CardImage after;
            ASSERT_TRUE(cardImageLoad(image, after));
            EXPECT_EQ(cardImageLookup(after, {"THEIRS.TXT"}), CardEntryKind::File);
            EXPECT_EQ(cardImageLookup(after, {"OURS.TXT"}), CardEntryKind::File);
            EXPECT_EQ(cardImageLookup(after, {"SAVE"}), CardEntryKind::Directory);
        }
    }
    freshRun();
}

}  // namespace
