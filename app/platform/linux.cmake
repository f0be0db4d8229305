# The shell's pieces on Linux:
# - the tray: a StatusNotifierItem of our own over D-Bus, and an XEmbed icon of our own where no
#   StatusNotifierItem host shows it;
# - keeping the window out of the taskbar (a hint on X11) and above the others where no window
#   manager does, where the window is as the window system has it, and its shape where no
#   compositor blends its translucent pixels: through xcb;
# - the session bus, checked before anything waits on it, and whether an X server or a Wayland
#   compositor answers, asked before Qt connects;
# - where a user's gauges meet (folders of the user's own) and ending cleanly on the signals
#   that ask for it, as on every Unix system; the socket they meet at, of our own rather than
#   Qt Network's, which would load libraries the gauge has no use for;
# - one heap for all threads, where glibc would keep an arena for each.
find_library(XCB_LIBRARY xcb REQUIRED)
find_library(XCB_SHAPE_LIBRARY xcb-shape REQUIRED)
find_library(XCB_XFIXES_LIBRARY xcb-xfixes REQUIRED)
target_sources(vantrel_shell PRIVATE
    platform/linux/dbus_menu_adaptor.cpp platform/linux/dbus_menu_adaptor.h
    platform/linux/dbus_status_notifier.cpp platform/linux/dbus_status_notifier.h
    platform/linux/desktop_probe_linux.cpp
    platform/linux/heap_sharing_linux.cpp
    platform/linux/item_registration.cpp platform/linux/item_registration.h
    platform/linux/local_server_linux.cpp
    platform/linux/session_bus_linux.cpp platform/linux/session_bus_linux.h
    platform/linux/status_notifier_item_adaptor.cpp
    platform/linux/status_notifier_item_adaptor.h
    platform/linux/status_notifier_types.cpp platform/linux/status_notifier_types.h
    platform/linux/tray_icon_linux.cpp
    platform/linux/window_frame_xcb.cpp
    platform/linux/window_hints_xcb.cpp
    platform/linux/xcb_basics.cpp platform/linux/xcb_basics.h
    platform/linux/xembed_tray_icon.cpp platform/linux/xembed_tray_icon.h
    platform/unix/instance_places_unix.cpp
    platform/unix/termination_requests_unix.cpp)
target_include_directories(vantrel_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux)
target_link_libraries(vantrel_shell PRIVATE Qt6::DBus ${XCB_LIBRARY} ${XCB_SHAPE_LIBRARY}
    ${XCB_XFIXES_LIBRARY})

# The host's light or dark preference: Qt's, or the settings portal's where Qt does not follow it.
if(VANTREL_QT_FOLLOWS_COLOR_SCHEME)
    target_sources(vantrel_shell PRIVATE platform/qt/host_color_scheme_stylehints.cpp)
else()
    target_sources(vantrel_shell PRIVATE
        platform/linux/host_color_scheme_linux.cpp
        platform/linux/portal_color_scheme.cpp platform/linux/portal_color_scheme.h)
endif()

# Qt's AT-SPI handler, guarded where a GetAll crashes it.
if(VANTREL_QT_ATSPI_NEEDS_GUARD)
    target_sources(vantrel_shell PRIVATE platform/linux/atspi_guard_linux.cpp)
else()
    target_sources(vantrel_shell PRIVATE platform/none/atspi_guard_none.cpp)
endif()

# A layer-shell surface where the Wayland compositor offers one: a plugin of Qt's Wayland
# platform, and the probe that asks the compositor before Qt connects.
add_subdirectory(platform/wayland)
