#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

#include <xcb/xcb.h>

#include <functional>

// What every X11 piece of the shell asks of Qt's connection.
namespace XcbBasics {

// Qt's connection to the X server; null where Qt does not run on X11.
xcb_connection_t *qtConnection();
// The atom of name, XCB_ATOM_NONE where the server gives none.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name);
// The number of the screen DISPLAY names, which Qt's connection is to.
int displayScreenNumber();
// That screen; null where the server has no such screen.
xcb_screen_t *displayScreen(xcb_connection_t *connection);
// Its root window; XCB_NONE where there is none.
xcb_window_t rootWindow(xcb_connection_t *connection);
// Adds and removes events that a window reports to this client, keeping the others that Qt and
// the other pieces listen to there.
void changeEvents(xcb_connection_t *connection, xcb_window_t window, uint32_t add,
                  uint32_t remove = 0);

// Hands every X event that comes through Qt's connection to handle, for as long as it lives;
// Qt handles them as ever.
class EventFilter final : public QObject, public QAbstractNativeEventFilter
{
public:
    using Handler = std::function<void(const xcb_generic_event_t &event, uint8_t type)>;
    EventFilter(QObject *parent, Handler handle);
    ~EventFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    Handler m_handle;
};

// Follows whether a selection has an owner, as the XFixes extension reports it: changed with
// the answer at once and at each change, for as long as it lives. Without XFixes the answer at
// the start stands.
class SelectionOwnerWatch final : public QObject
{
public:
    SelectionOwnerWatch(QObject *parent, xcb_connection_t *connection, const QByteArray &selection,
                        std::function<void(bool owned)> changed);

    bool isOwned() const { return m_owned; }

private:
    xcb_atom_t m_selection;
    std::function<void(bool owned)> m_changed;
    bool m_owned = false;
};

} // namespace XcbBasics
