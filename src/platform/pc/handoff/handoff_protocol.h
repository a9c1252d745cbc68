// The hand-off protocol: every message the PC's processes of one run pass each other. The
// menu hands its device mapping to the resident loader it becomes; the resident loader hands
// a failure to the menu's executable, which shows it over the picture the menu left; a menu
// run tells its session's supervisor what became of a launch. One writer and one reader
// here serve them all, so no party parses another's bytes by hand.
//
// A message is a frame, and every number in it is little-endian whatever the host:
//   offset 0  tag     u8     which message (HandOffTag)
//   offset 1  length  u32le  bytes of the body that follows, at most the tag's bound
//   offset 5  body           the message's fields, in the order its struct lists them
// Fields: a number is u32le, i32le or i64le (two's complement); a flag is one byte, 0 or 1;
// a descriptor is an i32le, -1 for none and never 0 to 2 (the standard streams); a string is
// its length (u32le) and its bytes, no NUL among them, at most its field's bound. The reader
// refuses anything else, and a body with bytes after its last field.
//
// Where the messages travel:
//   LoaderHandOff   menu -> resident loader, across exec: the environment's kHandOffVariable
//   FailureHandOff  resident loader -> the menu's executable, across exec: the same variable
//   RunNotice       menu run (and what it became) -> supervisor: the session's notice pipe
//   ScreenPicture   menu -> failure screen: an in-memory file whose descriptor the two
//                   hand-offs above carry
//   GuardHandOff    menu or resident loader in a window -> the guard of a started program's
//                   process group, which becomes the menu's executable: the same variable
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The environment variable that carries a hand-off across exec, as hexadecimal digits of
// its frame (an environment value holds no NUL byte). Nothing else of the hand-off is in
// the environment.
inline constexpr const char* kHandOffVariable = "GANTROVA_HANDOFF";

enum class HandOffTag : uint8_t {
    kLoader = 1,   // LoaderHandOff
    kFailure = 2,  // FailureHandOff
    kNotice = 3,   // RunNotice
    kPicture = 4,  // ScreenPicture
    kGuard = 5,    // GuardHandOff
};

// Bounds of the fields, so that a reader never takes more than it can hold.
inline constexpr size_t kHandOffHeaderSize = 5;
inline constexpr uint32_t kMaxHandOffPath = 4096;    // a host path or a command (PATH_MAX)
inline constexpr uint32_t kMaxNoticePath = 1024;     // a program's device path in a notice
inline constexpr uint32_t kMaxFailureReason = 1024;  // the English reason of a failed launch
inline constexpr uint32_t kMaxPictureSide = 1024;    // the screen's width or height, in pixels

// What the failure screen needs besides the reason: where the picture is, the window's
// options, and how to tell the session that its window was closed.
struct FailureWindow {
    int32_t picture = -1;       // descriptor of an in-memory file holding a ScreenPicture message
    int32_t noticePipe = -1;    // the session's notice pipe (--return), -1 outside a session
    bool fullscreen = false;    // --fullscreen
    bool returnToMenu = false;  // --return: a button goes back to the menu
    bool operator==(const FailureWindow&) const = default;
};

// Boot method 1: the menu becomes its resident loader and hands it the device mapping.
// Fields in frame order.
struct LoaderHandOff {
    std::string discPath;   // the disc's host path, absolute; "" for no disc (bound kMaxHandOffPath)
    std::string cardPath;   // the card's host path, absolute (bound kMaxHandOffPath)
    std::string emulator;   // --emulator's command, "{}" for the program's path; "" for none
    bool headless = false;  // the run shows nothing: asked for, or there was no display
    // The loader's own copy on disk, which it removes as it starts; "" when it runs from an
    // in-memory or unnamed file.
    std::string loaderCopy;
    // A windowed run: the menu's executable, open across the exec, which the loader becomes
    // to show why a launch failed (-1: no failure screen), and what that screen needs.
    int32_t menuExecutable = -1;
    FailureWindow window;
    int32_t endGraceMs = 2000;  // how long a program told to end has before it is killed
    bool operator==(const LoaderHandOff&) const = default;
};

// The resident loader could not start the program: it becomes the menu's executable, which
// shows the failure over the menu's last picture. Fields in frame order.
struct FailureHandOff {
    FailureWindow window;
    std::string reason;  // what failed, in English, as the "gantrova: " line said it (bound kMaxFailureReason)
    bool operator==(const FailureHandOff&) const = default;
};

// What a menu run tells its supervisor about a launch. The kinds are the letters the
// session's own messages use for them.
enum class NoticeKind : uint8_t {
    kReplacing = 'R',      // this process becomes the program now (methods 1 and 2)
    kStopped = 'S',        // the launch stopped on a failure; the user is on the failure screen
    kChildEnded = 'E',     // the program started as a child (method 3) ended
    kBackToMenu = 'B',     // the user left the failure screen with a button
    kFilesChanged = 'W',   // --watch: the menu's files changed; the menu starts again where it was
    kNoSoundDevice = 'N',  // not a launch: the run said there is no sound device
    kWindowClosed = 'C',   // the failure screen after a method 1 hand-off was closed: the session ends
};

// One notice on the session's pipe. Fields in frame order; a notice is written in one
// write of at most PIPE_BUF bytes, so the supervisor never reads part of one.
struct RunNotice {
    NoticeKind kind = NoticeKind::kReplacing;
    int32_t item = -1;       // the item launched, counted over all pages from 0
    int64_t clockNs = 0;     // the virtual clock when sent, ns since the session's start
    int32_t bootMethod = 0;  // the boot method chosen for the launch (1 to 3; 0 for none)
    std::string path;        // the launched program's device path (bound kMaxNoticePath)
    bool operator==(const RunNotice&) const = default;
};

// The screen as the menu left it. Fields in frame order: width (u32le), height (u32le), then
// width * height pixels (u32le each, 0x00BBGGRR), rows from the top.
struct ScreenPicture {
    uint32_t width = 0;   // pixels, 1 to kMaxPictureSide
    uint32_t height = 0;  // pixels, 1 to kMaxPictureSide
    std::vector<uint32_t> pixels;
    bool operator==(const ScreenPicture&) const = default;
};

// A launch in a window: the guard of the started program's process group becomes the menu's
// executable, to read the game controller and the keyboard shortcut that end the program
// besides the end of the process that owns the launch. Fields in frame order.
struct GuardHandOff {
    int32_t group = 0;          // the program's process group, > 0
    int32_t owner = -1;         // descriptor: a pidfd of the process whose end ends the group
    int32_t release = -1;       // descriptor: the pipe on which a byte lets the guard go quietly
    int32_t endGraceMs = 2000;  // how long a program told to end has before it is killed
    bool operator==(const GuardHandOff&) const = default;
};

using HandOffMessage = std::variant<LoaderHandOff, FailureHandOff, RunNotice, ScreenPicture, GuardHandOff>;

enum class HandOffError {
    kNone,
    kEnd,             // a descriptor ended before a message began (a pipe closed between notices)
    kShort,           // fewer bytes than a frame's header, or than its length says
    kUnknownTag,      // the tag names no message
    kTooLong,         // the length is over the tag's bound
    kTruncatedField,  // a field, or a string's bytes, runs past the end of the body
    kStringTooLong,   // a string's length is over its field's bound
    kBadValue,        // a field out of its range: a flag not 0 or 1, an unknown notice kind,
                      // a picture's side, a standard stream as descriptor, a NUL inside a string
    kTrailingBytes,   // bytes after the body's last field, or after the message
    kNotHex,          // an environment value of odd length or with a character not a hex digit
    kWrongMessage,    // a well-formed message, but not of the kind expected
    kReadFailed,      // the descriptor could not be read (errno says why)
    kWriteFailed,     // the descriptor could not be written (errno says why)
};

// The error in a few English words, for a "gantrova: " line.
const char* handOffErrorText(HandOffError error);

// ---- The writer ---------------------------------------------------------------------
// The frame of a message. A message the reader would refuse (a string over its bound or
// with a NUL, a picture of the wrong size) is not encoded: its error is returned.
HandOffError encodeHandOff(const HandOffMessage& message, std::vector<uint8_t>& bytes);
// Writes a message's frame to a descriptor, in one write where the descriptor takes it.
HandOffError writeHandOff(int fd, const HandOffMessage& message);
// The frame as hexadecimal digits, for kHandOffVariable.
HandOffError handOffToHex(const HandOffMessage& message, std::string& hex);

// ---- The reader ---------------------------------------------------------------------
// Decodes the message at the start of bytes. With used, the bytes after it are left for
// the next call and *used says how many this message took; without, the message must be
// all of bytes. Never reads outside [bytes, bytes + size).
HandOffError decodeHandOff(const uint8_t* bytes, size_t size, HandOffMessage& message, size_t* used = nullptr);
// Reads one message from a descriptor (a pipe, or a file from its current offset): the
// header first, then no more than the length the header announced, once it is within the
// tag's bound. kEnd when the descriptor ends before the first byte.
HandOffError readHandOff(int fd, HandOffMessage& message);
// Decodes kHandOffVariable's value.
HandOffError handOffFromHex(std::string_view hex, HandOffMessage& message);

// A message of one kind: kWrongMessage when a well-formed message is of another.
template <typename Message>
HandOffError expectHandOff(HandOffError error, HandOffMessage& message, Message& out) {
    if (error != HandOffError::kNone) return error;
    Message* found = std::get_if<Message>(&message);
    if (!found) return HandOffError::kWrongMessage;
    out = std::move(*found);
    return HandOffError::kNone;
}
