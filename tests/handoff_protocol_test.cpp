// The hand-off protocol: every message read back as written through bytes, the environment's
// hex and a descriptor; the exact little-endian bytes; and malformed frames refused with
// their error, read from buffers of exactly their size (the sanitizer build catches a read
// past them).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/handoff/handoff_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The array's order must match the order of HandOffMessage's alternatives, because index() picks
// the entry. The same order is the frame tags minus one: the loader hand-off is tag 1, failure 2,
// notice 3, picture 4 and guard 5, as the malformed-frame cases below use them.
const char* nameOf(const HandOffMessage& message) {
    static const char* const names[] = {"loader hand-off", "failure hand-off", "notice", "picture", "guard hand-off"};
    return names[message.index()];
}

// One of each message, with fields at their edges: longest strings, extreme numbers.
std::vector<HandOffMessage> sampleMessages() {
    // The order of the pushes matters: samples[4] is the notice with the longest path, which the
    // pipe test cuts in half.
    std::vector<HandOffMessage> samples;
    LoaderHandOff loader;
    loader.discPath = "/home/user/discs/Demo Disc";
    // At exactly kMaxHandOffPath bytes; one byte more is refused, as the emulator command in the
    // writer test shows.
    loader.cardPath = std::string(kMaxHandOffPath, 'c');
    // Holds bytes above 0x7F, so strings must pass through as raw bytes with no text conversion.
    loader.emulator = "emu -elf {} --fast \xc3\xa9";
    loader.headless = true;
    loader.loaderCopy = "/tmp/gantrova-loader-x1Y2z3/gantrova-loader";
    loader.menuExecutable = 7;
    // The window is written as picture descriptor, notice pipe descriptor, then two one-byte
    // flags, the same layout that failureBody builds.
    loader.window = {9, 12, true, false};
    loader.endGraceMs = INT32_MAX;
    samples.push_back(loader);
    samples.push_back(LoaderHandOff{});  // no disc, no window: empty strings and -1 descriptors
    GuardHandOff guard;
    // The largest group number; group 0 is refused by the reader.
    guard.group = INT32_MAX;
    guard.owner = 3;
    guard.release = 1023;
    guard.endGraceMs = 0;
    samples.push_back(guard);
    FailureHandOff failure;
    // A notice pipe of -1 is accepted, while -2 and standard output (1) are refused as kBadValue.
    failure.window = {3, -1, false, true};
    failure.reason = std::string(kMaxFailureReason, 'r');
    samples.push_back(failure);
    RunNotice notice;
    notice.kind = NoticeKind::kChildEnded;
    // Each number sits at its extreme so that sign and width errors in encoding show up in the
    // round trip.
    notice.item = INT32_MIN;
    notice.clockNs = INT64_MAX;
    notice.bootMethod = 3;
    notice.path = std::string(kMaxNoticePath, 'p');
    samples.push_back(notice);
    // NoticeKind values are the kind's character on the wire (kReplacing encodes as 'R'), so a
    // cast from the character makes each known kind; 'X' is refused.
    for (char kind : {'R', 'S', 'B', 'W', 'N', 'C'}) {
        RunNotice other;
        other.kind = static_cast<NoticeKind>(kind);
        // A negative clock must survive as a signed 64-bit value.
        other.clockNs = -1;
        other.path = "cdrom0:\\APPS\\DEMO.ELF;1";
        samples.push_back(other);
    }
    ScreenPicture picture;
    picture.width = 3;
    picture.height = 2;
    // Includes values with the top byte set, so all 32 bits of each pixel must round-trip.
    picture.pixels = {0x00000000, 0x00FFFFFF, 0x00112233, 0xFFFFFFFF, 0x80000001, 0x00DA4918};
    samples.push_back(picture);
    ScreenPicture largest;
    // The largest square the reader accepts: kMaxPictureSide squared pixels, each carried as 4
    // bytes.
    largest.width = largest.height = kMaxPictureSide;
    largest.pixels.resize(size_t{kMaxPictureSide} * kMaxPictureSide);
    // Each pixel takes a value derived from its index, cut to 32 bits, so a shifted or swapped
    // pixel breaks equality.
    for (size_t i = 0; i < largest.pixels.size(); ++i) largest.pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    samples.push_back(largest);
    return samples;
}

// EXPECT rather than ASSERT, so a refused message still returns its (cleared) bytes and the
// calling test goes on.
Bytes encoded(const HandOffMessage& message) {
    Bytes bytes;
    EXPECT_EQ(encodeHandOff(message, bytes), HandOffError::kNone) << nameOf(message);
    return bytes;
}

// Decodes from a buffer of exactly the input's size.
HandOffError decodeExact(const Bytes& bytes, HandOffMessage& message, size_t* used = nullptr) {
    // A fresh vector built from the range, used instead of the caller's buffer, which may have
    // spare capacity behind its end; the decoder then gets a pointer and a size that match this
    // allocation.
    Bytes exact(bytes.begin(), bytes.end());
    return decodeHandOff(exact.data(), exact.size(), message, used);
}

// A descriptor holding bytes, read from its start.
int fileHolding(const Bytes& bytes) {
    // The duplicate keeps the temporary file open after fclose releases the FILE, so the caller
    // gets a plain descriptor it must close itself.
    FILE* file = std::tmpfile();
    int fd = dup(fileno(file));
    std::fclose(file);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // write leaves the offset at the end; without rewinding, the reader would see an empty file.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Each sample must decode equal through three paths: raw bytes, the hex string and a file
// descriptor.
TEST(HandOffProtocol, EveryMessageComesBackAsItWasWritten) {
    for (const HandOffMessage& sent : sampleMessages()) {
        SCOPED_TRACE(nameOf(sent));
        Bytes bytes = encoded(sent);
        HandOffMessage fromBytes, fromHex, fromFile;
        EXPECT_EQ(decodeExact(bytes, fromBytes), HandOffError::kNone);
        EXPECT_TRUE(fromBytes == sent);

        std::string hex;
        ASSERT_EQ(handOffToHex(sent, hex), HandOffError::kNone);
        // Encoding gives two lowercase digits per byte; decoding also accepts uppercase, as the
        // malformed-frame test relies on.
        EXPECT_EQ(hex.size(), 2 * bytes.size());
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(handOffFromHex(hex, fromHex), HandOffError::kNone);
        EXPECT_TRUE(fromHex == sent);

        FILE* file = std::tmpfile();
        int fd = fileno(file);
        ASSERT_EQ(writeHandOff(fd, sent), HandOffError::kNone);
        lseek(fd, 0, SEEK_SET);
        EXPECT_EQ(readHandOff(fd, fromFile), HandOffError::kNone);
        EXPECT_TRUE(fromFile == sent);
        // After the last whole message, a second read must report kEnd, not kShort, so a clean end
        // is told apart from a cut.
        EXPECT_EQ(readHandOff(fd, fromFile), HandOffError::kEnd);
        // Closing the FILE also closes fd.
        std::fclose(file);
    }
}

// The fields' order and byte order are the frame's, whatever the host's are.
TEST(HandOffProtocol, FieldsAreLittleEndianInTheirOrder) {
    RunNotice notice;
    notice.kind = NoticeKind::kReplacing;
    notice.item = 0x01020304;
    notice.clockNs = 0x0102030405060708;
    notice.bootMethod = -2;
    notice.path = "ab";
    // Tag 3, then length 23 = kind 1 + item 4 + clock 8 + boot method 4 + path length 4 + 2 path
    // bytes. Boot method -2 becomes FE FF FF FF.
    EXPECT_EQ(encoded(notice), (Bytes{3, 23, 0, 0, 0,    'R',  4,    3,    2, 1, 8, 7, 6,   5,
                                      4, 3,  2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'a', 'b'}));
    ScreenPicture picture;
    picture.width = 1;
    picture.height = 1;
    picture.pixels = {0x00112233};
    // Length 12 = width 4 + height 4 + one pixel 4; the pixel's low byte 0x33 comes first.
    EXPECT_EQ(encoded(picture), (Bytes{4, 12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x33, 0x22, 0x11, 0x00}));
    FailureHandOff failure;
    failure.window = {5, -1, true, false};
    failure.reason = "x";
    // Length 15 = picture 4 + notice pipe 4 + two flags + reason length 4 + 1 byte. The pipe of -1
    // is written as FF FF FF FF.
    EXPECT_EQ(encoded(failure), (Bytes{2, 15, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, 0, 0, 'x'}));
}

// A frame with a body (the tag's and length's bytes computed).
Bytes frame(uint8_t tag, const Bytes& body) {
    // The header is the tag byte and then the body length as 32 bits, low byte first; a 3-byte
    // body gives {tag, 3, 0, 0, 0}.
    Bytes bytes = {tag, 0, 0, 0, 0};
    uint32_t length = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(length >> (8 * i));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A notice's body: kind, item, clock, boot method, then the path field as given.
Bytes noticeBody(uint8_t kind, const Bytes& pathField) {
    // The clock is two le32 zeros (8 bytes). pathField is taken as given, so a case can write a
    // length that disagrees with the bytes that follow it.
    return Bytes{kind} + le32(1) + le32(0) + le32(0) + le32(2) + pathField;
}

// A failure hand-off's body: picture, notice pipe, the two flags, then the reason as given.
Bytes failureBody(uint32_t picture, uint8_t fullscreen, const Bytes& reasonField) {
    // The notice pipe is -1, and the second flag is 0.
    return le32(picture) + le32(0xFFFFFFFF) + Bytes{fullscreen, 0} + reasonField;
}

TEST(HandOffProtocol, MalformedMessagesAreRefusedWithTheirError) {
    // A valid 31-byte frame: 5 header bytes and a 26-byte body; most cases below alter one part of
    // it.
    const Bytes goodNotice = frame(3, noticeBody('R', le32(1) + Bytes{'x'}));
    struct Case {
        const char* name;
        Bytes bytes;
        HandOffError error;
    } cases[] = {
        {"nothing", {}, HandOffError::kShort},
        {"less than a header", {3, 0, 0, 0}, HandOffError::kShort},
        {"a header without its body", Bytes(goodNotice.begin(), goodNotice.begin() + 5), HandOffError::kShort},
        {"a body shorter than its length", Bytes(goodNotice.begin(), goodNotice.end() - 1), HandOffError::kShort},
        {"tag 0", Bytes{0} + Bytes(goodNotice.begin() + 1, goodNotice.end()), HandOffError::kUnknownTag},
        {"tag 6", Bytes{6} + Bytes(goodNotice.begin() + 1, goodNotice.end()), HandOffError::kUnknownTag},
        {"a notice longer than a notice may be", Bytes{3} + le32(1 + 4 + 8 + 4 + 4 + kMaxNoticePath + 1),
         HandOffError::kTooLong},
        {"a picture announcing 4 GiB", Bytes{4} + le32(0xFFFFFFFF), HandOffError::kTooLong},
        {"a body with a byte after its last field", frame(3, noticeBody('R', le32(1) + Bytes{'x', 'y'})),
         HandOffError::kTrailingBytes},
        {"a byte after the message", goodNotice + Bytes{0}, HandOffError::kTrailingBytes},
        {"a body that stops inside a number", frame(3, Bytes{'R', 1, 0}), HandOffError::kTruncatedField},
        {"a body that stops before the string", frame(3, noticeBody('R', {})), HandOffError::kTruncatedField},
        {"a string longer than the body's rest", frame(3, noticeBody('R', le32(3) + Bytes{'x'})),
         HandOffError::kTruncatedField},
        {"a string whose length is negative as a signed number", frame(3, noticeBody('R', le32(0xFFFFFFFF))),
         HandOffError::kStringTooLong},
        {"a path longer than its field allows", frame(3, noticeBody('R', le32(kMaxNoticePath + 1))),
         HandOffError::kStringTooLong},
        {"a reason longer than its field allows", frame(2, failureBody(3, 0, le32(kMaxFailureReason + 1))),
         HandOffError::kStringTooLong},
        {"a NUL inside a string", frame(3, noticeBody('R', le32(3) + Bytes{'a', 0, 'b'})), HandOffError::kBadValue},
        {"an unknown notice kind", frame(3, noticeBody('X', le32(0))), HandOffError::kBadValue},
        {"a flag of 2", frame(2, failureBody(3, 2, le32(0))), HandOffError::kBadValue},
        {"standard output as a descriptor", frame(2, failureBody(1, 0, le32(0))), HandOffError::kBadValue},
        {"a descriptor of -2", frame(2, failureBody(0xFFFFFFFE, 0, le32(0))), HandOffError::kBadValue},
        {"a picture 0 pixels wide", frame(4, le32(0) + le32(1)), HandOffError::kBadValue},
        {"a guard of process group 0", frame(5, le32(0) + le32(3) + le32(4) + le32(2000)), HandOffError::kBadValue},
        {"a picture wider than a screen", frame(4, le32(kMaxPictureSide + 1) + le32(1) + Bytes(4 * 1025)),
         HandOffError::kBadValue},
        {"a picture with fewer pixels than its size", frame(4, le32(2) + le32(2) + Bytes(12)),
         HandOffError::kTruncatedField},
        {"a picture with more pixels than its size", frame(4, le32(2) + le32(2) + Bytes(20)),
         HandOffError::kTrailingBytes},
        {"a loader hand-off cut inside its first path", frame(1, le32(10) + Bytes{'/', 'h'}),
         HandOffError::kTruncatedField},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOffMessage message;
        // The cases whose frame is only a header plus an oversized length expect kTooLong, not
        // kShort: the length is judged against the kind's limit before any body is needed.
        EXPECT_EQ(decodeExact(c.bytes, message), c.error);
        // The same through the environment's digits and through a descriptor.
        std::string hex;
        for (uint8_t byte : c.bytes) {
            char digits[3];
            // Uppercase digits, so this also checks that the hex reader accepts them.
            std::snprintf(digits, sizeof digits, "%02X", byte);
            hex += digits;
        }
        EXPECT_EQ(handOffFromHex(hex, message), c.error);
        int fd = fileHolding(c.bytes);
        HandOffError fromFile = readHandOff(fd, message);
        close(fd);
        // A descriptor gives one message and leaves what follows it; an empty one has none.
        if (c.bytes.empty()) {
            EXPECT_EQ(fromFile, HandOffError::kEnd);
        } else if (std::string(c.name) != "a byte after the message") {
            EXPECT_EQ(fromFile, c.error);
        }
        texts.push_back(handOffErrorText(c.error));
    }
    // Each error says something of its own.
    for (HandOffError error : {HandOffError::kShort, HandOffError::kUnknownTag, HandOffError::kTooLong,
                               HandOffError::kTruncatedField, HandOffError::kStringTooLong, HandOffError::kBadValue,
                               HandOffError::kTrailingBytes, HandOffError::kNotHex, HandOffError::kWrongMessage})
        for (HandOffError other :
             {HandOffError::kNone, HandOffError::kShort, HandOffError::kUnknownTag, HandOffError::kTooLong,
              HandOffError::kTruncatedField, HandOffError::kStringTooLong, HandOffError::kBadValue,
              HandOffError::kTrailingBytes, HandOffError::kNotHex, HandOffError::kWrongMessage})
            if (error != other) {
                // Compares every pair of distinct errors, kNone included; kEnd, kReadFailed and
                // kWriteFailed are not in these lists.
                EXPECT_STRNE(handOffErrorText(error), handOffErrorText(other));
            }
}

TEST(HandOffProtocol, EnvironmentValuesThatAreNotAFrameInHexAreRefused) {
    std::string good;
    RunNotice notice;
    // A default RunNotice serves as the valid value that the cases alter.
    ASSERT_EQ(handOffToHex(notice, good), HandOffError::kNone);
    struct Case {
        const char* name;
        std::string value;
        HandOffError error;
    } cases[] = {
        {"empty", "", HandOffError::kShort},
        {"an odd number of digits", good + "0", HandOffError::kNotHex},
        {"a letter past f", "0g" + good.substr(2), HandOffError::kNotHex},
        {"a space", good.substr(0, 10) + " " + good.substr(11), HandOffError::kNotHex},
        {"a sign", "+" + good.substr(1), HandOffError::kNotHex},
        {"more digits than the largest frame",
         std::string(2 * (5 + 8 + 4 * kMaxPictureSide * kMaxPictureSide) + 2, '0'), HandOffError::kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOffMessage message;
        // The last case is one byte more than a maximal picture frame (5 header + 8 size + 4 per
        // pixel); it must be refused by its digit count alone.
        EXPECT_EQ(handOffFromHex(c.value, message), c.error);
    }
    HandOffMessage message;
    LoaderHandOff loader;
    // expectHandOff takes the decode result and the message, and refuses a message of another kind
    // even though it decoded.
    EXPECT_EQ(expectHandOff(handOffFromHex(good, message), message, loader), HandOffError::kWrongMessage);
    RunNotice back;
    // With the matching type, the decoded notice is moved into back.
    EXPECT_EQ(expectHandOff(handOffFromHex(good, message), message, back), HandOffError::kNone);
    EXPECT_TRUE(back == notice);
}

// Whatever a message is cut to, the reader refuses it: with its length as written (the rest
// is missing) and with its length set to the cut (a field is missing).
TEST(HandOffProtocol, EveryCutOfAMessageIsRefused) {
    for (const HandOffMessage& sent : sampleMessages()) {
        if (std::holds_alternative<ScreenPicture>(sent) && std::get<ScreenPicture>(sent).width == kMaxPictureSide)
            continue;  // 4 MiB: the small picture has the same fields
        SCOPED_TRACE(nameOf(sent));
        Bytes bytes = encoded(sent);
        for (size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(size);
            // Every prefix from 0 bytes up to one byte short of the whole message.
            Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
            HandOffMessage message;
            size_t used = 0;
            // Kept at the original length, every prefix lacks part of the body it declares, so all
            // give kShort.
            EXPECT_EQ(decodeExact(cut, message, &used), HandOffError::kShort);
            // Below five bytes there is no header to rewrite.
            if (size < kHandOffHeaderSize) continue;
            // The rewritten length matches the prefix, so the frame is complete and the failure
            // must come from a missing field. For example, the 28-byte "ab" notice cut to 27
            // declares a 2-byte path with 1 byte left.
            Bytes relabelled = frame(cut[0], Bytes(cut.begin() + kHandOffHeaderSize, cut.end()));
            EXPECT_NE(decodeExact(relabelled, message), HandOffError::kNone);
        }
    }
}

// Notices follow each other on a pipe: each read gives the next whole one, and the end of
// the pipe is told apart from a notice cut short.
TEST(HandOffProtocol, APipeGivesItsNoticesInOrderThenItsEnd) {
    std::vector<HandOffMessage> samples = sampleMessages();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Only the seven notices go on the pipe, in sample order.
    for (const HandOffMessage& sent : samples)
        if (std::holds_alternative<RunNotice>(sent)) {
            ASSERT_EQ(writeHandOff(fds[1], sent), HandOffError::kNone);
        }
    // Half of the longest-path notice follows, then the writer is closed; the reader must see it
    // as cut (kShort), then as the pipe's end.
    Bytes half = encoded(samples[4]);
    half.resize(half.size() / 2);
    ASSERT_EQ(write(fds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
    close(fds[1]);
    for (const HandOffMessage& sent : samples) {
        if (!std::holds_alternative<RunNotice>(sent)) continue;
        HandOffMessage got;
        EXPECT_EQ(readHandOff(fds[0], got), HandOffError::kNone);
        EXPECT_TRUE(got == sent);
    }
    HandOffMessage got;
    EXPECT_EQ(readHandOff(fds[0], got), HandOffError::kShort);
    EXPECT_EQ(readHandOff(fds[0], got), HandOffError::kEnd);
    close(fds[0]);

    // A header announcing more than its kind allows is refused before its body is waited for.
    ASSERT_EQ(pipe(fds), 0);
    // The write end is still open here, so a reader that waited for a 1 MiB body would block; the
    // length must be refused from the header alone.
    Bytes header = Bytes{3} + le32(1 << 20);
    ASSERT_EQ(write(fds[1], header.data(), header.size()), 5);
    EXPECT_EQ(readHandOff(fds[0], got), HandOffError::kTooLong);
    close(fds[0]);
    close(fds[1]);
    // Both ends are now closed, so the read fails on the descriptor itself.
    EXPECT_EQ(readHandOff(fds[0], got), HandOffError::kReadFailed);
}

// The writer sends nothing the reader would refuse.
TEST(HandOffProtocol, TheWriterRefusesWhatTheReaderWould) {
    RunNotice longPath;
    longPath.path = std::string(kMaxNoticePath + 1, 'p');
    FailureHandOff nulInReason;
    // The std::string constructor with an explicit size keeps the NUL that a plain literal would
    // end at.
    nulInReason.reason = std::string("a\0b", 3);
    LoaderHandOff stdoutDescriptor;
    stdoutDescriptor.menuExecutable = 1;
    LoaderHandOff longCommand;
    longCommand.emulator = std::string(kMaxHandOffPath + 1, 'e');
    ScreenPicture missingPixel;
    missingPixel.width = missingPixel.height = 2;
    missingPixel.pixels = {1, 2, 3};
    ScreenPicture tooWide;
    tooWide.width = kMaxPictureSide + 1;
    tooWide.height = 1;
    tooWide.pixels.resize(kMaxPictureSide + 1);
    struct Case {
        const char* name;
        HandOffMessage message;
        HandOffError error;
    } cases[] = {
        {"a notice path over its bound: longer than a notice", longPath, HandOffError::kTooLong},
        {"a NUL in the reason", nulInReason, HandOffError::kBadValue},
        {"standard output handed over", stdoutDescriptor, HandOffError::kBadValue},
        {"an emulator command over its bound", longCommand, HandOffError::kStringTooLong},
        {"a pixel missing", missingPixel, HandOffError::kTruncatedField},
        {"a picture wider than a screen", tooWide, HandOffError::kBadValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pre-filled so the test shows that a refused encode leaves the output empty, not stale.
        Bytes bytes = {1, 2, 3};
        EXPECT_EQ(encodeHandOff(c.message, bytes), c.error);
        EXPECT_TRUE(bytes.empty());
        std::string hex = "x";
        EXPECT_EQ(handOffToHex(c.message, hex), c.error);
        EXPECT_EQ(hex, "");
        int fds[2];
        // Non-blocking, so the read below returns EAGAIN at once if nothing was written, rather
        // than blocking.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        EXPECT_EQ(writeHandOff(fds[1], c.message), c.error);
        char byte;
        EXPECT_EQ(read(fds[0], &byte, 1), -1);  // nothing was written
        EXPECT_EQ(errno, EAGAIN);
        close(fds[0]);
        close(fds[1]);
    }
    RunNotice notice;
    // A default notice is valid, so kWriteFailed comes from the descriptor, not the message.
    EXPECT_EQ(writeHandOff(-1, notice), HandOffError::kWriteFailed);
}

}  // namespace
