// The controller: the --input script, the report bytes, the keyboard, a hot-plugged
// game controller, and the set-up's serial log lines.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pad/pad_setup.h"
#include "platform/pad.h"
#include "platform/pc/log/log_host.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_pads.h"
#include "support/fresh_run.h"
#include "support/test_support.h"

namespace {

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshRun();
        hostSetLogEcho(false);
    }
    // Resets again on the way out, so a loaded script, held keys or changed run options cannot
    // reach the next test.
    void TearDown() override { freshRun(); }

    // Loads a script written on the fly; the test fails on a load error.
    void loadScript(const std::string& text) {
        writeFile(scratch / "input.txt", text);
        char error[256] = {};
        // ASSERT inside a void helper returns only from the helper. A failed load is recorded, but
        // the calling test keeps running.
        ASSERT_TRUE(padLoadScript((scratch / "input.txt").c_str(), error, sizeof error)) << error;
    }
    // Moves the virtual clock to ms, then polls as the main loop does.
    int pollAt(int64_t ms) {
        // Moves the clock by the gap from now to ms, in nanoseconds: 100 ms becomes 100000000 ns.
        // The poll then adds one main-loop pass of its own. So after pollAt(99), a later
        // pollAt(100) advances only 1 ms minus that pass, and the state is always taken at the
        // named time.
        advanceVirtualClock(ms * 1000000 - virtualClockNs());
        return padGetState(0, 0);
    }
    // Reads the full 32-byte report for port 0, slot 0 and decodes it with the system code's own
    // button decoder. The tests compare masks, not raw bytes.
    ButtonMask readButtons() {
        uint8_t report[32];
        EXPECT_EQ(padRead(0, 0, report), 32);
        return buttonMaskFromReport(report);
    }

    // Directory that holds the script files the tests write. Each test writes into its own
    // fixture's copy.
    ScratchDir scratch;
};

// Covers the script format: comment lines, blank and whitespace-only lines, CRLF or LF endings,
// '+' joining buttons, '-' releasing all, and names in any letter case. Each line's buttons hold
// from its time until the next line's time.
TEST_F(PadTest, ScriptHoldsExactlyTheNamedButtonsFromTheirTimeOn) {
    loadScript(
        "# a comment line\r\n"
        "\r\n"
        "0 CROSS\r\n"
        "100 UP+LEFT+R2\n"
        "   \n"
        "250 -\n"
        "300 select+start\n");
    // Cases ascend in time because every poll moves the one shared clock forward. The 99 and 249
    // entries check that a line's buttons last up to, but not including, the next line's time.
    struct Case {
        int64_t ms;
        ButtonMask held;
    } cases[] = {
        {0, kButtonCross},
        {99, kButtonCross},
        {100, kButtonUp | kButtonLeft | kButtonR2},
        {249, kButtonUp | kButtonLeft | kButtonR2},
        {250, 0},
        {300, kButtonSelect | kButtonStart},
        {100000, kButtonSelect | kButtonStart},
    };
    for (const Case& c : cases) {
        // A script that only names buttons never disconnects the controller.
        EXPECT_EQ(pollAt(c.ms), kPadStateStable) << c.ms;
        EXPECT_EQ(readButtons(), c.held) << "at " << c.ms << " ms";
    }
}

TEST_F(PadTest, ScriptUnplugDisconnectsUntilPlug) {
    loadScript(
        "0 CROSS\n"
        "50 unplug\n"
        "60 CIRCLE\n"
        "80 plug\n");
    EXPECT_EQ(pollAt(10), kPadStateStable);
    EXPECT_EQ(readButtons(), kButtonCross);

    uint8_t report[32];
    // From the unplug time on, the state is disconnected and a read returns zero bytes instead of
    // a report.
    EXPECT_EQ(pollAt(50), kPadStateDisconnected);
    EXPECT_EQ(padRead(0, 0, report), 0);
    // The script switched to CIRCLE at 60 ms, but the controller stays disconnected until the plug
    // line.
    EXPECT_EQ(pollAt(70), kPadStateDisconnected);
    EXPECT_EQ(padRead(0, 0, report), 0);

    // Plugged in again, it shows what the script holds by then.
    EXPECT_EQ(pollAt(80), kPadStateStable);
    EXPECT_EQ(readButtons(), kButtonCircle);
}

TEST_F(PadTest, BadScriptLinesAreErrorsNamingTheLine) {
    struct Case {
        std::string script;
        std::string message;
    } cases[] = {
        {"0 CROSS\n# fine\n0 CROS\n", "input script line 3: unknown button 'CROS'"},
        {"0 CROSS+\n", "input script line 1: unknown button ''"},
        {"0 UP++DOWN\n", "input script line 1: unknown button ''"},
        {"x1 CROSS\n", "input script line 1: bad time 'x1'"},
        {"-5 CROSS\n", "input script line 1: bad time '-5'"},
        {"\n\n100\n", "input script line 3: expected 'MS BUTTONS', got '100'"},
        {"100 CROSS CIRCLE\n", "input script line 1: expected 'MS BUTTONS', got '100 CROSS CIRCLE'"},
        {"100 unplugged\n", "input script line 1: unknown button 'unplugged'"},
    };
    for (const Case& c : cases) {
        writeFile(scratch / "bad.txt", c.script);
        char error[256] = {};
        EXPECT_FALSE(padLoadScript((scratch / "bad.txt").c_str(), error, sizeof error)) << c.script;
        EXPECT_EQ(std::string(error), c.message);
    }
    char error[256] = {};
    EXPECT_FALSE(padLoadScript((scratch / "missing.txt").c_str(), error, sizeof error));
    // For a file that cannot be opened, the message only has to contain the path.
    EXPECT_NE(std::string(error).find("missing.txt"), std::string::npos) << error;
}

// Checks the report layout one button at a time. The mask is inverted, so a pressed button is a 0
// bit, with the high byte in report[2] and the low byte in report[3].
TEST_F(PadTest, ReportBytesCarryTheButtonsActiveLowWithByteTwoHigh) {
    // mask: the bit as the report carries it; button: the system code's name for it.
    struct Case {
        const char* name;
        ButtonMask mask;
        ButtonMask button;
    } cases[] = {
        {"L2", 0x0001, kButtonL2},
        {"R2", 0x0002, kButtonR2},
        {"L1", 0x0004, kButtonL1},
        {"R1", 0x0008, kButtonR1},
        {"TRIANGLE", 0x0010, kButtonTriangle},
        {"CIRCLE", 0x0020, kButtonCircle},
        {"CROSS", 0x0040, kButtonCross},
        {"SQUARE", 0x0080, kButtonSquare},
        {"SELECT", 0x0100, kButtonSelect},
        {"L3", 0x0200, kButtonL3},
        {"R3", 0x0400, kButtonR3},
        {"START", 0x0800, kButtonStart},
        {"UP", 0x1000, kButtonUp},
        {"RIGHT", 0x2000, kButtonRight},
        {"DOWN", 0x4000, kButtonDown},
        {"LEFT", 0x8000, kButtonLeft},
    };
    for (const Case& c : cases) {
        // Each case starts from a clean run, so the previous case's script and clock are gone
        // before the new load.
        freshRun();
        loadScript(std::string("0 ") + c.name + "\n");
        ASSERT_EQ(padGetState(0, 0), kPadStateStable);
        uint8_t report[32];
        // Fills the buffer with 0x55 first, so every byte checked below must have been written by
        // padRead.
        std::fill(std::begin(report), std::end(report), 0x55);
        ASSERT_EQ(padRead(0, 0, report), 32);
        EXPECT_EQ(report[0], 0x00) << c.name;
        EXPECT_EQ(report[1], 0x73) << c.name;
        // Worked example for CROSS, mask 0x0040: ~0x0040 ends in 0xFFBF, so report[2] is 0xFF and
        // report[3] is 0xBF.
        EXPECT_EQ(report[2], static_cast<uint8_t>(~c.mask >> 8)) << c.name;
        EXPECT_EQ(report[3], static_cast<uint8_t>(~c.mask & 0xFF)) << c.name;
        // Bytes 4 to 7 are 0x80 and the rest are zero, whichever button is held.
        for (int i = 4; i < 8; ++i) EXPECT_EQ(report[i], 0x80) << c.name << " byte " << i;
        for (int i = 8; i < 32; ++i) EXPECT_EQ(report[i], 0x00) << c.name << " byte " << i;
        // The system code reads the pressed button under its own name, and only it.
        EXPECT_EQ(buttonMaskFromReport(report), c.button) << c.name;
    }
}

// Each padGetState call advances the virtual clock by exactly kMainLoopPassNs. Landing 7500 polls
// between 100 and 150 ms bounds one pass to roughly 13.3 to 20 microseconds.
TEST_F(PadTest, EveryPollCostsOneMainLoopPass) {
    for (int i = 0; i < 7500; ++i) padGetState(0, 0);
    EXPECT_EQ(virtualClockNs(), 7500 * kMainLoopPassNs);
    EXPECT_GE(virtualClockMs(), 100);
    EXPECT_LE(virtualClockMs(), 150);
}

// With no script and no SDL window, port 0 opens and reads as a plugged-in controller with nothing
// held. padInfoAct with -1 gives 0 here, against 2 for the rumble controller below.
TEST_F(PadTest, WithoutScriptOrWindowTheControllerIsPluggedInAndIdle) {
    EXPECT_EQ(padPortOpen(0, 0, nullptr), 1);
    EXPECT_EQ(padGetState(0, 0), kPadStateStable);
    EXPECT_EQ(readButtons(), 0);
    EXPECT_EQ(padInfoAct(0, 0, -1, 0), 0);
}

// With untilMs set, the poll that reaches the limit throws HostRunEnded with status 0. The run
// ends inside padGetState, not in the caller's loop.
TEST_F(PadTest, UntilEndsTheRunInsideThePoll) {
    runOptions().untilMs = 1;
    int polls = 0;
    try {
        for (; polls < 1000; ++polls) padGetState(0, 0);
        FAIL() << "the run did not end";
    } catch (const HostRunEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    // polls counts only the polls that finished before the throwing one. That equals the number of
    // whole passes that fit in 1000000 ns, by integer division.
    EXPECT_EQ(polls, 1000000 / kMainLoopPassNs);
}

// Builds a bare key event: both type fields and the pressed/released state match, and the key code
// is set. Scancode, modifiers and window id stay zero.
SDL_Event keyEvent(Uint32 type, SDL_Keycode key) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    return event;
}

// Keys map to buttons, and an unmapped key such as Z gives nothing. Each key is released before
// the next case, so cases never mix.
TEST_F(PadTest, KeyboardKeysMapToButtons) {
    struct Case {
        SDL_Keycode key;
        ButtonMask mask;
    } cases[] = {
        {SDLK_UP, kButtonUp},
        {SDLK_DOWN, kButtonDown},
        {SDLK_LEFT, kButtonLeft},
        {SDLK_RIGHT, kButtonRight},
        {SDLK_RETURN, kButtonCross},
        {SDLK_x, kButtonCross},
        {SDLK_BACKSPACE, kButtonCircle},
        {SDLK_c, kButtonCircle},
        {SDLK_s, kButtonSquare},
        {SDLK_t, kButtonTriangle},
        {SDLK_q, kButtonL1},
        {SDLK_e, kButtonR1},
        {SDLK_1, kButtonL2},
        {SDLK_3, kButtonR2},
        {SDLK_TAB, kButtonSelect},
        {SDLK_SPACE, kButtonStart},
        {SDLK_z, 0},
    };
    for (const Case& c : cases) {
        SDL_Event down = keyEvent(SDL_KEYDOWN, c.key);
        padHandleSdlEvent(&down);
        padGetState(0, 0);
        EXPECT_EQ(readButtons(), c.mask) << SDL_GetKeyName(c.key);
        SDL_Event up = keyEvent(SDL_KEYUP, c.key);
        padHandleSdlEvent(&up);
        // The release shows in the very next read, without another poll.
        EXPECT_EQ(readButtons(), 0) << SDL_GetKeyName(c.key);
    }

    // Two keys together, one released, then focus lost lets go of the rest.
    SDL_Event events[] = {keyEvent(SDL_KEYDOWN, SDLK_UP), keyEvent(SDL_KEYDOWN, SDLK_e), keyEvent(SDL_KEYUP, SDLK_UP)};
    for (SDL_Event& event : events) padHandleSdlEvent(&event);
    EXPECT_EQ(readButtons(), kButtonR1);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // Losing window focus lets go of every key still down.
    padHandleSdlEvent(&focus);
    EXPECT_EQ(readButtons(), 0);

    // Enter and X both stand for CROSS: it stays held until both are up.
    SDL_Event both[] = {keyEvent(SDL_KEYDOWN, SDLK_RETURN), keyEvent(SDL_KEYDOWN, SDLK_x),
                        keyEvent(SDL_KEYUP, SDLK_RETURN)};
    // The library tracks the keys themselves, not only the button bit. Releasing Enter leaves
    // CROSS held while X is still down.
    for (SDL_Event& event : both) padHandleSdlEvent(&event);
    EXPECT_EQ(readButtons(), kButtonCross);
    SDL_Event lastUp = keyEvent(SDL_KEYUP, SDLK_x);
    padHandleSdlEvent(&lastUp);
    EXPECT_EQ(readButtons(), 0);
}

// Once a script is loaded, the keyboard is ignored. X would mean CROSS, but only the script's
// CIRCLE shows.
TEST_F(PadTest, ScriptReplacesTheKeyboard) {
    loadScript("0 CIRCLE\n");
    SDL_Event down = keyEvent(SDL_KEYDOWN, SDLK_x);
    padHandleSdlEvent(&down);
    padGetState(0, 0);
    EXPECT_EQ(readButtons(), kButtonCircle);
}

// Feeds every pending SDL event to the controller library, as the window does.
void pumpEvents() {
    // Drains SDL's event queue completely, so hot-plug and button events reach the controller code
    // before the test reads.
    SDL_Event event;
    while (SDL_PollEvent(&event)) padHandleSdlEvent(&event);
}

// Adds a live SDL event subsystem and the host's controller handling, so the tests can attach
// virtual game controllers.
class PadControllerTest : public PadTest {
protected:
    void SetUp() override {
        PadTest::SetUp();
        // Stops SDL from installing its own SIGINT and SIGTERM handlers inside the test process.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        padHostStartControllers();
        // Handles any events the start-up queued before a test attaches anything.
        pumpEvents();
    }
    void TearDown() override {
        // The run is reset while SDL is still initialized, and SDL is shut down last.
        freshRun();
        SDL_Quit();
    }
    // Rumble stub that reports success; only its presence matters, and it is what gives the
    // controller actuators.
    static int rumble(void*, Uint16, Uint16) { return 0; }
    // Attaches a virtual game controller; returns its device index.
    int attach(bool withRumble) {
        // Declares every game-controller axis and button, so any case below can set any of them.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test pad";
        if (withRumble) desc.Rumble = rumble;
        // SDL_JoystickAttachVirtualEx returns the new device index, or -1 on failure.
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
};

TEST_F(PadControllerTest, HotPluggedControllerGivesButtonsUntilRemoved) {
    padGetState(0, 0);
    EXPECT_EQ(readButtons(), 0);

    int index = attach(false);
    pumpEvents();  // SDL_CONTROLLERDEVICEADDED opens it
    // SDL_JoystickFromInstanceID finds only joysticks that are already open. A non-null result
    // shows the added event made the host open the controller.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(joystick, nullptr) << "the added controller was not opened";

    struct Case {
        int button;  // SDL_CONTROLLER_BUTTON_*, or -1 for an axis
        int axis;
        ButtonMask mask;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, 0, kButtonCross},         {SDL_CONTROLLER_BUTTON_B, 0, kButtonCircle},
        {SDL_CONTROLLER_BUTTON_X, 0, kButtonSquare},        {SDL_CONTROLLER_BUTTON_Y, 0, kButtonTriangle},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, kButtonL1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, kButtonR1},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, kButtonL3},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, kButtonR3},
        {SDL_CONTROLLER_BUTTON_BACK, 0, kButtonSelect},     {SDL_CONTROLLER_BUTTON_START, 0, kButtonStart},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0, kButtonUp},      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, kButtonRight},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, kButtonDown},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, kButtonLeft},
        {-1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, kButtonL2},   {-1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kButtonR2},
    };
    for (const Case& c : cases) {
        if (c.button >= 0)
            SDL_JoystickSetVirtualButton(joystick, c.button, SDL_PRESSED);
        else
            SDL_JoystickSetVirtualAxis(joystick, c.axis, SDL_JOYSTICK_AXIS_MAX);
        // SDL_JoystickUpdate turns the virtual state change into events, and pumpEvents delivers
        // them before the poll and read.
        SDL_JoystickUpdate();
        pumpEvents();
        padGetState(0, 0);
        EXPECT_EQ(readButtons(), c.mask) << "button " << c.button << " axis " << c.axis;
        if (c.button >= 0)
            SDL_JoystickSetVirtualButton(joystick, c.button, SDL_RELEASED);
        else
            SDL_JoystickSetVirtualAxis(joystick, c.axis, SDL_JOYSTICK_AXIS_MIN);
        SDL_JoystickUpdate();
        pumpEvents();
    }

    // A trigger pulled only a quarter of its travel is not pressed (a virtual
    // controller's trigger runs over the whole axis range, resting at its minimum).
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -16384);
    SDL_JoystickUpdate();
    pumpEvents();
    EXPECT_EQ(readButtons(), 0);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickUpdate();
    pumpEvents();

    // The keyboard still counts while the pad is plugged in.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickUpdate();
    pumpEvents();
    SDL_Event key = keyEvent(SDL_KEYDOWN, SDLK_TAB);
    padHandleSdlEvent(&key);
    // Controller and keyboard buttons combine: CROSS from the pad plus SELECT from Tab.
    EXPECT_EQ(readButtons(), kButtonCross | kButtonSelect);
    key = keyEvent(SDL_KEYUP, SDLK_TAB);
    padHandleSdlEvent(&key);

    // Unplugged while CROSS is down: the button is let go, the keyboard stays connected.
    SDL_JoystickDetachVirtual(index);
    pumpEvents();
    EXPECT_EQ(padGetState(0, 0), kPadStateStable);
    EXPECT_EQ(readButtons(), 0);
}

// Against a controller with rumble, padInfoAct reports two actuators. The set-up logs that count
// and ends with the padSetActAlign line.
TEST_F(PadControllerTest, SetupLogsActuatorsOfAControllerWithRumble) {
    attach(true);
    pumpEvents();
    EXPECT_EQ(padInfoAct(0, 0, -1, 0), 2);
    EXPECT_EQ(padSetup(0, 0), 1);
    EXPECT_EQ(hostSerialLog(),
              "Habilitando funciones Dual Shock\n"
              "Informacion del modo presion: 1\n"
              "Entrar en modo presion: 1\n"
              "# de actuadores: 2\n"
              "padSetActAlign: 1\n");
}

// A controller unplugged from the start still lets the set-up return 1. The log records zero
// actuators and ends with the no-actuators line.
TEST_F(PadTest, SetupWithoutActuatorsSaysSoAndNeverWaitsLong) {
    // Unplugged all along: the set-up still runs through, in a bounded number of polls.
    loadScript("0 unplug\n");
    EXPECT_EQ(padSetup(0, 0), 1);
    EXPECT_EQ(hostSerialLog(),
              "Habilitando funciones Dual Shock\n"
              "Informacion del modo presion: 1\n"
              "Entrar en modo presion: 1\n"
              "# de actuadores: 0\n"
              "No se encontraron actuadores.\n");
    // Each poll costs one pass of the clock, so this bounds the set-up to fewer than 200 polls.
    EXPECT_LT(virtualClockNs(), 200 * kMainLoopPassNs);
    // After that set-up the port still reports ready.
    EXPECT_EQ(padCheckReady(0, 0), 1);
}

}  // namespace
