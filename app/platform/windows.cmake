# The shell's pieces on Windows: Qt's tray icon and window frame (Qt::Tool keeps the window out
# of the taskbar, and the desktop is always there); where a user's gauges meet (folders of the
# user's own) and Qt's local server they meet at, a named pipe; nothing for what Windows does
# itself: it has no AT-SPI bus, no session bus and no Wayland compositor, and it ends a session
# through Qt.
target_sources(vantrel_shell PRIVATE
    platform/none/atspi_guard_none.cpp
    platform/none/desktop_probe_none.cpp
    platform/none/heap_sharing_none.cpp
    platform/none/layer_shell_probe_none.cpp
    platform/none/session_bus_none.cpp
    platform/none/status_notifier_none.cpp
    platform/none/termination_requests_none.cpp
    platform/none/window_hints_none.cpp
    platform/qt/local_server_qt.cpp
    platform/qt/tray_icon_qt.cpp
    platform/qt/window_frame_qt.cpp
    platform/windows/instance_places_windows.cpp)
target_link_libraries(vantrel_shell PRIVATE Qt6::Network)

# The host's light or dark preference: Qt's, or the registry's where Qt does not follow it.
if(VANTREL_QT_FOLLOWS_COLOR_SCHEME)
    target_sources(vantrel_shell PRIVATE platform/qt/host_color_scheme_stylehints.cpp)
else()
    target_sources(vantrel_shell PRIVATE
        platform/windows/host_color_scheme_windows.cpp
        platform/windows/registry_color_scheme.cpp platform/windows/registry_color_scheme.h)
    target_include_directories(vantrel_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows)
endif()

# The program: a GUI program (no console window) with its icon and version as resources.
configure_file(platform/windows/net-vantrel.rc.in net-vantrel.rc @ONLY)
target_sources(net-vantrel PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/net-vantrel.rc)
set_target_properties(net-vantrel PROPERTIES WIN32_EXECUTABLE TRUE)
