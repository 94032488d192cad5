# Installation like any Debian program, and the .deb.
#
#   bin/kestrel, bin/kestrel-cli           the programs (RPATH to ../lib)
#   lib/libbrindle.so*                     the library
#   share/lorwen/help/                     help.html, help.txt and pictures
#   share/applications/kestrel.desktop     the menu entry
#   share/icons/hicolor/scalable/apps/     the icon
#   lib/systemd/user/kestrel-cli@.service  the unattended timer as a service
#
# `cpack -G DEB` builds the package; the test "install_from_deb" unpacks it
# into a scratch root and runs kestrel-cli --version from there.
foreach(program kestrel kestrel-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(TARGETS brindle LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# The systemd user unit that keeps an environment sending (README).
install(FILES ${CMAKE_SOURCE_DIR}/app/dist/kestrel-cli@.service
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lorwen/help
        FILES_MATCHING PATTERN "*.html" PATTERN "*.txt" PATTERN "*.png" PATTERN "*.css")
install(FILES ${CMAKE_SOURCE_DIR}/app/ui/resources/kestrel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/app/ui/resources/kestrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME lorwen)
set(CPACK_PACKAGE_VENDOR "Lorwen")
set(CPACK_PACKAGE_CONTACT "Lorwen <lorwen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bulk direct mail for small Japanese businesses (Kestrel and Brindle)")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lorwen)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
# The libraries the programs link are found by dpkg-shlibdeps; the Japanese
# font and Qt's Japanese button texts are runtime needs it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-noto-cjk, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager")
include(CPack)

if(LORWEN_TESTS AND TARGET kestrel-cli)
  add_test(NAME install_from_deb
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DSCRATCH=${CMAKE_BINARY_DIR}/install-test -P ${CMAKE_SOURCE_DIR}/cmake/InstallTest.cmake)
  set_tests_properties(install_from_deb PROPERTIES LABELS install TIMEOUT 600)
endif()
