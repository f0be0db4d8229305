// Prints the rectangles of a window's bounding shape, one "X Y W H" a line, as the X server
// keeps it: xwininfo tells only the shape's extents, which a rectangle and a rounded box share.
// Usage: e2e_shape_rects WINDOW_ID
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_shape_rects WINDOW_ID\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_shape_get_rectangles_reply_t *reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!reply)
        return 1;
    const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        std::printf("%d %d %d %d\n", rectangles[i].x, rectangles[i].y, rectangles[i].width,
                    rectangles[i].height);
    std::free(reply);
    xcb_disconnect(c);
    return 0;
}
