// The controller library on the host. Port 0 is the run's controller device (in a
// window the keyboard and the first game controller, sdl/sdl_pads.cpp), or, with
// --input, the script alone. Reports carry the buttons in bytes 2 and 3, active low, as the
// console's controller module writes them.
#include "platform/pc/pad/pad_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/media_services.h"
#include "platform/pc/pad/pad_service.h"
#include "platform/pc/run/run.h"

namespace {

constexpr uint8_t kDualShockId = 0x73;  // analogue controller, 3 half-words of data
// Bounds of a script: a line of "MS BUTTONS" with every button named is under
// 150 bytes; a million events are hours of play at one event a pass.
constexpr size_t kScriptLineMax = 4096;
constexpr size_t kScriptEventsMax = 1000000;

using ScriptEvent = PadScriptEvent;

struct ButtonName {
    const char* name;
    ButtonMask bit;
};

constexpr ButtonName kButtonNames[] = {
    {"CROSS", kButtonCross}, {"CIRCLE", kButtonCircle}, {"SQUARE", kButtonSquare}, {"TRIANGLE", kButtonTriangle},
    {"L1", kButtonL1},       {"R1", kButtonR1},         {"L2", kButtonL2},         {"R2", kButtonR2},
    {"L3", kButtonL3},       {"R3", kButtonR3},         {"SELECT", kButtonSelect}, {"START", kButtonStart},
    {"UP", kButtonUp},       {"DOWN", kButtonDown},     {"LEFT", kButtonLeft},     {"RIGHT", kButtonRight},
};

PadService& padState() { return mediaServices().pad(); }

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void setError(char* error, int errorSize, const std::string& message) {
    if (error && errorSize > 0) std::snprintf(error, static_cast<size_t>(errorSize), "%s", message.c_str());
}

// Parses "MS BUTTONS" (BUTTONS: '-', names joined by '+', 'plug' or 'unplug').
bool parseScriptLine(const std::string& line, int number, ScriptEvent& event, std::string& message) {
    std::string prefix = "input script line " + std::to_string(number) + ": ";
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    if (words.size() != 2) {
        message = prefix + "expected 'MS BUTTONS', got '" + line + "'";
        return false;
    }
    const std::string& time = words[0];
    if (time.empty() || time.size() > 12 ||
        !std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        message = prefix + "bad time '" + time + "'";
        return false;
    }
    event.ms = std::stoll(time);
    event.buttons = 0;
    std::string what = upper(words[1]);
    if (what == "UNPLUG") {
        event.kind = ScriptEvent::kUnplug;
        return true;
    }
    if (what == "PLUG") {
        event.kind = ScriptEvent::kPlug;
        return true;
    }
    event.kind = ScriptEvent::kButtons;
    if (what == "-") return true;
    size_t start = 0;
    while (true) {
        size_t plus = what.find('+', start);
        std::string name = what.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        const ButtonName* found = nullptr;
        for (const ButtonName& button : kButtonNames)
            if (name == button.name) found = &button;
        if (!found) {
            size_t originalLength = (plus == std::string::npos ? words[1].size() : plus) - start;
            message = prefix + "unknown button '" + words[1].substr(start, originalLength) + "'";
            return false;
        }
        event.buttons |= found->bit;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return true;
}

// Loads the script named on the command line if nobody has yet (the entry
// normally does, to report a bad file as a usage error).
void ensureScriptLoaded() {
    PadService& pad = padState();
    if (pad.scriptLoaded || hostOptions().inputScript.empty()) return;
    char error[256];
    if (!padLoadScript(hostOptions().inputScript.c_str(), error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        hostEndRun(2);
    }
}

// Brings the script's buttons and plug state up to the virtual clock.
void advanceScript(PadService& pad) {
    int64_t nowMs = virtualClockMs();
    while (pad.scriptNext < pad.script.size() && pad.script[pad.scriptNext].ms <= nowMs) {
        const ScriptEvent& event = pad.script[pad.scriptNext++];
        switch (event.kind) {
            case ScriptEvent::kButtons: pad.scriptButtons = event.buttons; break;
            case ScriptEvent::kUnplug: pad.scriptPlugged = false; break;
            case ScriptEvent::kPlug: pad.scriptPlugged = true; break;
        }
    }
}

bool connected() {
    ensureScriptLoaded();
    PadService& pad = padState();
    if (pad.scriptLoaded) {
        advanceScript(pad);
        return pad.scriptPlugged;
    }
    // The keyboard counts as a controller that is always plugged in; headless
    // without a script it is a controller with nothing held.
    return true;
}

ButtonMask heldButtons() {
    const PadService& pad = padState();
    if (pad.scriptLoaded) return pad.scriptButtons;
    return pad.device ? pad.device->heldButtons() : 0;
}

}  // namespace

bool padLoadScript(const char* path, char* error, int errorSize) {
    std::string name = path ? path : "";
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (!in) {
        setError(error, errorSize, "cannot open input script '" + name + "'");
        return false;
    }
    // Read a line at a time with a bound on each line and on the number of
    // events, so that no file (a huge one, /dev/zero) can take more than a few
    // MiB or keep the run from starting.
    std::vector<ScriptEvent> events;
    std::string line;
    int number = 0;
    bool failed = false;
    char chunk[4096];
    bool atEnd = false;
    size_t chunkLength = 0, chunkAt = 0;
    while (!failed) {
        if (chunkAt == chunkLength && !atEnd) {
            chunkLength = std::fread(chunk, 1, sizeof chunk, in);
            chunkAt = 0;
            if (chunkLength == 0) {
                if (std::ferror(in)) {  // a directory, or a read error part way
                    setError(error, errorSize, "cannot read input script '" + name + "'");
                    failed = true;
                    break;
                }
                atEnd = true;
            }
        }
        bool lineEnds = false;
        if (chunkAt < chunkLength) {
            const char* start = chunk + chunkAt;
            const void* found = std::memchr(start, '\n', chunkLength - chunkAt);
            size_t take = found ? static_cast<size_t>(static_cast<const char*>(found) - start) : chunkLength - chunkAt;
            line.append(start, take);
            chunkAt += take + (found ? 1 : 0);
            lineEnds = found != nullptr;
        } else if (atEnd) {
            if (line.empty()) break;  // the last line had its line end
            lineEnds = true;
        }
        if (line.size() > kScriptLineMax) {
            setError(error, errorSize,
                     "input script line " + std::to_string(number + 1) + ": longer than " +
                         std::to_string(kScriptLineMax) + " bytes");
            failed = true;
            break;
        }
        if (!lineEnds) continue;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') {
            ScriptEvent event{};
            std::string message;
            if (!parseScriptLine(line, number, event, message)) {
                setError(error, errorSize, message);
                failed = true;
                break;
            }
            if (events.size() == kScriptEventsMax) {
                setError(error, errorSize,
                         "input script line " + std::to_string(number) + ": more than " +
                             std::to_string(kScriptEventsMax) + " events");
                failed = true;
                break;
            }
            events.push_back(event);
        }
        line.clear();
        if (atEnd && chunkAt == chunkLength) break;
    }
    std::fclose(in);
    if (failed) return false;
    // Lines may come in any order; at equal times the later line wins.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.ms < b.ms; });
    PadService& pad = padState();
    pad.script = std::move(events);
    pad.scriptLoaded = true;
    pad.scriptNext = 0;
    pad.scriptButtons = 0;
    pad.scriptPlugged = true;
    return true;
}

int64_t padScriptLastEventMs() {
    const PadService& pad = padState();
    return pad.script.empty() ? -1 : pad.script.back().ms;
}

void padSetDevice(const PadDevice* device) { padState().device = device; }

int padInit(int) { return 1; }

int padPortOpen(int, int, void*) { return 1; }

int padPortClose(int, int) { return 1; }

int padEnd() { return 1; }

int padGetState(int, int) {
    // The main loop polls once per pass: this is where a pass costs its time.
    advanceVirtualClock(kMainLoopPassNs);
    return connected() ? kPadStateStable : kPadStateDisconnected;
}

int padRead(int, int, uint8_t* report) {
    if (!connected()) return 0;
    uint16_t pressedLow = static_cast<uint16_t>(~heldButtons());
    std::memset(report, 0, kPadReportSize);
    report[0] = 0;
    report[1] = kDualShockId;
    report[2] = static_cast<uint8_t>(pressedLow >> 8);
    report[3] = static_cast<uint8_t>(pressedLow & 0xFF);
    // The two analogue sticks rest at their centre; pressures stay 0.
    for (int i = 4; i < 8; ++i) report[i] = 0x80;
    return kPadReportSize;
}

int padSetMainMode(int, int, int, int) { return 1; }

int padInfoPressMode(int, int) { return 1; }

int padEnterPressMode(int, int) { return 1; }

int padInfoAct(int, int, int actuator, int command) {
    if (actuator != -1 || command != 0) return 0;
    const PadService& pad = padState();
    if (pad.scriptLoaded || !pad.device) return 0;
    return pad.device->hasRumble() ? 2 : 0;
}

int padSetActAlign(int, int, const uint8_t*) { return 1; }

bool padButtonNamed(const std::string& name, ButtonMask& bit) {
    for (const ButtonName& button : kButtonNames)
        if (name == button.name) {
            bit = button.bit;
            return true;
        }
    return false;
}
