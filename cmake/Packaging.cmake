# The Debian package, made by CPack from the install rules: `cpack -G DEB` in a build folder
# (scripts/package.sh does the whole job). On Windows a zip of one folder to unpack and run in
# place, net-vantrel-<version>-win64.zip: `cpack -G ZIP` (scripts/package-windows.sh).
set(VANTREL_PACKAGE_MAINTAINER
    "Net Vantrel maintainers <maintainers@users.noreply.c-seed-faf68e10.example>"
    CACHE STRING "Maintainer named in the Debian package")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME net-vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Net Vantrel")
set(CPACK_PACKAGE_CONTACT "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop gauge of network throughput")
# Debian's extended description, one line each; CPack puts the summary above it.
set(description_lines
    "A borderless, translucent strip floats above the other windows and shows how"
    "fast the machine downloads and uploads right now, with activity dots and a"
    "brand mark whose letters fill like level gauges with the two rates. A tray"
    "icon's menu shows or hides it, switches between light, dark and system theme,"
    "and exits.")
list(JOIN description_lines "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
if(NOT WIN32)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME net-vantrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps. Nothing else is listed: on Debian 12 the xcb
# platform plugin and the .ico reader ship in libqt6gui6 itself (qt6-qpa-plugins holds only VNC
# and TUIO), and libqt6gui6 pulls in fontconfig, whose configuration brings a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
