/*
 * Asks the X server, over Qt's own connection, where a window is and how large the screen is, and
 * converts the answers to Qt's coordinates. Off xcb, or when a request fails, windowFrameOnScreen
 * returns Qt's own frame and screenExtent returns nothing. followScreenExtent selects the root
 * window's structure events and leaves a RootSizeFilter, owned by the context object, to call back
 * on a new size.
 */
#include "window_frame.h"

#include "xcb_basics.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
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
        // With a 1920x1080 logical screen at (1920, 0) and ratio 2, the device rectangle is
        // 3840x2160 from the same corner, and the native point (2920, 500) becomes (2420, 250).
        if (device.contains(native))
            return logical.topLeft() + (native - logical.topLeft()) / ratio;
    }
    // Reached by points on no screen, such as the far corner screenExtent passes, one past the
    // last pixel: on a single 3840x2160 screen of ratio 2 at the origin it gives (1920, 1080).
    const qreal ratio = screens.isEmpty() ? 1.0 : screens.constFirst()->devicePixelRatio();
    return native / ratio;
}

// The root window of the screen of DISPLAY, which Qt's connection is to.
xcb_window_t rootWindow(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = XcbBasics::displayScreen(connection);
    return screen ? screen->root : xcb_window_t(XCB_NONE);
}

// Tells of each new size of the root window, as its ConfigureNotify events come through Qt's
// connection.
class RootSizeFilter final : public QObject, public QAbstractNativeEventFilter
{
public:
    RootSizeFilter(QObject *parent, xcb_window_t root, std::function<void()> changed)
        : QObject(parent)
        , m_root(root)
        , m_changed(std::move(changed))
    {
        QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    }
    ~RootSizeFilter() override
    {
        // The dispatcher may already be gone when the application is shutting down.
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The type is tested first, so the message is read as an xcb event only if it is one. The
        // mask drops the bit that marks events sent by another client.
        if (eventType != "xcb_generic_event_t" ||
            (event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // Whoever listens to the root's substructure also gets its children's events here, with
        // event set to the root but window set to the child.
        if (configure->window == m_root && configure->event == m_root) {
            const QSize size(configure->width, configure->height);
            // m_size starts out invalid, so the first event calls back even if the size is
            // unchanged; later repeats of one size do not.
            if (size != m_size) {
                m_size = size;
                m_changed();
            }
        }
        // Qt must still see the event for its own handling.
        return false;
    }

private:
    xcb_window_t m_root;
    std::function<void()> m_changed;
    QSize m_size;
};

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
    // Asking for winId would create the native window if there were none yet.
    if (!connection || !window.testAttribute(Qt::WA_WState_Created))
        return qtFrame;
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return qtFrame;
    const xcb_window_t root = geometry->root;
    free(geometry);
    // The geometry's own x and y are relative to the parent, which may be a window manager's
    // frame, so the window's corner (0, 0) is translated to the root instead.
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
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t root = connection ? rootWindow(connection) : xcb_window_t(XCB_NONE);
    if (root == XCB_NONE)
        return;
    // The root's structure events, besides whatever Qt listens to there.
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr);
    if (!attributes)
        return;
    // Setting the mask replaces all this connection selected on the root, so leaving out the
    // current bits would cut Qt off from its events.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    free(attributes);
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    new RootSizeFilter(context, root, std::move(changed));
}
