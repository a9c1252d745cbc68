# Carries every built-in resource inside the executable as C++ data, one generated source
# a resource (cmake/embed_resource.cmake), each followed by a NUL so text resources can be
# used as C strings; the resident loader is embedded the same way once it is built.
set(GANTROVA_RESOURCE_FILES
  picSplash            pictures/splash.jpg
  picMainBackground    pictures/main_background.jpg
  picLegendLeftEs      pictures/legend_left_es.jpg
  picLegendLeftEn      pictures/legend_left_en.jpg
  picLegendRightEs     pictures/legend_right_es.jpg
  picLegendRightEn     pictures/legend_right_en.jpg
  picAboutBackground   pictures/about_background.jpg
  picLoadingBackground pictures/loading_background.jpg
  picLoadingCaptionEs  pictures/loading_caption_es.jpg
  picLoadingCaptionEn  pictures/loading_caption_en.jpg
  picAboutHeaderEs     pictures/about_header_es.jpg
  picAboutHeaderEn     pictures/about_header_en.jpg
  picDefaultThumb      pictures/default_thumb.jpg
  pcxNextPage          pcx/next_page.pcx
  pcxPrevPage          pcx/prev_page.pcx
  font8x8              fonts/font8x8.bin
  font16x16            fonts/font16x16.bin
  modSong              music/song.mod
  amigamodIrx          music/amigamod.irx
  cardIcon             card/gantrova.icn
  aboutTextEn          text/about_en.txt
  aboutTextEs          text/about_es.txt
)

set(GANTROVA_EMBEDDED_SOURCES "")
set(depends "")
# Generated at build time: the one source of the resource NAME from INPUT (made by the
# target named after it, if any).
function(gantrova_embed name input)
  set(output ${CMAKE_BINARY_DIR}/generated/resources/${name}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DINPUT=${input} -DOUTPUT=${output}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_resource.cmake
    DEPENDS ${input} ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/embed_resource.cmake
    COMMENT "Embedding ${name}" VERBATIM)
  set(GANTROVA_EMBEDDED_SOURCES ${GANTROVA_EMBEDDED_SOURCES} ${output} PARENT_SCOPE)
endfunction()
list(LENGTH GANTROVA_RESOURCE_FILES count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET GANTROVA_RESOURCE_FILES ${i} name)
  list(GET GANTROVA_RESOURCE_FILES ${j} file)
  set(path "${CMAKE_SOURCE_DIR}/resources/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "resource ${file} is missing: run tools/make_all.sh")
  endif()
  gantrova_embed(${name} ${path})
  list(APPEND depends "${path}")
endforeach()
gantrova_embed(loaderElf ${GANTROVA_LOADER_IMAGE} ${GANTROVA_LOADER_TARGET})

add_library(gantrova_resources STATIC ${GANTROVA_EMBEDDED_SOURCES})
# Seen as "resources/resources.h" through a folder holding only that link (the top of the
# tree would let a layer reach every source folder).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/layer-include/resources)
if(NOT IS_SYMLINK ${CMAKE_BINARY_DIR}/layer-include/resources/resources)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/layer-include/resources/resources SYMBOLIC)
endif()
target_include_directories(gantrova_resources PUBLIC ${CMAKE_BINARY_DIR}/layer-include/resources)

