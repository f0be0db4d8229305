#include "xcb_basics.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xfixes.h>

#include <cstdlib>

namespace XcbBasics {

xcb_connection_t *qtConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // The 0 lets the server create an atom that does not exist yet.
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

int displayScreenNumber()
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // ":0.1" gives screen 1; an unparsable DISPLAY gives 0.
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    free(host);
    return screen;
}

xcb_screen_t *displayScreen(xcb_connection_t *connection)
{
    const int number = displayScreenNumber();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        // Points into the connection's setup data, so callers must not free it.
        if (i == number)
            return it.data;
    }
    return nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = displayScreen(connection);
    return screen ? screen->root : xcb_window_t(XCB_NONE);
}

void changeEvents(xcb_connection_t *connection, xcb_window_t window, uint32_t add, uint32_t remove)
{
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return;
    const uint32_t mask = (attributes->your_event_mask | add) & ~remove;
    const bool same = mask == attributes->your_event_mask;
    free(attributes);
    if (!same)
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

EventFilter::EventFilter(QObject *parent, Handler handle)
    : QObject(parent)
    , m_handle(std::move(handle))
{
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
}

EventFilter::~EventFilter()
{
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(this);
}

bool EventFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    m_handle(*event, event->response_type & 0x7f);
    return false;
}

SelectionOwnerWatch::SelectionOwnerWatch(QObject *parent, xcb_connection_t *connection,
                                         const QByteArray &selection,
                                         std::function<void(bool owned)> changed)
    : QObject(parent)
    , m_selection(internAtom(connection, selection))
    , m_changed(std::move(changed))
{
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const xcb_window_t root = rootWindow(connection);
    if (xfixes && xfixes->present && root != XCB_NONE && m_selection != XCB_ATOM_NONE) {
        // A client says which version it speaks before anything else; Qt has, on this
        // connection, but that is Qt's business.
        free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0),
            nullptr));
        xcb_xfixes_select_selection_input(
            connection, root, m_selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        const uint8_t notify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        new EventFilter(this, [this, notify](const xcb_generic_event_t &event, uint8_t type) {
            if (type != notify)
                return;
            const auto &selectionNotify =
                reinterpret_cast<const xcb_xfixes_selection_notify_event_t &>(event);
            if (selectionNotify.selection != m_selection)
                return;
            const bool owned = selectionNotify.owner != XCB_NONE;
            if (owned != m_owned) {
                m_owned = owned;
                m_changed(owned);
            }
        });
    }
    // Asked after the events are selected: a change in between is then reported too.
    if (m_selection != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, m_selection), nullptr);
        m_owned = reply && reply->owner != XCB_NONE;
        free(reply);
    }
    m_changed(m_owned);
}

} // namespace XcbBasics
