#include "window_hints.h"

#include "xcb_basics.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

using XcbBasics::internAtom;
using XcbBasics::qtConnection;

namespace {

// Without a window manager the X server stacks each window mapped or raised above the others,
// and nothing keeps the gauge's state above. While none runs, the root window's children are
// watched and the gauge put back above any that comes over it. Pop-ups (override-redirect
// windows: menus, tooltips, its own menu among them) stay above it, as they would with one.
class StackingKeeper final : public QObject
{
public:
    StackingKeeper(QWidget &window, xcb_connection_t *connection)
        : QObject(&window)
        , m_window(window)
        , m_connection(connection)
        , m_root(XcbBasics::rootWindow(connection))
        , m_supportingCheck(internAtom(connection, "_NET_SUPPORTING_WM_CHECK"))
    {
        // The root's properties tell of an EWMH window manager; its children's structure
        // events, of windows mapped and restacked.
        XcbBasics::changeEvents(m_connection, m_root, XCB_EVENT_MASK_PROPERTY_CHANGE);
        new XcbBasics::EventFilter(
            this, [this](const xcb_generic_event_t &event, uint8_t type) { handle(event, type); });
        // An ICCCM window manager owns WM_S<screen> while it runs.
        m_selection = new XcbBasics::SelectionOwnerWatch(
            this, m_connection, "WM_S" + QByteArray::number(XcbBasics::displayScreenNumber()),
            [this](bool) { update(); });
        update();
    }

private:
    // Whether an EWMH window manager says it runs: the root's _NET_SUPPORTING_WM_CHECK names a
    // window that names itself (a window manager that died leaves the root's property behind).
    // That window is then watched, to learn when it goes.
    bool checkSaysRunning()
    {
        const auto named = [this](xcb_window_t window) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, m_supportingCheck, XCB_ATOM_WINDOW, 0, 1),
                nullptr);
            xcb_window_t result = XCB_NONE;
            if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
                result = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            free(reply);
            return result;
        };
        const xcb_window_t check = m_supportingCheck == XCB_ATOM_NONE ? XCB_NONE : named(m_root);
        const bool running = check != XCB_NONE && named(check) == check;
        if (running && check != m_checkWindow) {
            m_checkWindow = check;
            XcbBasics::changeEvents(m_connection, check, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
        return running;
    }

    void update()
    {
        if (!m_selection)
            return; // still being made: asked again at its end
        const bool running = m_selection->isOwned() || checkSaysRunning();
        if (m_watching == !running)
            return;
        m_watching = !running;
        // Structure events of all the root's children wake the gauge for every move of every
        // window: asked for only while needed.
        if (m_watching)
            XcbBasics::changeEvents(m_connection, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        else
            XcbBasics::changeEvents(m_connection, m_root, 0, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        xcb_flush(m_connection);
        if (m_watching)
            raise();
    }

    void handle(const xcb_generic_event_t &event, uint8_t type)
    {
        switch (type) {
        case XCB_PROPERTY_NOTIFY: {
            const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            if (property.window == m_root && property.atom == m_supportingCheck)
                update();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto &destroy = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
            if (destroy.window == m_checkWindow && m_checkWindow != XCB_NONE) {
                m_checkWindow = XCB_NONE;
                update();
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto &map = reinterpret_cast<const xcb_map_notify_event_t &>(event);
            if (m_watching && map.event == m_root && !map.override_redirect)
                coveredBy(map.window);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
            if (m_watching && configure.event == m_root && configure.window != m_root &&
                !configure.override_redirect)
                coveredBy(configure.window);
            break;
        }
        default:
            break;
        }
    }

    void coveredBy(xcb_window_t other)
    {
        if (m_window.testAttribute(Qt::WA_WState_Created) &&
            other != xcb_window_t(m_window.winId()))
            raise();
    }

    // Puts the gauge right above the topmost mapped window of the root's above it, if any.
    void raise()
    {
        if (!m_window.testAttribute(Qt::WA_WState_Created) || !m_window.isVisible())
            return;
        const auto self = xcb_window_t(m_window.winId());
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return;
        // Bottom to top.
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        const int at = int(std::find(children, children + count, self) - children);
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = at + 1; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(m_connection, children[i]));
        xcb_window_t below = XCB_NONE;
        for (size_t i = 0; i < cookies.size(); ++i) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(m_connection, cookies[i], nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                !attributes->override_redirect)
                below = children[at + 1 + int(i)];
            free(attributes);
        }
        free(tree);
        if (below == XCB_NONE)
            return;
        const uint32_t values[] = {below, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_connection, self,
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(m_connection);
    }

    QWidget &m_window;
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_supportingCheck;
    xcb_window_t m_checkWindow = XCB_NONE;
    XcbBasics::SelectionOwnerWatch *m_selection = nullptr;
    bool m_watching = false;
};

} // namespace

void keepOutOfTaskbar(QWindow *window)
{
    // Qt::Tool keeps the window out of the taskbar on Windows only. On X11 the EWMH states go
    // on the unmapped window; Qt merges them with the states it sets itself when it maps it.
    xcb_connection_t *connection = qtConnection();
    if (!window || !connection)
        return;
    const xcb_atom_t netWmState = internAtom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> wanted{internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};

    std::vector<xcb_atom_t> states;
    const auto cookie = xcb_get_property(connection, 0, xcb_window_t(window->winId()), netWmState,
                                         XCB_ATOM_ATOM, 0, 1024);
    if (auto *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            states.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    for (xcb_atom_t state : wanted) {
        if (state != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        netWmState, XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
    xcb_flush(connection);
}

void keepAboveWithoutWindowManager(QWidget &window)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || XcbBasics::rootWindow(connection) == XCB_NONE)
        return;
    new StackingKeeper(window, connection);
}
