/*
 * Asks the X server directly for window positions and the screen's size, watches for changes of
 * that size and of compositing, and sets window shapes. It works over Qt's own XCB connection, and
 * each function has a fallback for when there is none, as on another platform. Positions and sizes
 * read from the server pass through fromDevicePixels before they reach callers, while
 * setWindowShape takes device pixels as they are. Replies are allocated by XCB and freed here once
 * their values are copied out.
 */
#include "window_frame.h"

#include "xcb_basics.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

using XcbBasics::qtConnection;
using XcbBasics::rootWindow;

namespace {

// X coordinates are device pixels; Qt's are scaled about each screen's top-left corner, which
// both share.
QPoint fromDevicePixels(QPoint native)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // The screen's area in device pixels: Qt's top-left corner with the size scaled up. With a
        // screen at (1920, 0) and ratio 2, the native point (2920, 200) is 1000 and 200 pixels
        // from that corner, which gives (2420, 100).
        const QRect device(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (device.contains(native))
            return logical.topLeft() + (native - logical.topLeft()) / ratio;
    }
    // For a point on no screen. The far corner that screenExtent passes is one such, lying just
    // past the last pixel: a single 3840x2160 screen of ratio 2 gives (1920, 1080).
    const qreal ratio = screens.isEmpty() ? 1.0 : screens.constFirst()->devicePixelRatio();
    return native / ratio;
}

} // namespace

QRect windowFrameOnScreen(const QWidget &window)
{
    const QRect qtFrame = window.frameGeometry();
    xcb_connection_t *connection = qtConnection();
    // winId() would create the native window if there were none yet, so that is ruled out first.
    if (!connection || !window.testAttribute(Qt::WA_WState_Created))
        return qtFrame;
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return qtFrame;
    const xcb_window_t root = geometry->root;
    free(geometry);
    // The geometry reply's own position is relative to the parent, which may be a window manager's
    // frame. Translating the window's (0, 0) to the root gives its place on the screen whatever
    // lies between; the size still comes from Qt.
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
    if (!reply)
        return qtFrame;
    const QPoint origin = fromDevicePixels(QPoint(reply->dst_x, reply->dst_y));
    free(reply);
    return QRect(origin, qtFrame.size());
}

std::optional<QRect> screenExtent()
{
    xcb_connection_t *connection = qtConnection();
    const xcb_window_t root = connection ? rootWindow(connection) : xcb_window_t(XCB_NONE);
    if (root == XCB_NONE)
        return std::nullopt;
    // As large as the screen is now, whatever the connection's setup said when it was made.
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
    if (!geometry)
        return std::nullopt;
    const QPoint end = fromDevicePixels(QPoint(geometry->width, geometry->height));
    free(geometry);
    return QRect(QPoint(0, 0), QSize(end.x(), end.y()));
}

void followScreenExtent(QObject *context, std::function<void()> changed)
{
    xcb_connection_t *connection = qtConnection();
    const xcb_window_t root = connection ? rootWindow(connection) : xcb_window_t(XCB_NONE);
    if (root == XCB_NONE)
        return;
    // The root's structure events, besides whatever Qt listens to there: each new size of the
    // root window comes as its ConfigureNotify.
    XcbBasics::changeEvents(connection, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    new XcbBasics::EventFilter(
        context, [root, changed = std::move(changed),
                  size = QSize()](const xcb_generic_event_t &event, uint8_t type) mutable {
            // The size starts out invalid, so the first ConfigureNotify of the root calls changed
            // even if the extent is the same as before. After that, repeated events of one size
            // are dropped.
            if (type != XCB_CONFIGURE_NOTIFY)
                return;
            const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
            // Where the root's substructure events are selected as well, as StackingKeeper does,
            // its children's ConfigureNotify events also arrive with the root as event window.
            // Testing the window keeps them out.
            if (configure.window != root || configure.event != root)
                return;
            const QSize now(configure.width, configure.height);
            if (now != size) {
                size = now;
                changed();
            }
        });
}

void followCompositing(QObject *context, std::function<void(bool composited)> changed)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection) {
        // Without X11 compositing is taken as given. The callback runs here, before the function
        // returns, and is not called again.
        changed(true);
        return;
    }
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    new XcbBasics::SelectionOwnerWatch(
        context, connection, "_NET_WM_CM_S" + QByteArray::number(XcbBasics::displayScreenNumber()),
        std::move(changed));
}

void setWindowShape(const QWidget &window, const QRegion &devicePixels)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(size_t(devicePixels.rectCount()));
    for (const QRect &r : devicePixels)
        rectangles.push_back(
            {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    // SET replaces the former shape, so an empty region leaves no visible part of the window. The
    // rectangles are relative to the window's own corner and travel in 16-bit fields, which bounds
    // the region's coordinates.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window.winId()), 0, 0,
                         uint32_t(rectangles.size()), rectangles.data());
    // XCB only queues the request; without a flush the new shape could wait until something else
    // is sent.
    xcb_flush(connection);
}
