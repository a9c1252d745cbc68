# The PC flavour (GANTROVA_PLATFORM=pc): its libraries and the two libraries of its back
# ends, included by CMakeLists.txt. The back ends see the contract and each other, never
# the program around them (src/host) nor the system code.

find_package(PkgConfig REQUIRED)
# SDL 2.0.18 for SDL_GameControllerHasRumble; libopenmpt 0.5 for the "dither" and
# "render.resampler.emulate_amiga" controls.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2>=2.0.18)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt>=0.5.0)
# Disc images: Rock Ridge and Joliet names (Debian: libiso9660-dev, libcdio-dev).
pkg_check_modules(ISO9660 REQUIRED IMPORTED_TARGET libiso9660 libcdio)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)

# The core (the run and its virtual clock, the log, the kernel, the file client and the
# hand-off protocol) is all the resident loader needs, so it links no SDL, music player
# or PNG writer.
file(GLOB PC_CORE_SOURCES CONFIGURE_DEPENDS
     src/platform/pc/run/*.cpp src/platform/pc/log/*.cpp src/platform/pc/kernel/*.cpp
     src/platform/pc/file/*.cpp src/platform/pc/handoff/*.cpp)
add_library(gantrova_pc_core STATIC ${PC_CORE_SOURCES})
target_include_directories(gantrova_pc_core PRIVATE ${GANTROVA_LAYER_INCLUDE}/backends)
target_link_libraries(gantrova_pc_core PUBLIC Threads::Threads PRIVATE PkgConfig::ISO9660)
gantrova_fat_objects(gantrova_pc_core)

# The rest: drawing kit, controller, IOP with the music player, and the display with its
# two back ends, headless and the SDL window (src/platform/pc/sdl, which also serves the
# sound device and game controllers).
file(GLOB PC_SOURCES CONFIGURE_DEPENDS
     src/platform/pc/gfx/*.cpp src/platform/pc/pad/*.cpp src/platform/pc/iop/*.cpp
     src/platform/pc/display/*.cpp src/platform/pc/sdl/*.cpp src/platform/pc/media_services.cpp)
add_library(gantrova_pc STATIC ${PC_SOURCES})
target_include_directories(gantrova_pc PRIVATE ${GANTROVA_LAYER_INCLUDE}/backends)
target_link_libraries(gantrova_pc PUBLIC gantrova_pc_core PRIVATE PkgConfig::OPENMPT PNG::PNG ${CMAKE_DL_LIBS})
# SDL2's headers only: the library is opened when a window, a sound device or a
# controller is first needed (platform/pc/sdl/sdl_library.h).
target_include_directories(gantrova_pc PRIVATE $<TARGET_PROPERTY:PkgConfig::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(gantrova_pc PRIVATE $<TARGET_PROPERTY:PkgConfig::SDL2,INTERFACE_COMPILE_OPTIONS>)
# The IOP's servers and the music module's playing thread on threads of their own, as on
# the console; off, calls are served inline and the song mixed on the caller's time, as
# on a platform without threads (the same frames, log and sound either way).
option(GANTROVA_IOP_THREADS "Serve the IOP stand-in's calls on threads of its own" ON)
target_compile_definitions(gantrova_pc PRIVATE GANTROVA_IOP_THREADS=$<BOOL:${GANTROVA_IOP_THREADS}>)
gantrova_fat_objects(gantrova_pc)

add_library(gantrova_platform ALIAS gantrova_pc)
