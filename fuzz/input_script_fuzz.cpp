// The controller input script: loading ends with the script in force or a message
// naming the line, and a loaded script plays through the controller reports.
#include <cstring>

#include "fuzz_support.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "support/fresh_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzScratch("pad") + "/input.txt";
    fuzzResetHost();
    runOptions().headless = true;
    fuzzWriteFile(path, data, size);
    char error[256];
    memset(error, 0x5A, sizeof error);
    if (!padLoadScript(path.c_str(), error, sizeof error)) {
        if (strnlen(error, sizeof error) == sizeof error) fuzzFail("the message is not terminated");
        if (strncmp(error, "input script line ", 18) != 0) fuzzFail("message without its line: %s", error);
        return 0;
    }
    // Five seconds of play, a poll and a report at each tenth of a second.
    uint8_t report[32];
    for (int step = 0; step < 50; ++step) {
        advanceVirtualClock(100000000);
        int state = padGetState(0, 0);
        int got = padRead(0, 0, report);
        if (state == kPadStateStable && (got != 32 || report[1] != 0x73))
            fuzzFail("a plugged controller gave %d bytes", got);
        if (state == kPadStateDisconnected && got != 0) fuzzFail("an unplugged controller gave a report");
    }
    return 0;
}
