// The SDL back end's controller device: the keyboard and the first game controller
// (hot-plugged at any time) of a run with a window, as port 0 of the controller library.
#include "platform/pc/sdl/sdl_pads.h"
#include "platform/pc/sdl/sdl_pads_device.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/media_services.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/run/run.h"
#include "platform/pc/sdl/sdl_library.h"
#include "platform/pc/sdl/sdl_service.h"

namespace {

// A trigger counts as pressed past half of its travel (SDL axes run 0..32767).
constexpr int kTriggerThreshold = 16384;

using KeyBinding = SdlPads::KeyBinding;
using ControllerBinding = SdlPads::ControllerBinding;

// Several keys may set one bit (Return, keypad Enter and X all give Cross); handleEvent merges
// them through keyHeld_.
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

// A row whose button is SDL_CONTROLLER_BUTTON_INVALID is read as a trigger axis against
// kTriggerThreshold; here only L2 and R2 are such rows.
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

}  // namespace

// The layout of the run's options: each button the settings name loses its default keys or
// pad buttons and gets those named.
void SdlPads::takeLayout() {
    // Several paths call this (key events, openController), so a filled keys_ marks the layout as
    // already taken.
    if (!keys_.empty()) return;
    const HostOptions& options = hostOptions();
    for (const KeyBinding& binding : kKeyBindings) keys_.push_back(binding);
    // For each bit the settings name, all its default keys go and the named ones come in: naming
    // Cross as Z drops Return, keypad Enter and X, leaving Z alone.
    for (const auto& [bit, names] : options.keyLayout) {
        std::erase_if(keys_, [bit = bit](const KeyBinding& binding) { return binding.bit == bit; });
        for (const std::string& name : names) keys_.push_back({sdl().SDL_GetKeyFromName(name.c_str()), bit});
    }
    // keyHeld_ runs index by index alongside keys_, so it is sized only once the layout is final.
    keyHeld_.assign(keys_.size(), false);
    for (const ControllerBinding& binding : kControllerBindings) controls_.push_back(binding);
    for (const auto& [bit, names] : options.padLayout) {
        std::erase_if(controls_, [bit = bit](const ControllerBinding& binding) { return binding.bit == bit; });
        // Each name is looked up both as a button and as an axis; an axis name gets an invalid
        // button, which controllerButtons reads as a trigger.
        for (const std::string& name : names)
            controls_.push_back({sdl().SDL_GameControllerGetButtonFromString(name.c_str()),
                                 sdl().SDL_GameControllerGetAxisFromString(name.c_str()), bit});
    }
}

// The mask is read afresh from every binding, not built from events, so it is right after a remap
// or right after opening; with no controller it is 0.
ButtonMask SdlPads::controllerButtons() const {
    if (!gameController_) return 0;
    ButtonMask buttons = 0;
    for (const ControllerBinding& binding : controls_) {
        bool down = binding.button != SDL_CONTROLLER_BUTTON_INVALID
                        ? sdl().SDL_GameControllerGetButton(gameController_, binding.button) != 0
                        : sdl().SDL_GameControllerGetAxis(gameController_, binding.trigger) > kTriggerThreshold;
        if (down) buttons |= binding.bit;
    }
    return buttons;
}

void SdlPads::openController(int deviceIndex) {
    // The layout is taken first, since controllerButtons reads controls_. Port 0 holds one
    // controller: a device added while one is open is ignored, as is a joystick SDL does not treat
    // as a game controller.
    takeLayout();
    if (gameController_ || !sdl().SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* controller = sdl().SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    gameController_ = controller;
    // Removal events carry the joystick instance id, not the device index passed here, so the id
    // is kept to match them.
    controllerId_ = sdl().SDL_JoystickInstanceID(sdl().SDL_GameControllerGetJoystick(controller));
    // Buttons already held when the controller is plugged in count at once.
    controllerHeld_ = controllerButtons();
}

void SdlPads::closeController() {
    if (gameController_) sdl().SDL_GameControllerClose(gameController_);
    gameController_ = nullptr;
    // -1 so that no removal event matches while no controller is open.
    controllerId_ = -1;
    controllerHeld_ = 0;
}

bool SdlPads::hasRumble() const { return gameController_ && sdl().SDL_GameControllerHasRumble(gameController_); }

SdlPads::~SdlPads() {
    closeController();
    if (controllersStarted_) sdl().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// The settings' mapping file, for controllers SDL does not know by itself.
void SdlPads::addMappings() {
    // An empty path means no file. Passing 1 lets SDL close the stream itself; a failure is only
    // reported, and SDL's own mappings still apply.
    const std::string& path = hostOptions().padMappings;
    if (path.empty()) return;
    SDL_RWops* file = sdl().SDL_RWFromFile(path.c_str(), "rb");
    if (!file || sdl().SDL_GameControllerAddMappingsFromRW(file, 1) < 0)
        std::fprintf(stderr, "gantrova: pad_mappings %s: %s\n", path.c_str(), sdl().SDL_GetError());
}

void SdlPads::handleEvent(const SDL_Event& event) {
    padSetDevice(this);
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Two keys can stand for one button (Enter and X): the button is held
            // while either key is down.
            takeLayout();
            // The mask is rebuilt from every held key: with Return and X both down, releasing
            // Return leaves X's entry held, so Cross stays set.
            ButtonMask buttons = 0;
            for (size_t i = 0; i < keys_.size(); ++i) {
                if (keys_[i].key == event.key.keysym.sym) keyHeld_[i] = event.type == SDL_KEYDOWN;
                if (keyHeld_[i]) buttons |= keys_[i].bit;
            }
            keyboard_ = buttons;
            break;
        }
        case SDL_WINDOWEVENT:
            // Keys released while another window has the focus never report; let go of all.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                keyboard_ = 0;
                std::fill(keyHeld_.begin(), keyHeld_.end(), false);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        // Any button, axis or remap event re-reads the whole controller.
        case SDL_CONTROLLERDEVICEREMAPPED: controllerHeld_ = controllerButtons(); break;
        // For an added device, which is a device index.
        case SDL_CONTROLLERDEVICEADDED: openController(event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For a removed device, which is an instance id; the removal of a controller not in
            // use changes nothing.
            if (gameController_ && event.cdevice.which == controllerId_) {
                closeController();
                // Another controller still plugged in takes over port 0.
                for (int i = 0; i < sdl().SDL_NumJoysticks() && !gameController_; ++i) openController(i);
            }
            break;
        default: break;
    }
}

void SdlPads::startControllers() {
    padSetDevice(this);
    // If SDL cannot be loaded or the subsystem fails to start, controllersStarted_ stays false and
    // a later call tries again.
    if (controllersStarted_ || !loader_.library()) return;
    if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    controllersStarted_ = true;
    addMappings();
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !gameController_; ++i) openController(i);
}

// With no window of ours there is no other event loop, so this drains SDL's queue itself, picks up
// hot-plugged controllers on every call and returns the controller's buttons only, never the
// keyboard's.
ButtonMask SdlPads::controllerButtonsInBackground() {
    if (!controllersStarted_) {
        if (!loader_.library()) return 0;
        // No window of ours has the focus: the program's has it.
        sdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (sdl().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
        controllersStarted_ = true;
        addMappings();
    }
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event)) handleEvent(event);
    for (int i = 0; i < sdl().SDL_NumJoysticks() && !gameController_; ++i) openController(i);
    return controllerButtons();
}

// The run's SdlPads, reached through its media services; the free functions below forward to it.
static SdlPads& pads() { return mediaServices().sdl().pads(); }

void padHandleSdlEvent(const void* sdlEvent) { pads().handleEvent(*static_cast<const SDL_Event*>(sdlEvent)); }

void padHostStartControllers() { pads().startControllers(); }

ButtonMask padHostControllerButtonsInBackground() { return pads().controllerButtonsInBackground(); }

bool padHostKnowsKeyName(const std::string& name, std::string& why) {
    if (!sdlLibrary()) {
        why = std::string("SDL cannot be opened to read it: ") + sdlLoadError();
        return false;
    }
    // SDLK_UNKNOWN is SDL's answer for a name it does not know.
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
    // Of the axes only the two triggers are accepted: controllerButtons reads an axis as pressed
    // past a threshold, which only fits a trigger.
    if (sdl().SDL_GameControllerGetButtonFromString(name.c_str()) != SDL_CONTROLLER_BUTTON_INVALID ||
        axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
        return true;
    why = "no game-controller button of that name (a, b, x, y, back, start, leftshoulder, lefttrigger, dpup...)";
    return false;
}
