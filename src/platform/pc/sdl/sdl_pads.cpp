// The SDL back end's controller device: the keyboard and the first game controller
// (hot-plugged at any time) of a run with a window, as port 0 of the controller library.
#include "platform/pc/sdl/sdl_pads.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_library.h"

namespace {

// A trigger counts as pressed past half of its travel (SDL axes run 0..32767).
constexpr int kTriggerThreshold = 16384;

struct KeyBinding {
    SDL_Keycode key;
    ButtonMask bit;
};

constexpr KeyBinding kKeyBindings[] = {
    {SDLK_UP, kButtonUp},        {SDLK_DOWN, kButtonDown},
    {SDLK_LEFT, kButtonLeft},    {SDLK_RIGHT, kButtonRight},
    {SDLK_RETURN, kButtonCross}, {SDLK_KP_ENTER, kButtonCross},
    {SDLK_x, kButtonCross},      {SDLK_BACKSPACE, kButtonCircle},
    {SDLK_c, kButtonCircle},     {SDLK_s, kButtonSquare},
    {SDLK_t, kButtonTriangle},   {SDLK_q, kButtonL1},
    {SDLK_e, kButtonR1},         {SDLK_1, kButtonL2},
    {SDLK_3, kButtonR2},         {SDLK_TAB, kButtonSelect},
    {SDLK_SPACE, kButtonStart},
};

// A controller button, or a trigger (an axis) that counts as a button past half its travel.
struct ControllerBinding {
    SDL_GameControllerButton button;
    SDL_GameControllerAxis trigger;
    ButtonMask bit;
};

constexpr ControllerBinding kControllerBindings[] = {
    {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_AXIS_INVALID, kButtonCross},
    {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_AXIS_INVALID, kButtonCircle},
    {SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_AXIS_INVALID, kButtonSquare},
    {SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_AXIS_INVALID, kButtonTriangle},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_AXIS_INVALID, kButtonL1},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_AXIS_INVALID, kButtonR1},
    {SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_TRIGGERLEFT, kButtonL2},
    {SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kButtonR2},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_AXIS_INVALID, kButtonL3},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_AXIS_INVALID, kButtonR3},
    {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_AXIS_INVALID, kButtonSelect},
    {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_AXIS_INVALID, kButtonStart},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_AXIS_INVALID, kButtonUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_AXIS_INVALID, kButtonDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_AXIS_INVALID, kButtonLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_AXIS_INVALID, kButtonRight},
};

// What the keyboard and controller hold. The window's event loop and the main loop run
// on the same (main) thread, so nothing here is shared across threads.
struct HeldButtons {
    // The layout in force: the defaults, with the buttons the settings name bound as they say.
    std::vector<KeyBinding> keys;
    std::vector<ControllerBinding> controls;
    ButtonMask keyboard = 0;                       // keys held now
    std::vector<bool> keyHeld;                     // per key binding: down now
    SDL_GameController* gameController = nullptr;  // the first game controller, if any
    SDL_JoystickID controllerId = -1;
    // The controller's buttons as of its last event: SDL changes them only while
    // it handles events, so the main loop's many reads between two events need
    // not ask SDL each time.
    ButtonMask controllerHeld = 0;
    bool controllersStarted = false;  // SDL's game-controller subsystem is ours
};

HeldButtons held;

// The layout of the run's options: each button the settings name loses its default keys or
// pad buttons and gets those named.
void takeLayout() {
    if (!held.keys.empty()) return;
    const HostOptions& options = hostOptions();
    for (const KeyBinding& binding : kKeyBindings) held.keys.push_back(binding);
    for (const auto& [bit, names] : options.keyLayout) {
        std::erase_if(held.keys, [bit = bit](const KeyBinding& binding) { return binding.bit == bit; });
        for (const std::string& name : names) held.keys.push_back({sdl().SDL_GetKeyFromName(name.c_str()), bit});
    }
    held.keyHeld.assign(held.keys.size(), false);
    for (const ControllerBinding& binding : kControllerBindings) held.controls.push_back(binding);
    for (const auto& [bit, names] : options.padLayout) {
        std::erase_if(held.controls, [bit = bit](const ControllerBinding& binding) { return binding.bit == bit; });
        for (const std::string& name : names)
            held.controls.push_back({sdl().SDL_GameControllerGetButtonFromString(name.c_str()),
                                     sdl().SDL_GameControllerGetAxisFromString(name.c_str()), bit});
    }
}

ButtonMask controllerButtons() {
    if (!held.gameController) return 0;
    ButtonMask buttons = 0;
    for (const ControllerBinding& binding : held.controls) {
        bool down = binding.button != SDL_CONTROLLER_BUTTON_INVALID
                        ? sdl().SDL_GameControllerGetButton(held.gameController, binding.button) != 0
                        : sdl().SDL_GameControllerGetAxis(held.gameController, binding.trigger) > kTriggerThreshold;
        if (down) buttons |= binding.bit;
    }
    return buttons;
}

void openController(int deviceIndex) {
    takeLayout();
    if (held.gameController || !sdl().SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* controller = sdl().SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    held.gameController = controller;
    held.controllerId = sdl().SDL_JoystickInstanceID(sdl().SDL_GameControllerGetJoystick(controller));
    held.controllerHeld = controllerButtons();
}

void closeController() {
    if (held.gameController) sdl().SDL_GameControllerClose(held.gameController);
    held.gameController = nullptr;
    held.controllerId = -1;
    held.controllerHeld = 0;
}

ButtonMask heldButtons() { return static_cast<ButtonMask>(held.keyboard | held.controllerHeld); }

bool hasRumble() { return held.gameController && sdl().SDL_GameControllerHasRumble(held.gameController); }

void forget() {
    closeController();
    if (held.controllersStarted) sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    held = HeldButtons{};
}

constexpr PadDevice kSdlPads{heldButtons, hasRumble, forget};

// The settings' mapping file, for controllers SDL does not know by itself.
void addMappings() {
    const std::string& path = hostOptions().padMappings;
    if (path.empty()) return;
    SDL_RWops* file = sdl().SDL_RWFromFile(path.c_str(), "rb");
    if (!file || sdl().SDL_GameControllerAddMappingsFromRW(file, 1) < 0)
        std::fprintf(stderr, "gantrova: pad_mappings %s: %s\n", path.c_str(), sdl().SDL_GetError());
}

}  // namespace

void padHandleSdlEvent(const void* sdlEvent) {
    padSetDevice(&kSdlPads);
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Two keys can stand for one button (Enter and X): the button is held
            // while either key is down.
            takeLayout();
            ButtonMask buttons = 0;
            for (size_t i = 0; i < held.keys.size(); ++i) {
                if (held.keys[i].key == event.key.keysym.sym) held.keyHeld[i] = event.type == SDL_KEYDOWN;
                if (held.keyHeld[i]) buttons |= held.keys[i].bit;
            }
            held.keyboard = buttons;
            break;
        }
        case SDL_WINDOWEVENT:
            // Keys released while another window has the focus never report; let go of all.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                held.keyboard = 0;
                std::fill(held.keyHeld.begin(), held.keyHeld.end(), false);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERDEVICEREMAPPED: held.controllerHeld = controllerButtons(); break;
        case SDL_CONTROLLERDEVICEADDED: openController(event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (held.gameController && event.cdevice.which == held.controllerId) {
                closeController();
                // Another controller still plugged in takes over port 0.
                for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
            }
            break;
        default: break;
    }
}

void padHostStartControllers() {
    padSetDevice(&kSdlPads);
    if (held.controllersStarted || !sdlLibrary()) return;
    if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    held.controllersStarted = true;
    addMappings();
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
}

ButtonMask padHostControllerButtonsInBackground() {
    if (!held.controllersStarted) {
        if (!sdlLibrary()) return 0;
        // No window of ours has the focus: the program's has it.
        sdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
        held.controllersStarted = true;
        addMappings();
    }
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event)) padHandleSdlEvent(&event);
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
    return controllerButtons();
}

bool padHostKnowsKeyName(const std::string& name, std::string& why) {
    if (!sdlLibrary()) {
        why = std::string("SDL cannot be opened to read it: ") + sdlLoadError();
        return false;
    }
    if (sdl().SDL_GetKeyFromName(name.c_str()) != SDLK_UNKNOWN) return true;
    why = "no key of that name (names as SDL gives them: Return, Space, A, Left, Keypad 8...)";
    return false;
}

bool padHostKnowsControllerName(const std::string& name, std::string& why) {
    if (!sdlLibrary()) {
        why = std::string("SDL cannot be opened to read it: ") + sdlLoadError();
        return false;
    }
    SDL_GameControllerAxis axis = sdl().SDL_GameControllerGetAxisFromString(name.c_str());
    if (sdl().SDL_GameControllerGetButtonFromString(name.c_str()) != SDL_CONTROLLER_BUTTON_INVALID ||
        axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
        return true;
    why = "no game-controller button of that name (a, b, x, y, back, start, leftshoulder, lefttrigger, dpup...)";
    return false;
}
