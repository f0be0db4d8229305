# What an install carries beside the program on Linux (the desktop entry, the AppStream entry,
# the manual page, the licence and the changelog), and the packages, made by CPack from the
# install rules. The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh does
# the whole job). On Windows a zip of one folder to unpack and run in place,
# net-vantrel-<version>-win64.zip: `cpack -G ZIP`; scripts/package-windows.sh makes it and the
# installer (packaging/windows/installer.nsi).
set(VANTREL_PACKAGE_MAINTAINER
    "Net Vantrel maintainers <maintainers@users.noreply.c-seed-faf68e10.example>"
    CACHE STRING "Maintainer named in the Debian package")
# VANTREL_APP_ID, the application's id, is the top CMakeLists.txt's.
set(VANTREL_SCREENSHOTS_URL "https://kivozant.com/netvantrel/screenshots"
    CACHE STRING "Where the AppStream entry's screenshots (docs/*.png) are published")

# The latest entry of the Debian changelog is the release: its version must be the project's,
# and its date is the release date the AppStream entry and the manual page show.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/linux/changelog.Debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} changelog_lines)
list(GET changelog_lines 0 latest)
if(NOT latest MATCHES "^net-vantrel \\(([^ )]+)-([^ )-]+)\\) ")
    message(FATAL_ERROR "${changelog} does not start with an entry \"net-vantrel (VERSION-N)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The latest entry of ${changelog} is for ${CMAKE_MATCH_1}: add one for "
        "${PROJECT_VERSION}")
endif()
set(VANTREL_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        list(FIND months ${CMAKE_MATCH_2} month)
        math(EXPR month "${month} + 1")
        set(day ${CMAKE_MATCH_1})
        foreach(part month day)
            if(${part} LESS 10)
                set(${part} 0${${part}})
            endif()
        endforeach()
        set(VANTREL_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})
        break()
    endif()
endforeach()
if(NOT VANTREL_RELEASE_DATE)
    message(FATAL_ERROR "The latest entry of ${changelog} has no closing line with its date")
endif()

# CHANGELOG.md, the changes as the project's developers and users read them, names the same
# release: its latest entry "## VERSION - YYYY-MM-DD", below an "## Unreleased" one if any.
set(changes ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changes})
file(STRINGS ${changes} changes_lines REGEX "^## ")
list(FILTER changes_lines EXCLUDE REGEX "^## Unreleased$")
set(latest "")
if(changes_lines)
    list(GET changes_lines 0 latest)
endif()
if(NOT latest MATCHES "^## ([^ ]+) - ([0-9-]+)$")
    message(FATAL_ERROR "The latest entry of ${changes} is \"${latest}\", not "
        "\"## VERSION - YYYY-MM-DD\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_2 STREQUAL VANTREL_RELEASE_DATE)
    message(FATAL_ERROR "The latest entry of ${changes} is for ${CMAKE_MATCH_1} of "
        "${CMAKE_MATCH_2}; ${changelog} and the project are at ${PROJECT_VERSION} of "
        "${VANTREL_RELEASE_DATE}")
endif()

if(NOT WIN32)
    set(docs ${CMAKE_CURRENT_BINARY_DIR}/packaging)
    configure_file(packaging/linux/${VANTREL_APP_ID}.metainfo.xml.in
        ${docs}/${VANTREL_APP_ID}.metainfo.xml @ONLY)
    configure_file(packaging/net-vantrel.1.in ${docs}/net-vantrel.1 @ONLY)
    configure_file(${changelog} ${docs}/changelog.Debian COPYONLY)
    # Compressed as Debian wants them: the most, and without a name or time inside.
    add_custom_command(OUTPUT ${docs}/net-vantrel.1.gz ${docs}/changelog.Debian.gz
        COMMAND gzip -9nkf net-vantrel.1 changelog.Debian
        DEPENDS ${docs}/net-vantrel.1 ${docs}/changelog.Debian
        WORKING_DIRECTORY ${docs}
        COMMENT "Compressing the manual page and the changelog"
        VERBATIM)
    add_custom_target(packaging_docs ALL DEPENDS ${docs}/net-vantrel.1.gz ${docs}/changelog.Debian.gz)

    install(FILES packaging/linux/${VANTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    install(FILES ${docs}/${VANTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
    install(FILES ${docs}/net-vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Debian's place, named for the package (CMAKE_INSTALL_DOCDIR is named for the project).
    install(FILES packaging/linux/copyright ${docs}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/net-vantrel)
    install(FILES packaging/linux/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME net-vantrel)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME net-vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Net Vantrel developers")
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
# A Debian revision: the package of an upstream release, so its changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANTREL_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps. Nothing else is required: on Debian 12 the xcb
# platform plugin and the .ico reader ship in libqt6gui6 itself (qt6-qpa-plugins holds only VNC
# and TUIO), and libqt6gui6 pulls in fontconfig, whose configuration brings a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform, for a Wayland session without XWayland, where the xcb one cannot start.
# With the layer-shell plugin, exactly the Qt Wayland it was built against: it is built from that
# version's private headers, and Debian's library has no symbol versions to refuse another.
if(VANTREL_LAYER_SHELL_DEB_VERSION)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6waylandclient6 (= ${VANTREL_LAYER_SHELL_DEB_VERSION}), qt6-wayland (= ${VANTREL_LAYER_SHELL_DEB_VERSION})")
else()
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
endif()
# GNOME Shell shows no tray icons without this extension; the gauge's menu is then on the panel.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnome-shell-extension-appindicator)

include(CPack)
