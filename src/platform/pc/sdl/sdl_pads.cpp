// The SDL back end's controller device: the keyboard and the first game controller
// (hot-plugged at any time) of a run with a window, as port 0 of the controller library.
#include "platform/pc/sdl/sdl_pads.h"

#include <algorithm>
#include <iterator>

#include "platform/pc/pad/pad_host.h"
#include "platform/pc/sdl/sdl_library.h"

namespace {

// A trigger counts as pressed past half of its travel (SDL axes run 0..32767).
constexpr int kTriggerThreshold = 16384;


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

// What the keyboard and controller hold. The window's event loop and the main loop run
// on the same (main) thread, so nothing here is shared across threads.
struct HeldButtons {
    uint16_t keyboard = 0;                       // keys held now
    bool keyHeld[std::size(kKeyBindings)] = {};  // per key binding: down now
    SDL_GameController* gameController = nullptr;  // the first game controller, if any
    SDL_JoystickID controllerId = -1;
    // The controller's buttons as of its last event: SDL changes them only while
    // it handles events, so the main loop's many reads between two events need
    // not ask SDL each time.
    uint16_t controllerHeld = 0;
    bool controllersStarted = false;  // SDL's game-controller subsystem is ours
};

HeldButtons held;

uint16_t controllerButtons() {
    if (!held.gameController) return 0;
    uint16_t buttons = 0;
    for (const ControllerBinding& binding : kControllerBindings)
        if (sdl().SDL_GameControllerGetButton(held.gameController, binding.button)) buttons |= binding.bit;
    if (sdl().SDL_GameControllerGetAxis(held.gameController, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold)
        buttons |= kPadL2;
    if (sdl().SDL_GameControllerGetAxis(held.gameController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold)
        buttons |= kPadR2;
    return buttons;
}

void openController(int deviceIndex) {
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

uint16_t heldButtons() { return static_cast<uint16_t>(held.keyboard | held.controllerHeld); }

bool hasRumble() { return held.gameController && sdl().SDL_GameControllerHasRumble(held.gameController); }

void forget() {
    closeController();
    if (held.controllersStarted) sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    held = HeldButtons{};
}

constexpr PadDevice kSdlPads{heldButtons, hasRumble, forget};

}  // namespace

void padHandleSdlEvent(const void* sdlEvent) {
    padSetDevice(&kSdlPads);
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            // Two keys can stand for one button (Enter and X): the button is held
            // while either key is down.
            uint16_t buttons = 0;
            for (size_t i = 0; i < std::size(kKeyBindings); ++i) {
                if (kKeyBindings[i].key == event.key.keysym.sym) held.keyHeld[i] = event.type == SDL_KEYDOWN;
                if (held.keyHeld[i]) buttons |= kKeyBindings[i].bit;
            }
            held.keyboard = buttons;
            break;
        }
        case SDL_WINDOWEVENT:
            // Keys released while another window has the focus never report; let go of all.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                held.keyboard = 0;
                std::fill(std::begin(held.keyHeld), std::end(held.keyHeld), false);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERDEVICEREMAPPED:
            held.controllerHeld = controllerButtons();
            break;
        case SDL_CONTROLLERDEVICEADDED:
            openController(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (held.gameController && event.cdevice.which == held.controllerId) {
                closeController();
                // Another controller still plugged in takes over port 0.
                for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
            }
            break;
        default:
            break;
    }
}

void padHostStartControllers() {
    padSetDevice(&kSdlPads);
    if (held.controllersStarted || !sdlLibrary()) return;
    if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    held.controllersStarted = true;
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
}
