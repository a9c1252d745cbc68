// The controller library on the host. Port 0 is the first SDL game controller
// (hot-plugged at any time) together with the keyboard, or, with --input, the
// script alone. Reports carry the buttons in bytes 2 and 3, active low, as the
// console's controller module writes them.
#include "platform/pc/pad/pad_host.h"


#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/run/run.h"

namespace {

constexpr int kReportSize = 32;
constexpr uint8_t kDualShockId = 0x73;  // analogue controller, 3 half-words of data
// A trigger counts as pressed past half of its travel (SDL axes run 0..32767).
constexpr int kTriggerThreshold = 16384;
// Bounds of a script: a line of "MS BUTTONS" with every button named is under
// 150 bytes; a million events are hours of play at one event a pass.
constexpr size_t kScriptLineMax = 4096;
constexpr size_t kScriptEventsMax = 1000000;

struct ScriptEvent {
    int64_t ms;         // virtual milliseconds since start
    enum Kind { kButtons, kUnplug, kPlug } kind;
    uint16_t buttons;   // host bits held from ms on (kButtons)
};

struct ButtonName {
    const char* name;
    uint16_t bit;
};

constexpr ButtonName kButtonNames[] = {
    {"CROSS", kPadCross}, {"CIRCLE", kPadCircle}, {"SQUARE", kPadSquare},
    {"TRIANGLE", kPadTriangle}, {"L1", kPadL1}, {"R1", kPadR1},
    {"L2", kPadL2}, {"R2", kPadR2}, {"L3", kPadL3},
    {"R3", kPadR3}, {"SELECT", kPadSelect}, {"START", kPadStart},
    {"UP", kPadUp}, {"DOWN", kPadDown}, {"LEFT", kPadLeft},
    {"RIGHT", kPadRight},
};

struct KeyBinding {
    SDL_Keycode key;
    uint16_t bit;
};

constexpr KeyBinding kKeyBindings[] = {
    {SDLK_UP, kPadUp},         {SDLK_DOWN, kPadDown},     {SDLK_LEFT, kPadLeft},
    {SDLK_RIGHT, kPadRight},   {SDLK_RETURN, kPadCross},  {SDLK_KP_ENTER, kPadCross},
    {SDLK_x, kPadCross},       {SDLK_BACKSPACE, kPadCircle}, {SDLK_c, kPadCircle},
    {SDLK_s, kPadSquare},      {SDLK_t, kPadTriangle},    {SDLK_q, kPadL1},
    {SDLK_e, kPadR1},          {SDLK_1, kPadL2},          {SDLK_3, kPadR2},
    {SDLK_TAB, kPadSelect},    {SDLK_SPACE, kPadStart},
};

struct ControllerBinding {
    SDL_GameControllerButton button;
    uint16_t bit;
};

constexpr ControllerBinding kControllerBindings[] = {
    {SDL_CONTROLLER_BUTTON_A, kPadCross},
    {SDL_CONTROLLER_BUTTON_B, kPadCircle},
    {SDL_CONTROLLER_BUTTON_X, kPadSquare},
    {SDL_CONTROLLER_BUTTON_Y, kPadTriangle},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadL1},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadR1},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadL3},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadR3},
    {SDL_CONTROLLER_BUTTON_BACK, kPadSelect},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
};

// All of the library's state. The window's event loop and the main loop run on
// the same (main) thread, so nothing here is shared across threads.
struct PadHost {
    bool scriptLoaded = false;
    std::vector<ScriptEvent> script;  // sorted by time
    size_t scriptNext = 0;            // first event not yet in force
    uint16_t scriptButtons = 0;       // held by the script now
    bool scriptPlugged = true;        // the script's controller is plugged in now

    uint16_t keyboardButtons = 0;           // keys held now
    bool keyHeld[std::size(kKeyBindings)] = {};  // per key binding: down now
    SDL_GameController* controller = nullptr;  // the first game controller, if any
    SDL_JoystickID controllerId = -1;
    // The controller's buttons as of its last event: SDL changes them only while
    // it handles events, so the main loop's many reads between two events need
    // not ask SDL each time.
    uint16_t controllerHeld = 0;
    bool controllersStarted = false;        // SDL's game-controller subsystem is ours
};

PadHost pad;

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
    if (pad.scriptLoaded || hostOptions().inputScript.empty()) return;
    char error[256];
    if (!padLoadScript(hostOptions().inputScript.c_str(), error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        hostEndRun(2);
    }
}

// Brings the script's buttons and plug state up to the virtual clock.
void advanceScript() {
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
    if (pad.scriptLoaded) {
        advanceScript();
        return pad.scriptPlugged;
    }
    // The keyboard counts as a controller that is always plugged in; headless
    // without a script it is a controller with nothing held.
    return true;
}

uint16_t controllerButtons() {
    if (!pad.controller) return 0;
    uint16_t buttons = 0;
    for (const ControllerBinding& binding : kControllerBindings)
        if (sdl().SDL_GameControllerGetButton(pad.controller, binding.button)) buttons |= binding.bit;
    if (sdl().SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold)
        buttons |= kPadL2;
    if (sdl().SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold)
        buttons |= kPadR2;
    return buttons;
}

uint16_t heldButtons() {
    if (pad.scriptLoaded) return pad.scriptButtons;
    return static_cast<uint16_t>(pad.keyboardButtons | pad.controllerHeld);
}

void openController(int deviceIndex) {
    if (pad.controller || !sdl().SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* controller = sdl().SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    pad.controller = controller;
    pad.controllerId = sdl().SDL_JoystickInstanceID(sdl().SDL_GameControllerGetJoystick(controller));
    pad.controllerHeld = controllerButtons();
}

void closeController() {
    if (pad.controller) sdl().SDL_GameControllerClose(pad.controller);
    pad.controller = nullptr;
    pad.controllerId = -1;
    pad.controllerHeld = 0;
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
            size_t take = found ? static_cast<size_t>(static_cast<const char*>(found) - start)
                                : chunkLength - chunkAt;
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
    pad.script = std::move(events);
    pad.scriptLoaded = true;
    pad.scriptNext = 0;
    pad.scriptButtons = 0;
    pad.scriptPlugged = true;
    return true;
}

int64_t padScriptLastEventMs() { return pad.script.empty() ? -1 : pad.script.back().ms; }

void padHandleSdlEvent(const void* sdlEvent) {
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            // Two keys can stand for one button (Enter and X): the button is held
            // while either key is down.
            uint16_t buttons = 0;
            for (size_t i = 0; i < std::size(kKeyBindings); ++i) {
                if (kKeyBindings[i].key == event.key.keysym.sym) pad.keyHeld[i] = event.type == SDL_KEYDOWN;
                if (pad.keyHeld[i]) buttons |= kKeyBindings[i].bit;
            }
            pad.keyboardButtons = buttons;
            break;
        }
        case SDL_WINDOWEVENT:
            // Keys released while another window has the focus never report; let go of all.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                pad.keyboardButtons = 0;
                std::fill(std::begin(pad.keyHeld), std::end(pad.keyHeld), false);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERDEVICEREMAPPED:
            pad.controllerHeld = controllerButtons();
            break;
        case SDL_CONTROLLERDEVICEADDED:
            openController(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (pad.controller && event.cdevice.which == pad.controllerId) {
                closeController();
                // Another controller still plugged in takes over port 0.
                for (int i = 0; i < sdl().SDL_NumJoysticks() && !pad.controller; ++i) openController(i);
            }
            break;
        default:
            break;
    }
}

void padHostStartControllers() {
    if (pad.controllersStarted || !sdlLibrary()) return;
    if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    pad.controllersStarted = true;
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !pad.controller; ++i) openController(i);
}

void padResetForTests();  // tests/support/fresh_run.h
void padResetForTests() {
    closeController();
    if (pad.controllersStarted) sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    pad = PadHost{};
}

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
    std::memset(report, 0, kReportSize);
    report[0] = 0;
    report[1] = kDualShockId;
    report[2] = static_cast<uint8_t>(pressedLow >> 8);
    report[3] = static_cast<uint8_t>(pressedLow & 0xFF);
    // The two analogue sticks rest at their centre; pressures stay 0.
    for (int i = 4; i < 8; ++i) report[i] = 0x80;
    return kReportSize;
}

int padSetMainMode(int, int, int, int) { return 1; }

int padInfoPressMode(int, int) { return 1; }

int padEnterPressMode(int, int) { return 1; }

int padInfoAct(int, int, int actuator, int command) {
    if (actuator != -1 || command != 0) return 0;
    if (pad.scriptLoaded || !pad.controller) return 0;
    return sdl().SDL_GameControllerHasRumble(pad.controller) ? 2 : 0;
}

int padSetActAlign(int, int, const uint8_t*) { return 1; }
