/*
 * Adds the skip-taskbar and skip-pager states to a window's _NET_WM_STATE on X11. It reads the
 * list already there, appends what is missing and writes the whole list back, so other states
 * survive and a second call adds no duplicates.
 */
#include "window_hints.h"

#include "xcb_basics.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

using XcbBasics::internAtom;

void keepOutOfTaskbar(QWindow *window)
{
    // Qt::Tool keeps the window out of the taskbar on Windows only. On X11 the EWMH states go
    // on the unmapped window; Qt merges them with the states it sets itself when it maps it.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t netWmState = internAtom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> wanted{internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};

    std::vector<xcb_atom_t> states;
    const auto cookie = xcb_get_property(connection, 0, xcb_window_t(window->winId()), netWmState,
                                         XCB_ATOM_ATOM, 0, 1024);
    if (auto *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        // A window without the property yet gives another type and format, and the list stays
        // empty.
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes: 8 bytes are two atoms.
            states.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    for (xcb_atom_t state : wanted) {
        // An atom the server did not give is left out.
        if (state != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        netWmState, XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
    // No reply is awaited for the change, so it is pushed out now instead of waiting in the
    // buffer.
    xcb_flush(connection);
}
