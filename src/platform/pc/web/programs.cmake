# The browser flavour's programs over the system library (included by platform.cmake's
# gantrova_platform_programs): the node program, which takes the PC's command line over host
# paths, and the page.

# The command line and settings file, as the PC program reads them.
add_library(gantrova_web_command_line STATIC src/host/command_line.cpp src/host/command_line_paths.cpp
            src/cli/command_line_words.cpp src/cli/settings_file.cpp src/platform/pc/web/web_pad_names.cpp)
target_include_directories(gantrova_web_command_line PUBLIC src ${CMAKE_SOURCE_DIR})
target_link_libraries(gantrova_web_command_line PUBLIC gantrova_system gantrova_platform CLI11::CLI11 PRIVATE gantrova_version)
# --demo-if-no-disc: the demo disc beside the program, as the build leaves it.
set_property(SOURCE src/host/command_line.cpp APPEND PROPERTY COMPILE_DEFINITIONS GANTROVA_DEMO_DISC_FROM_BIN="demo-disc")

# Node: `node gantrova-node.js --headless --disc DIR ...` reads and writes the host's files
# (NODERAWFS) and gives the same frames, log, card and sound as the PC program.
add_executable(gantrova-node src/platform/pc/web/web_node_main.cpp)
target_link_libraries(gantrova-node PRIVATE gantrova_web_command_line)
set_target_properties(gantrova-node PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(gantrova-node PRIVATE "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/src/platform/pc/web/node_pre.js" -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)

# The page: gantrova.js and gantrova.wasm (made with MODULARIZE: the page's script starts a
# fresh run for each menu), the demo disc built in (gantrova.data, served as /disc), and the
# page's own index.html and gantrova_page.js. ASYNCIFY lets the program's own loop wait for
# the wall clock by yielding to the browser (emscripten_sleep) as it is, with no threads.
set(GANTROVA_WEB_DEMO_DISC "" CACHE PATH "The demo disc the page carries (scripts/web.sh gives the PC build's)")
if(NOT IS_DIRECTORY "${GANTROVA_WEB_DEMO_DISC}")
  message(FATAL_ERROR "GANTROVA_WEB_DEMO_DISC=${GANTROVA_WEB_DEMO_DISC}: the page needs the demo disc (scripts/web.sh)")
endif()
add_executable(gantrova-page src/platform/pc/web/page/web_page_main.cpp src/platform/pc/web/page/web_canvas.cpp)
target_link_libraries(gantrova-page PRIVATE gantrova_web_command_line)
set_target_properties(gantrova-page PROPERTIES OUTPUT_NAME gantrova SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(gantrova-page PRIVATE -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1
                    -sEXPORT_NAME=createGantrova -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
                    -sEXPORTED_RUNTIME_METHODS=FS "SHELL:--preload-file ${GANTROVA_WEB_DEMO_DISC}@/disc")
file(GLOB_RECURSE demo_disc_files CONFIGURE_DEPENDS ${GANTROVA_WEB_DEMO_DISC}/*)
set_property(TARGET gantrova-page APPEND PROPERTY LINK_DEPENDS ${demo_disc_files})
configure_file(src/platform/pc/web/page/index.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
configure_file(src/platform/pc/web/page/gantrova_page.js ${CMAKE_BINARY_DIR}/gantrova_page.js COPYONLY)
