# The browser flavour (GANTROVA_PLATFORM=web), built with emscripten by scripts/web.sh: the
# libraries it names are emcc builds of Debian's sources in that script's folder. No threads
# and no processes: the IOP stand-in serves its calls inline, the kernel stops at the
# hand-off, and the page shows the frames. Most back ends are the PC's own sources, which
# build unchanged under emscripten; web/ holds the ones that differ.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "GANTROVA_PLATFORM=web is built with emscripten: run scripts/web.sh")
endif()

# The run ends by throwing to its entry (docs/ARCHITECTURE.md, "The end of the run"), and
# CLI11 reports usage errors by exceptions: emscripten's are off unless asked for.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt>=0.5.0)
pkg_check_modules(ISO9660 REQUIRED IMPORTED_TARGET libiso9660 libcdio)
find_package(PNG REQUIRED)

# The PC's back ends but what needs processes, threads or SDL: the kernel's programs (fork
# and exec, process groups), SDL's window, sound and pads, and the heap's large pages.
file(GLOB WEB_PC_SOURCES CONFIGURE_DEPENDS
     src/platform/pc/run/*.cpp src/platform/pc/log/*.cpp src/platform/pc/kernel/*.cpp
     src/platform/pc/file/*.cpp src/platform/pc/handoff/*.cpp src/platform/pc/gfx/*.cpp
     src/platform/pc/pad/*.cpp src/platform/pc/iop/*.cpp src/platform/pc/display/*.cpp)
foreach(pc_only kernel/kernel_exec kernel/process_group kernel/program_image run/large_pages)
  list(REMOVE_ITEM WEB_PC_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/pc/${pc_only}.cpp)
endforeach()
# The holders of the core and media services are the web's own (services/): the PC's media
# own the SDL back end, and its core ends its services in an order only GCC's library keeps.
file(GLOB WEB_SOURCES CONFIGURE_DEPENDS src/platform/pc/web/kernel/*.cpp src/platform/pc/web/display/*.cpp
     src/platform/pc/web/compat/*.cpp src/platform/pc/web/services/*.cpp)
add_library(gantrova_web STATIC ${WEB_PC_SOURCES} ${WEB_SOURCES})
target_include_directories(gantrova_web PRIVATE ${GANTROVA_LAYER_INCLUDE}/backends)
target_link_libraries(gantrova_web PRIVATE PkgConfig::OPENMPT PkgConfig::ISO9660 PNG::PNG)
# No threads in a page served by any host (no SharedArrayBuffer): calls served inline.
target_compile_definitions(gantrova_web PRIVATE GANTROVA_IOP_THREADS=0)
# Two calls emscripten's libraries lack, given to the PC sources that make them.
set_source_files_properties(src/platform/pc/run/run.cpp PROPERTIES COMPILE_OPTIONS
                            "-include;${CMAKE_SOURCE_DIR}/src/platform/pc/web/compat/atomic_ref.h")
set_source_files_properties(src/platform/pc/file/card_image_commit.cpp PROPERTIES COMPILE_OPTIONS
                            "-include;${CMAKE_SOURCE_DIR}/src/platform/pc/web/compat/renameat2.h")
add_library(gantrova_platform ALIAS gantrova_web)
add_library(gantrova_pc_core ALIAS gantrova_web)

# A page starts no program: the image carried as the resident loader is a stand-in
# (tools/make_web_loader.py).
set(GANTROVA_LOADER_IMAGE ${CMAKE_SOURCE_DIR}/resources/web/resident_loader.elf)
set(GANTROVA_LOADER_TARGET "")

# The programs, made once the system library is there (CMakeLists.txt calls this).
macro(gantrova_platform_programs)
  include(src/platform/pc/web/programs.cmake)
endmacro()
