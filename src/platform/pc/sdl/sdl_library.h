// SDL2, opened when it is first needed (a window, a sound device, game controllers)
// rather than when the program starts: a headless run and the tools never load it
// and the fifty libraries it brings.
#pragma once
#include <SDL.h>

#include <mutex>
#include <string>

#define GANTROVA_SDL_FUNCTIONS(X)                                                                                      \
    X(SDL_CloseAudioDevice)                                                                                            \
    X(SDL_GameControllerAddMappingsFromRW)                                                                             \
    X(SDL_GameControllerGetAxisFromString)                                                                             \
    X(SDL_GameControllerGetButtonFromString) X(SDL_GetKeyFromName) X(SDL_RWFromFile)                                   \
                                                                                                                       \
        X(SDL_CreateWindow) X(SDL_Delay) X(SDL_DestroyWindow) X(SDL_FillRect) X(SDL_GameControllerClose)               \
            X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetButton) X(SDL_GameControllerGetJoystick)               \
                X(SDL_GameControllerHasRumble) X(SDL_GameControllerOpen) X(SDL_GetCurrentVideoDriver)                  \
                    X(SDL_GetDisplayBounds) X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetQueuedAudioSize)    \
                        X(SDL_GetWindowBordersSize) X(SDL_GetWindowDisplayIndex) X(SDL_GetWindowFlags)                 \
                            X(SDL_GetWindowPosition) X(SDL_GetWindowWMInfo) X(SDL_GetWindowSize)                       \
                                X(SDL_GetWindowSurface) X(SDL_InitSubSystem) X(SDL_IsGameController)                   \
                                    X(SDL_JoystickInstanceID) X(SDL_LockSurface) X(SDL_MapRGB) X(SDL_NumJoysticks)     \
                                        X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_PollEvent)                \
                                            X(SDL_PumpEvents) X(SDL_QueueAudio) X(SDL_QuitSubSystem) X(SDL_SetHint)    \
                                                X(SDL_SetWindowFullscreen) X(SDL_SetWindowMinimumSize)                 \
                                                    X(SDL_SetWindowPosition) X(SDL_SetWindowSize) X(SDL_UnlockSurface) \
                                                        X(SDL_UpdateWindowSurface) X(SDL_UpdateWindowSurfaceRects)     \
                                                            X(SDL_WaitEventTimeout)

// From SDL_syswm.h, which brings the X11 headers: only the window includes that.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDLCALL SDL_GetWindowWMInfo(SDL_Window* window, struct SDL_SysWMinfo* info);

// The functions of SDL2 the program calls, by their own names.
struct SdlLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name declared, not an expression
#define GANTROVA_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    GANTROVA_SDL_FUNCTIONS(GANTROVA_SDL_MEMBER)
#undef GANTROVA_SDL_MEMBER
};

// The run's handle on SDL2: opened on the first ask, from any thread. The library stays
// loaded once opened (SDL's threads and handlers live in it); the next run's open finds it
// there.
class SdlLoader {
public:
    const SdlLibrary* library();
    const char* loadError() const { return loadError_.c_str(); }

private:
    void open();

    SdlLibrary functions_;
    const SdlLibrary* opened_ = nullptr;  // &functions_ once every function was found
    std::string loadError_;
    std::once_flag loading_;
};

// Opens SDL2 on the first call; null when it cannot be (sdlLoadError() says why):
// then there is no window, sound device or controller.
const SdlLibrary* sdlLibrary();
const char* sdlLoadError();

// SDL2 once sdlLibrary() has opened it; only for code that runs after that.
inline const SdlLibrary& sdl() { return *sdlLibrary(); }

// Standard error goes to /dev/null until restoreStandardError(the value returned):
// for what the system's libraries print while SDL looks for a display or a sound card.
int silenceStandardError();
void restoreStandardError(int saved);
