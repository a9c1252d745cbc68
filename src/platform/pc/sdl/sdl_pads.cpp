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

struct ControllerBinding {
    SDL_GameControllerButton button;
    ButtonMask bit;
};

constexpr ControllerBinding kControllerBindings[] = {
    {SDL_CONTROLLER_BUTTON_A, kButtonCross},         {SDL_CONTROLLER_BUTTON_B, kButtonCircle},
    {SDL_CONTROLLER_BUTTON_X, kButtonSquare},        {SDL_CONTROLLER_BUTTON_Y, kButtonTriangle},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kButtonL1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kButtonR1},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kButtonL3},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kButtonR3},
    {SDL_CONTROLLER_BUTTON_BACK, kButtonSelect},     {SDL_CONTROLLER_BUTTON_START, kButtonStart},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonUp},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonLeft},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonRight},
};

// What the keyboard and controller hold. The window's event loop and the main loop run
// on the same (main) thread, so nothing here is shared across threads.
struct HeldButtons {
    ButtonMask keyboard = 0;                       // keys held now
    bool keyHeld[std::size(kKeyBindings)] = {};    // per key binding: down now
    SDL_GameController* gameController = nullptr;  // the first game controller, if any
    SDL_JoystickID controllerId = -1;
    // The controller's buttons as of its last event: SDL changes them only while
    // it handles events, so the main loop's many reads between two events need
    // not ask SDL each time.
    ButtonMask controllerHeld = 0;
    bool controllersStarted = false;  // SDL's game-controller subsystem is ours
};

HeldButtons held;

ButtonMask controllerButtons() {
    if (!held.gameController) return 0;
    ButtonMask buttons = 0;
    for (const ControllerBinding& binding : kControllerBindings)
        if (sdl().SDL_GameControllerGetButton(held.gameController, binding.button)) buttons |= binding.bit;
    if (sdl().SDL_GameControllerGetAxis(held.gameController, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold)
        buttons |= kButtonL2;
    if (sdl().SDL_GameControllerGetAxis(held.gameController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold)
        buttons |= kButtonR2;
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

ButtonMask heldButtons() { return static_cast<ButtonMask>(held.keyboard | held.controllerHeld); }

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
        case SDL_KEYUP: {
            // Two keys can stand for one button (Enter and X): the button is held
            // while either key is down.
            ButtonMask buttons = 0;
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
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
}

ButtonMask padHostControllerButtonsInBackground() {
    if (!held.controllersStarted) {
        if (!sdlLibrary()) return 0;
        // No window of ours has the focus: the program's has it.
        sdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
        held.controllersStarted = true;
    }
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event)) padHandleSdlEvent(&event);
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !held.gameController; ++i) openController(i);
    return controllerButtons();
}
