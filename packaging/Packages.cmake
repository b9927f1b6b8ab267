# The packages, from one CPack configuration: `cpack` in the build tree (or
# the target `package`) makes
#   quorvane-cli_<version>_<arch>.deb, quorvane_<version>_<arch>.deb
#   quorvane-cli-<version>-1.<arch>.rpm, quorvane-<version>-1.<arch>.rpm
#   quorvane-<version>-Linux.tar.gz (both parts, relative to a prefix of one's own)
# (`cpack -G DEB` for one kind). The install components of packaging/
# (`cli`, `gui`) are the two packages; the dialog's depends on the other.
# Included from the top-level CMakeLists.txt, after every install rule.
set(CPACK_GENERATOR DEB TGZ)
find_program(QV_RPMBUILD rpmbuild)
if(QV_RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
endif()
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "Velmora Quorvane team <quorvane@velmora.example>")
set(QV_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT} CACHE STRING "Maintainer of the packages")
# Each package has a summary of its own (below): CPack's one for all would go
# before each package's own in the Debian description.
set(qv_summary_cli "command-line programmer for a backplane controller board")
set(qv_summary_gui "operator dialog that reprograms a backplane controller board")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${QV_COMPONENTS})

set(qv_about "Quorvane resets a backplane controller board into its bootloader, reads the
bootloader's version, downloads an Intel HEX image into its flash or EEPROM
and starts the board's application, over a serial line at 115200 baud.")
set(CPACK_COMPONENT_CLI_DISPLAY_NAME "command-line programmer and simulated backplane")
set(CPACK_COMPONENT_CLI_DESCRIPTION "${qv_about}

This package holds the command-line programmer quorvane-cli, for scripts and
production lines (several boards at once, a station that flashes each board
plugged in, a results file), and the simulated backplane backplane-sim, with
which the whole tool can be tried without a board. It needs no display.")
set(CPACK_COMPONENT_GUI_DISPLAY_NAME "operator dialog")
set(CPACK_COMPONENT_GUI_DESCRIPTION "${qv_about}

This package holds the operator dialog quorvane, a Qt window with the
board's log, a status line and a progress bar.")
set(CPACK_COMPONENT_GUI_DEPENDS cli)

# ---- Debian ------------------------------------------------------------------
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quorvane-cli)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_CLI_DESCRIPTION "${qv_summary_cli}\n${CPACK_COMPONENT_CLI_DESCRIPTION}")
set(CPACK_DEBIAN_GUI_DESCRIPTION "${qv_summary_gui}\n${CPACK_COMPONENT_GUI_DESCRIPTION}")
# The dialog runs the simulator of the other package and shares its folder.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "quorvane-cli (= ${PROJECT_VERSION})")
# dpkg-shlibdeps works out the libraries' packages (libc, libstdc++, Qt 6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# ---- RPM -----------------------------------------------------------------------
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
set(CPACK_RPM_CLI_PACKAGE_NAME quorvane-cli)
set(CPACK_RPM_GUI_PACKAGE_NAME quorvane)
set(CPACK_RPM_CLI_PACKAGE_SUMMARY ${qv_summary_cli})
set(CPACK_RPM_GUI_PACKAGE_SUMMARY ${qv_summary_gui})
set(CPACK_RPM_CLI_PACKAGE_DESCRIPTION "${CPACK_COMPONENT_CLI_DESCRIPTION}")
set(CPACK_RPM_GUI_PACKAGE_DESCRIPTION "${CPACK_COMPONENT_GUI_DESCRIPTION}")
set(CPACK_RPM_GUI_PACKAGE_REQUIRES "quorvane-cli = ${PROJECT_VERSION}")
# The folders that the system owns are not the packages'.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/lib/udev /usr/share/applications /usr/share/bash-completion /usr/share/bash-completion/completions
    /usr/share/doc /usr/share/fish /usr/share/fish/vendor_completions.d /usr/share/fish/vendor_functions.d /usr/share/icons /usr/share/icons/hicolor
    /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps /usr/share/man /usr/share/man/man1
    /usr/share/man/man5 /usr/share/zsh /usr/share/zsh/vendor-completions)

# ---- .tar.gz -------------------------------------------------------------------
# One archive of both parts, its paths relative (bin/, lib/quorvane/, share/).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageKind.cmake)
include(CPack)
