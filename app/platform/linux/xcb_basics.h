#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

// What every X11 piece of the shell asks of Qt's connection.
namespace XcbBasics {

// The atom of name, XCB_ATOM_NONE where the server gives none.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name);
// The number of the screen DISPLAY names, which Qt's connection is to.
int displayScreenNumber();
// That screen; null where the server has no such screen.
xcb_screen_t *displayScreen(xcb_connection_t *connection);

} // namespace XcbBasics
