# Installs Gantrova like a game: the program, its manual page, a desktop entry with
# its icon, and the demo disc; `cpack -G DEB` makes a Debian package of the same.
include(GNUInstallDirs)

install(TARGETS gantrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/gantrova.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/gantrova.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/gantrova.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/256x256/apps)
# The assembled demo disc, with its programs' execute bits.
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo-disc/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/gantrova/demo-disc
        USE_SOURCE_PERMISSIONS)

set(CPACK_PACKAGE_NAME gantrova)
set(CPACK_PACKAGE_VENDOR "Gantrova developers")
set(CPACK_PACKAGE_CONTACT "Gantrova developers <gantrova@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller-driven boot menu for the programs of a disc")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Library dependencies from the installed programs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL2 is opened at run time (for a window, sound and controllers), so no linked
# library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.18)")
include(CPack)
