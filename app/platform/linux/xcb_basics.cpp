/*
 * Looks up atoms and finds the screen DISPLAY names by counting through the server's list.
 */
#include "xcb_basics.h"

#include <cstdlib>

namespace XcbBasics {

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

} // namespace XcbBasics
