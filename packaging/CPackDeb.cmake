# The Debian package: `cpack` in the build tree (or the target `package`)
# makes quorvane_<version>_<arch>.deb. Included from the top-level
# CMakeLists.txt, after every install rule.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velmora)
set(QV_PACKAGE_MAINTAINER "Velmora Quorvane team <quorvane@velmora.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reprograms a backplane controller board over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane resets a backplane controller board into its bootloader, reads the
bootloader's version, downloads an Intel HEX image into its flash or EEPROM
and starts the board's application, over a serial line at 115200 baud.

This package holds the operator dialog quorvane, the command-line programmer
quorvane-cli for scripts and production lines, and the simulated backplane
backplane-sim, with which the whole tool can be tried without a board.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps works out the libraries' packages (libc, libstdc++, Qt 6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
