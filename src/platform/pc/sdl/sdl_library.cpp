// SDL2 opened with dlopen on first use.
#include "platform/pc/sdl/sdl_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <mutex>
#include <string>

static constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

static SdlLibrary library;
static const SdlLibrary* opened = nullptr;
static std::string loadError;
static std::once_flag loading;

static void openLibrary() {
    void* handle = dlopen(kSdlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loadError = why ? why : kSdlLibraryName;
        return;
    }
    bool complete = true;
#define GANTROVA_SDL_RESOLVE(name)                                                                      \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                           \
    if (!library.name) {                                                                                \
        loadError = std::string(kSdlLibraryName) + " has no " #name " (SDL 2.0.18 or later is needed)"; \
        complete = false;                                                                               \
    }
    GANTROVA_SDL_FUNCTIONS(GANTROVA_SDL_RESOLVE)
#undef GANTROVA_SDL_RESOLVE
    // Kept open for the rest of the run: SDL's threads and handlers live in it.
    if (complete) opened = &library;
}

const SdlLibrary* sdlLibrary() {
    std::call_once(loading, openLibrary);
    return opened;
}

const char* sdlLoadError() { return loadError.c_str(); }

int silenceStandardError() {
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    return saved;
}

void restoreStandardError(int saved) {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}
