# The shell's pieces on another system: Qt's tray icon, window frame and local server, and
# stand-ins for what only Linux has here (the AT-SPI guard, the session bus, the desktop probe, a
# StatusNotifierItem of our own, the taskbar hint).
target_sources(vantrel_shell PRIVATE
    platform/none/atspi_guard_none.cpp
    platform/none/desktop_probe_none.cpp
    platform/none/heap_sharing_none.cpp
    platform/none/layer_shell_probe_none.cpp
    platform/none/session_bus_none.cpp
    platform/none/status_notifier_none.cpp
    platform/none/window_hints_none.cpp
    platform/qt/local_server_qt.cpp
    platform/qt/tray_icon_qt.cpp
    platform/qt/window_frame_qt.cpp)
target_link_libraries(vantrel_shell PRIVATE Qt6::Network)

# Where a user's gauges meet and ending cleanly when the system asks: folders of the user's own
# and signals on a Unix system; elsewhere the temporary folder, and the end Qt gives.
if(UNIX)
    target_sources(vantrel_shell PRIVATE
        platform/unix/instance_places_unix.cpp
        platform/unix/termination_requests_unix.cpp)
else()
    target_sources(vantrel_shell PRIVATE
        platform/qt/instance_places_temp.cpp
        platform/none/termination_requests_none.cpp)
endif()

# The host's light or dark preference: Qt's, or a fixed light one where Qt does not follow it.
if(VANTREL_QT_FOLLOWS_COLOR_SCHEME)
    target_sources(vantrel_shell PRIVATE platform/qt/host_color_scheme_stylehints.cpp)
else()
    target_sources(vantrel_shell PRIVATE platform/none/host_color_scheme_fixed.cpp)
endif()
