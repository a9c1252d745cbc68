// The SDL back end's controller device, inside: its state for one run (sdl_pads.cpp).
#pragma once
#include <SDL.h>

#include <vector>

#include "platform/pad.h"
#include "platform/pc/pad/pad_host.h"
#include "platform/pc/sdl/sdl_library.h"

// What the keyboard and controller hold, and the controllers SDL opened for the run. The
// window's event loop and the main loop run on the same (main) thread, so nothing here is
// shared across threads.
class SdlPads final : public PadDevice {
public:
    struct KeyBinding {
        SDL_Keycode key;
        ButtonMask bit;
    };
    // A controller button, or a trigger (an axis) that counts as a button past half its travel.
    struct ControllerBinding {
        SDL_GameControllerButton button;
        SDL_GameControllerAxis trigger;
        ButtonMask bit;
    };

    explicit SdlPads(SdlLoader& loader) : loader_(loader) {}
    // Closes the controller and SDL's game-controller subsystem, if the run opened them.
    ~SdlPads() override;
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;

    ButtonMask heldButtons() const override { return static_cast<ButtonMask>(keyboard_ | controllerHeld_); }
    bool hasRumble() const override;

    void handleEvent(const SDL_Event& event);
    void startControllers();
    ButtonMask controllerButtonsInBackground();

private:
    const SdlLibrary& sdl() const { return *loader_.library(); }
    void takeLayout();
    ButtonMask controllerButtons() const;
    void openController(int deviceIndex);
    void closeController();
    void addMappings();

    SdlLoader& loader_;
    // The layout in force: the defaults, with the buttons the settings name bound as they say.
    std::vector<KeyBinding> keys_;
    std::vector<ControllerBinding> controls_;
    ButtonMask keyboard_ = 0;                       // keys held now
    std::vector<bool> keyHeld_;                     // per key binding: down now
    SDL_GameController* gameController_ = nullptr;  // the first game controller, if any
    SDL_JoystickID controllerId_ = -1;
    // The controller's buttons as of its last event: SDL changes them only while
    // it handles events, so the main loop's many reads between two events need
    // not ask SDL each time.
    ButtonMask controllerHeld_ = 0;
    bool controllersStarted_ = false;  // SDL's game-controller subsystem is ours
};
