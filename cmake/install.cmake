# Installs Gantrova like a game: the program, its manual page, a desktop entry with
# its icon, and the demo disc; `cpack -G DEB` makes a Debian package of the same.
include(GNUInstallDirs)

set(GANTROVA_MAINTAINER "Gantrova developers <maintainers@gantrova.org>")

# The compressed manual page and the changelog, in the form Debian reads it (gzip -9n: the
# same bytes from the same sources). The package is Debian-native (built here, by us, not
# repackaged), so its changelog is changelog.gz.
set(GANTROVA_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
# The manual page's header names the version of project(VERSION).
configure_file(${CMAKE_SOURCE_DIR}/docs/gantrova.6.in ${CMAKE_BINARY_DIR}/generated/gantrova.6 @ONLY)
add_custom_command(OUTPUT ${GANTROVA_PACKAGE_DOCS}/gantrova.6.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/gantrova.6 ${GANTROVA_PACKAGE_DOCS}/gantrova.6
  COMMAND gzip -9nf ${GANTROVA_PACKAGE_DOCS}/gantrova.6
  DEPENDS ${CMAKE_BINARY_DIR}/generated/gantrova.6
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_command(OUTPUT ${GANTROVA_PACKAGE_DOCS}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${GANTROVA_PACKAGE_DOCS}/changelog.gz -DVERSION=${PROJECT_VERSION}
          "-DMAINTAINER=${GANTROVA_MAINTAINER}" -P ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(package-docs ALL
  DEPENDS ${GANTROVA_PACKAGE_DOCS}/gantrova.6.gz ${GANTROVA_PACKAGE_DOCS}/changelog.gz)

install(TARGETS gantrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${GANTROVA_PACKAGE_DOCS}/gantrova.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/gantrova.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/gantrova.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${GANTROVA_PACKAGE_DOCS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The assembled demo disc, with its programs' execute bits. It carries a program built for
# this machine, so it goes under lib/, not share/.
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo-disc/
        DESTINATION lib/gantrova/demo-disc
        USE_SOURCE_PERMISSIONS)
# Stripped like the installed targets when the installation strips (cpack, --strip).
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/gantrova/demo-disc/APPS/DEMO.ELF\")
endif()")

set(CPACK_PACKAGE_NAME gantrova)
set(CPACK_PACKAGE_VENDOR "Gantrova developers")
set(CPACK_PACKAGE_CONTACT "${GANTROVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller-driven boot menu for the programs of a disc")
set(CPACK_PACKAGE_DESCRIPTION
    "Gantrova shows the programs of a disc as a paged grid of thumbnails,
names and scrolling descriptions, read from the disc's menu file, plays a
MOD song, and starts the program picked with a game pad or the keyboard
by one of three boot methods. It can install itself and a disc's files
onto a memory card, and can come back to the menu when the program ends.
.
Discs are folders or ISO images, memory cards folders or emulator card
images. Native programs, scripts and, through an emulator, console
programs can be started. Headless runs with scripted input write
screenshots, frames and sound files, and the check command finds the
faults of a disc's menu before it is burnt.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps the programs of that section in /usr/games, which is not in
# root's PATH; gantrova stays in /usr/bin.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The library dependencies are worked out at packaging time (cmake/package_depends.cmake):
# dpkg-shlibdeps on the programs, with SDL2 named once.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(GANTROVA_DEPENDS_PROGRAMS $<TARGET_FILE:gantrova> ${CMAKE_BINARY_DIR}/demo-disc/APPS/DEMO.ELF)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_depends.cmake.in ${CMAKE_BINARY_DIR}/package_depends.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package_depends.cmake INPUT ${CMAKE_BINARY_DIR}/package_depends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_depends.cmake)
include(CPack)
