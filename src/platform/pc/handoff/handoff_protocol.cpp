// The hand-off protocol's one writer and one reader: frames of little-endian fields, read in
// order through a cursor whose first error sticks and is checked once at the end.
#include "platform/pc/handoff/handoff_protocol.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/pc/bytes.h"

// A notice is written in one write to a pipe that other threads write to as well.
static_assert(kHandOffHeaderSize + 1 + 4 + 8 + 4 + 4 + kMaxNoticePath <= PIPE_BUF);

namespace {

// The largest body each tag may announce; the reader takes no more.
uint32_t maxBodyFor(uint8_t tag) {
    // A FailureWindow's frame size: two i32 descriptors and two one-byte flags, 10 bytes in all.
    constexpr uint32_t window = 4 + 4 + 1 + 1;
    switch (static_cast<HandOffTag>(tag)) {
        // Four strings (discPath, cardPath, emulator, loaderCopy), each a 4-byte length plus at
        // most kMaxHandOffPath bytes, then the headless flag, menuExecutable, the window and
        // endGraceMs: 4 * 4100 + 1 + 4 + 10 + 4 = 16419 bytes.
        case HandOffTag::kLoader: return 4 * (4 + kMaxHandOffPath) + 1 + 4 + window + 4;
        case HandOffTag::kFailure: return window + 4 + kMaxFailureReason;
        // The kind byte, item, clockNs, bootMethod and the path's length and bytes: 1 + 4 + 8 + 4
        // + 4 + 1024 = 1045. With the 5-byte header this is the frame size that the static_assert
        // above checks against PIPE_BUF.
        case HandOffTag::kNotice: return 1 + 4 + 8 + 4 + 4 + kMaxNoticePath;
        // Width, height and 4 bytes for each pixel of the largest square picture: 8 + 4 * 1024 *
        // 1024 = 4194312 bytes, the largest bound of any tag.
        case HandOffTag::kPicture: return 4 + 4 + 4 * kMaxPictureSide * kMaxPictureSide;
        case HandOffTag::kGuard: return 4 + 4 + 4 + 4;
    }
    // Reached only by a tag outside HandOffTag. checkHeader refuses those with knownTag before it
    // asks for a bound.
    return 0;
}

// The values 1 to 5 are HandOffTag's enumerators. This must grow with the enum, or a new tag is
// refused as kUnknownTag.
bool knownTag(uint8_t tag) { return tag >= 1 && tag <= 5; }

bool knownNoticeKind(uint8_t kind) {
    // These are the letters of NoticeKind's enumerators. Any byte not among them makes a notice
    // fail with kBadValue.
    for (char letter : {'R', 'S', 'E', 'B', 'W', 'N', 'C'})
        if (kind == static_cast<uint8_t>(letter)) return true;
    return false;
}

// ---- Writing ----

struct Writer {
    // Fields are appended in call order to the caller's vector. No bound is checked here;
    // encodeHandOff leaves that to the reader's checks.
    std::vector<uint8_t>& bytes;
    void u8(uint8_t value) { bytes.push_back(value); }
    void u32(uint32_t value) {
        uint8_t field[4];
        put32le(field, value);
        bytes.insert(bytes.end(), field, field + 4);
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    // The low word goes first, then the high word, which is the order Cursor::i64 reassembles. For
    // example, -1 is written as eight 0xFF bytes.
    void i64(int64_t value) {
        uint64_t bits = static_cast<uint64_t>(value);
        u32(static_cast<uint32_t>(bits));
        u32(static_cast<uint32_t>(bits >> 32));
    }
    void flag(bool value) { u8(value ? 1 : 0); }
    void string(const std::string& text) {
        u32(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void window(const FailureWindow& window) {
        i32(window.picture);
        i32(window.noticePipe);
        flag(window.fullscreen);
        flag(window.returnToMenu);
    }

    void body(const LoaderHandOff& m) {
        string(m.discPath);
        string(m.cardPath);
        string(m.emulator);
        flag(m.headless);
        string(m.loaderCopy);
        i32(m.menuExecutable);
        window(m.window);
        i32(m.endGraceMs);
    }
    void body(const FailureHandOff& m) {
        window(m.window);
        string(m.reason);
    }
    void body(const RunNotice& m) {
        u8(static_cast<uint8_t>(m.kind));
        i32(m.item);
        i64(m.clockNs);
        i32(m.bootMethod);
        string(m.path);
    }
    void body(const GuardHandOff& m) {
        i32(m.group);
        i32(m.owner);
        i32(m.release);
        i32(m.endGraceMs);
    }
    void body(const ScreenPicture& m) {
        u32(m.width);
        u32(m.height);
        // Sizes the vector once for up to 4 MiB of pixels, rather than growing it pixel by pixel.
        bytes.reserve(bytes.size() + 4 * m.pixels.size());
        for (uint32_t pixel : m.pixels) u32(pixel);
    }
};

template <typename Message>
constexpr HandOffTag tagOf() {
    if constexpr (std::is_same_v<Message, LoaderHandOff>) return HandOffTag::kLoader;
    if constexpr (std::is_same_v<Message, FailureHandOff>) return HandOffTag::kFailure;
    if constexpr (std::is_same_v<Message, RunNotice>) return HandOffTag::kNotice;
    if constexpr (std::is_same_v<Message, ScreenPicture>) return HandOffTag::kPicture;
    if constexpr (std::is_same_v<Message, GuardHandOff>) return HandOffTag::kGuard;
}

// ---- Reading ----

// Reads fields in order from a body; the first fault sticks, and every later read gives
// zero without looking at the bytes.
struct Cursor {
    const uint8_t* at;
    size_t left;
    HandOffError error = HandOffError::kNone;

    // Hands out the next size bytes and moves past them. It returns null without looking at the
    // bytes once an error stands, and sets kTruncatedField when fewer than size bytes are left.
    const uint8_t* take(size_t size) {
        if (error != HandOffError::kNone) return nullptr;
        if (size > left) {
            error = HandOffError::kTruncatedField;
            return nullptr;
        }
        const uint8_t* field = at;
        at += size;
        left -= size;
        return field;
    }
    uint8_t u8() {
        const uint8_t* field = take(1);
        return field ? field[0] : 0;
    }
    uint32_t u32() {
        const uint8_t* field = take(4);
        return field ? get32le(field) : 0;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() {
        uint64_t low = u32();
        uint64_t high = u32();
        // Built from the low word, then the high word. The bytes 01 00 00 00 00 00 00 80 give high
        // 0x80000000 and low 1, which is INT64_MIN + 1.
        return static_cast<int64_t>(high << 32 | low);
    }
    void fail(HandOffError fault) {
        // Only the first fault is kept, so the error reported names the earliest bad field.
        if (error == HandOffError::kNone) error = fault;
    }
    bool flag() {
        uint8_t value = u8();
        // A byte of 2 or more is refused, and the flag reads as false.
        if (value > 1) fail(HandOffError::kBadValue);
        return value == 1;
    }
    std::string string(uint32_t bound) {
        uint32_t size = u32();
        // If the length field itself could not be read, no bytes are taken.
        if (error != HandOffError::kNone) return "";
        // The bound is checked before take. A length over the bound therefore reports
        // kStringTooLong, even when the body is also too short for it.
        if (size > bound) {
            fail(HandOffError::kStringTooLong);
            return "";
        }
        const uint8_t* text = take(size);
        if (!text) return "";
        // A NUL inside the text is refused, because strings cross exec in the environment, where a
        // NUL would end the value.
        if (std::memchr(text, 0, size)) {
            fail(HandOffError::kBadValue);
            return "";
        }
        return std::string(reinterpret_cast<const char*>(text), size);
    }
    // A descriptor handed over: -1 for none, never a standard stream (closing or marking one
    // of those would take the started program's output away).
    int32_t descriptor() {
        int32_t fd = i32();
        // Only -1 and values of 3 and up pass. A value such as -5 or 2 sets kBadValue, but the
        // value is still returned.
        if (fd != -1 && fd < 3) fail(HandOffError::kBadValue);
        return fd;
    }
    void window(FailureWindow& window) {
        window.picture = descriptor();
        window.noticePipe = descriptor();
        window.fullscreen = flag();
        window.returnToMenu = flag();
    }
};

// Each readBody reads its fields in exactly the order the matching Writer::body writes them. A
// change to one must be made to the other.
void readBody(Cursor& in, LoaderHandOff& m) {
    m.discPath = in.string(kMaxHandOffPath);
    m.cardPath = in.string(kMaxHandOffPath);
    m.emulator = in.string(kMaxHandOffPath);
    m.headless = in.flag();
    m.loaderCopy = in.string(kMaxHandOffPath);
    m.menuExecutable = in.descriptor();
    in.window(m.window);
    m.endGraceMs = in.i32();
}

void readBody(Cursor& in, FailureHandOff& m) {
    in.window(m.window);
    m.reason = in.string(kMaxFailureReason);
}

void readBody(Cursor& in, RunNotice& m) {
    uint8_t kind = in.u8();
    // The kind is judged only when its byte was actually read, so a body cut short before it still
    // reports kTruncatedField.
    if (in.error == HandOffError::kNone && !knownNoticeKind(kind)) in.fail(HandOffError::kBadValue);
    m.kind = static_cast<NoticeKind>(kind);
    m.item = in.i32();
    m.clockNs = in.i64();
    m.bootMethod = in.i32();
    m.path = in.string(kMaxNoticePath);
}

void readBody(Cursor& in, GuardHandOff& m) {
    m.group = in.i32();
    m.owner = in.descriptor();
    m.release = in.descriptor();
    m.endGraceMs = in.i32();
    // A process group must be positive. Truncation or a bad descriptor found earlier keeps its own
    // error.
    if (m.group <= 0 && in.error == HandOffError::kNone) in.error = HandOffError::kBadValue;
}

void readBody(Cursor& in, ScreenPicture& m) {
    m.width = in.u32();
    m.height = in.u32();
    // Once a side could not be read, the rest of the body is not looked at.
    if (in.error != HandOffError::kNone) return;
    if (m.width == 0 || m.height == 0 || m.width > kMaxPictureSide || m.height > kMaxPictureSide) {
        in.fail(HandOffError::kBadValue);
        return;
    }
    // With both sides at most 1024, count is at most 1048576. take confirms that all 4 * count
    // bytes are present before the vector is sized.
    size_t count = static_cast<size_t>(m.width) * m.height;
    const uint8_t* pixels = in.take(4 * count);
    if (!pixels) return;
    m.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) m.pixels[i] = get32le(pixels + 4 * i);
}

template <typename Message>
HandOffError decodeBody(const uint8_t* body, size_t size, HandOffMessage& message) {
    Cursor in{body, size};
    Message decoded;
    readBody(in, decoded);
    if (in.error != HandOffError::kNone) return in.error;
    // Every byte the header announced must belong to a field.
    if (in.left != 0) return HandOffError::kTrailingBytes;
    message = std::move(decoded);
    return HandOffError::kNone;
}

HandOffError decodeBodyOf(uint8_t tag, const uint8_t* body, size_t size, HandOffMessage& message) {
    switch (static_cast<HandOffTag>(tag)) {
        case HandOffTag::kLoader: return decodeBody<LoaderHandOff>(body, size, message);
        case HandOffTag::kFailure: return decodeBody<FailureHandOff>(body, size, message);
        case HandOffTag::kNotice: return decodeBody<RunNotice>(body, size, message);
        case HandOffTag::kPicture: return decodeBody<ScreenPicture>(body, size, message);
        case HandOffTag::kGuard: return decodeBody<GuardHandOff>(body, size, message);
    }
    return HandOffError::kUnknownTag;
}

// Checks a frame's header: its tag, and its length against the tag's bound.
HandOffError checkHeader(const uint8_t* header, uint32_t& length) {
    // The tag is checked first, since maxBodyFor is only meaningful for known tags.
    if (!knownTag(header[0])) return HandOffError::kUnknownTag;
    length = get32le(header + 1);
    return length > maxBodyFor(header[0]) ? HandOffError::kTooLong : HandOffError::kNone;
}

// Reads exactly size bytes: kNone, or kShort when the descriptor ends first (got says how
// many came), or kReadFailed with errno.
HandOffError readFully(int fd, uint8_t* into, size_t size, size_t& got) {
    got = 0;
    // Loops because a read may return fewer bytes than asked. A read interrupted by a signal
    // (EINTR) is retried; a return of 0 means the descriptor ended early.
    while (got < size) {
        ssize_t n = read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return HandOffError::kReadFailed;
        if (n == 0) return HandOffError::kShort;
        got += static_cast<size_t>(n);
    }
    return HandOffError::kNone;
}

// Accepts both lower and upper case digits, while handOffToHex writes only lower case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* handOffErrorText(HandOffError error) {
    switch (error) {
        case HandOffError::kNone: return "no error";
        case HandOffError::kEnd: return "no message before the end";
        case HandOffError::kShort: return "message cut short";
        case HandOffError::kUnknownTag: return "unknown kind of message";
        case HandOffError::kTooLong: return "message longer than its kind allows";
        case HandOffError::kTruncatedField: return "a field runs past the end of the message";
        case HandOffError::kStringTooLong: return "a text longer than its field allows";
        case HandOffError::kBadValue: return "a field out of its range";
        case HandOffError::kTrailingBytes: return "bytes after the message's last field";
        case HandOffError::kNotHex: return "not an even number of hexadecimal digits";
        case HandOffError::kWrongMessage: return "a message of another kind than expected";
        case HandOffError::kReadFailed: return "cannot read the message";
        case HandOffError::kWriteFailed: return "cannot write the message";
    }
    return "unknown error";
}

HandOffError encodeHandOff(const HandOffMessage& message, std::vector<uint8_t>& bytes) {
    bytes.clear();
    Writer out{bytes};
    std::visit(
        [&](const auto& m) {
            out.u8(static_cast<uint8_t>(tagOf<std::decay_t<decltype(m)>>()));
            // A placeholder, patched by put32le below once the body's size is known.
            out.u32(0);  // the body's length, once it is known
            out.body(m);
        },
        message);
    // Sizes past 32 bits would wrap: such a frame is refused as the reader would refuse it.
    size_t body = bytes.size() - kHandOffHeaderSize;
    // A body larger than its tag's bound gets the length UINT32_MAX. The decode that follows then
    // refuses it with kTooLong.
    put32le(bytes.data() + 1, body > maxBodyFor(bytes[0]) ? UINT32_MAX : static_cast<uint32_t>(body));
    // What the writer sends, the reader takes: a field over its bound is caught here, by the
    // reader's own checks, rather than by the process at the other end.
    HandOffMessage check;
    // The frame is checked by decoding it with the reader itself. On any error the bytes are
    // cleared, so a caller never sends a frame the reader would refuse.
    HandOffError error = decodeHandOff(bytes.data(), bytes.size(), check);
    if (error != HandOffError::kNone) bytes.clear();
    return error;
}

HandOffError writeHandOff(int fd, const HandOffMessage& message) {
    std::vector<uint8_t> bytes;
    HandOffError error = encodeHandOff(message, bytes);
    if (error != HandOffError::kNone) return error;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin without making progress.
        if (n <= 0) return HandOffError::kWriteFailed;
        done += static_cast<size_t>(n);
    }
    return HandOffError::kNone;
}

HandOffError handOffToHex(const HandOffMessage& message, std::string& hex) {
    static const char kDigits[] = "0123456789abcdef";
    std::vector<uint8_t> bytes;
    hex.clear();
    HandOffError error = encodeHandOff(message, bytes);
    if (error != HandOffError::kNone) return error;
    hex.reserve(2 * bytes.size());
    for (uint8_t byte : bytes) {
        // Each byte becomes its high nibble, then its low nibble; for example, 0x3C becomes "3c".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return HandOffError::kNone;
}

HandOffError decodeHandOff(const uint8_t* bytes, size_t size, HandOffMessage& message, size_t* used) {
    if (size < kHandOffHeaderSize) return HandOffError::kShort;
    uint32_t length = 0;
    HandOffError error = checkHeader(bytes, length);
    if (error != HandOffError::kNone) return error;
    // size is at least kHandOffHeaderSize here, so the subtraction cannot wrap.
    if (size - kHandOffHeaderSize < length) return HandOffError::kShort;
    // With no used pointer, the frame must fill all of bytes; extra bytes are refused as
    // kTrailingBytes.
    if (!used && size - kHandOffHeaderSize > length) return HandOffError::kTrailingBytes;
    error = decodeBodyOf(bytes[0], bytes + kHandOffHeaderSize, length, message);
    // used is set only on success, so on an error the caller cannot tell how far to skip.
    if (error == HandOffError::kNone && used) *used = kHandOffHeaderSize + length;
    return error;
}

HandOffError readHandOff(int fd, HandOffMessage& message) {
    uint8_t header[kHandOffHeaderSize];
    size_t got = 0;
    HandOffError error = readFully(fd, header, sizeof header, got);
    // A descriptor that ends before any byte gives kEnd. One that ends partway through the header
    // gives kShort.
    if (error == HandOffError::kShort && got == 0) return HandOffError::kEnd;
    if (error != HandOffError::kNone) return error;
    uint32_t length = 0;
    error = checkHeader(header, length);
    if (error != HandOffError::kNone) return error;
    // The length was already bounded by checkHeader, so this allocation is at most the picture
    // bound of about 4 MiB.
    std::vector<uint8_t> body(length);
    error = readFully(fd, body.data(), length, got);
    if (error != HandOffError::kNone) return error;
    return decodeBodyOf(header[0], body.data(), body.size(), message);
}

HandOffError handOffFromHex(std::string_view hex, HandOffMessage& message) {
    if (hex.size() % 2 != 0) return HandOffError::kNotHex;
    // Within the largest frame's digits, so that no value makes the reader hold more.
    if (hex.size() / 2 > kHandOffHeaderSize + maxBodyFor(static_cast<uint8_t>(HandOffTag::kPicture)))
        return HandOffError::kTooLong;
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = hexDigit(hex[2 * i]), low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return HandOffError::kNotHex;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return decodeHandOff(bytes.data(), bytes.size(), message);
}
