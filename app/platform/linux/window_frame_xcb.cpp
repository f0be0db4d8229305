#include "window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// X coordinates are device pixels; Qt's are scaled about each screen's top-left corner, which
// both share.
QPoint fromDevicePixels(QPoint native)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect device(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (device.contains(native))
            return logical.topLeft() + (native - logical.topLeft()) / ratio;
    }
    const qreal ratio = screens.isEmpty() ? 1.0 : screens.constFirst()->devicePixelRatio();
    return native / ratio;
}

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

QRect windowFrameOnScreen(const QWidget &window)
{
    const QRect qtFrame = window.frameGeometry();
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.testAttribute(Qt::WA_WState_Created))
        return qtFrame;
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return qtFrame;
    const xcb_window_t root = geometry->root;
    free(geometry);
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
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return std::nullopt;
    // The screen of DISPLAY, which Qt's connection is to; its root window is as large as the
    // screen is now, whatever the connection's setup said when it was made.
    char *host = nullptr;
    int display = 0;
    int number = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &number))
        number = 0;
    free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return std::nullopt;
    xcb_get_geometry_reply_t *root =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, it.data->root), nullptr);
    if (!root)
        return std::nullopt;
    const QPoint end = fromDevicePixels(QPoint(root->width, root->height));
    free(root);
    return QRect(QPoint(0, 0), QSize(end.x(), end.y()));
}
