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

} // namespace

QRect windowFrameOnScreen(const QWidget &window)
{
    const QRect qtFrame = window.frameGeometry();
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !window.testAttribute(Qt::WA_WState_Created))
        return qtFrame;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return qtFrame;
    xcb_connection_t *connection = x11->connection();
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
