# The licence, and a Debian package of what `cmake --install` installs (scripts/package, or cpack
# -G DEB in a build folder): the tool in bin/, its message box helper in libexec/varnok/, the
# desktop entry, icons, AppStream data and manual page under share/.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnok RENAME copyright)

if(WIN32)
    return()
endif()

set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VENDOR "The Varnok developers")
set(CPACK_PACKAGE_CONTACT "The Varnok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start, stop, pause and continue the services of this machine")
set(CPACK_PACKAGE_DESCRIPTION [[
A small desktop tool with which an operator controls the services of the
local machine: one window with the list of services, a report on the
highlighted one, and Start, Stop, Pause and Continue, each within a timeout
the user picks, with a live countdown and a verdict. On Linux it speaks to
systemd over D-Bus; as an ordinary user, changing a service asks polkit.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)  # the default build carries debug information

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the packages of the shared libraries the two executables load (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --host runs ssh, which only that option needs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS openssh-client)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
