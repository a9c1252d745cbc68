// The hand-off reader on any bytes: as one message, as a stream of notices on a pipe and as
// an environment value. Whatever the bytes: no read outside them, and a message the reader
// takes is written back by the writer as exactly the bytes it came from (one encoding per
// message, so a reader and a writer can never disagree).
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/pc/handoff/handoff_protocol.h"

static void expectSameBytes(const HandOffMessage& message, const uint8_t* data, size_t size) {
    std::vector<uint8_t> again;
    if (encodeHandOff(message, again) != HandOffError::kNone)
        fuzzFail("a message the reader took is refused by the writer");
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        fuzzFail("a message the reader took is written back differently");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the input is caught.
    std::vector<uint8_t> bytes(data, data + size);
    HandOffMessage message;
    if (decodeHandOff(bytes.data(), bytes.size(), message) == HandOffError::kNone)
        expectSameBytes(message, bytes.data(), bytes.size());
    size_t at = 0, used = 0;
    while (at < bytes.size() &&
           decodeHandOff(bytes.data() + at, bytes.size() - at, message, &used) == HandOffError::kNone) {
        if (used == 0 || used > bytes.size() - at)
            fuzzFail("a message of %zu bytes at %zu of %zu", used, at, bytes.size());
        expectSameBytes(message, bytes.data() + at, used);
        at += used;
    }
    handOffFromHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), message);
    return 0;
}
