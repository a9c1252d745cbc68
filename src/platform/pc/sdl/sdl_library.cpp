// SDL2 opened with dlopen on first use.
#include "platform/pc/sdl/sdl_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <mutex>
#include <string>

#include "platform/pc/media_services.h"
#include "platform/pc/sdl/sdl_service.h"

// The versioned soname is what the runtime package installs, so the lookup works without the
// development package.
static constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

void SdlLoader::open() {
    // RTLD_NOW binds every symbol at load, so a broken dependency fails here and not at a later
    // call. On failure opened_ stays null, and library() returns null with loadError_ saying why,
    // falling back to the library name when dlerror gives nothing.
    void* handle = dlopen(kSdlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loadError_ = why ? why : kSdlLibraryName;
        return;
    }
    // One missing function leaves opened_ null; loadError_ then names the last missing function,
    // since each miss overwrites it.
    bool complete = true;
#define GANTROVA_SDL_RESOLVE(name)                                                                       \
    functions_.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
    if (!functions_.name) {                                                                              \
        loadError_ = std::string(kSdlLibraryName) + " has no " #name " (SDL 2.0.18 or later is needed)"; \
        complete = false;                                                                                \
    }
    GANTROVA_SDL_FUNCTIONS(GANTROVA_SDL_RESOLVE)
#undef GANTROVA_SDL_RESOLVE
    // Never closed, not even when the run ends: SDL's threads and handlers live in it, and
    // a later run's dlopen finds it loaded.
    if (complete) opened_ = &functions_;
}

const SdlLibrary* SdlLoader::library() {
    // A failed open is not retried: every later call returns null too.
    std::call_once(loading_, [this] { open(); });
    return opened_;
}

const SdlLibrary* sdlLibrary() { return mediaServices().sdl().loader().library(); }

const char* sdlLoadError() { return mediaServices().sdl().loader().loadError(); }

// Flushing first sends text already buffered to the real stream and not to /dev/null. The return
// is -1 when dup fails, and stderr is then left as it was.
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
    // Flushing before dup2 sends what was buffered while silenced to /dev/null, not to the
    // restored stream.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}
