#include "xembed_tray_icon.h"

#include "shell_log.h"
#include "xcb_basics.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

// The system tray protocol of freedesktop.org: a tray owns the selection _NET_SYSTEM_TRAY_S<n> of
// its screen, announces itself with a MANAGER message to the root window, and takes in an icon's
// window when asked to with a _NET_SYSTEM_TRAY_OPCODE message.

namespace {

using XcbBasics::internAtom;

constexpr uint32_t RequestDock = 0;
constexpr uint32_t XEmbedMapped = 1;
// What trays of panels 24 pixels high and more draw an icon at, until they say otherwise.
constexpr int DefaultSize = 22;

// The depth of a visual of the screen; 0 when the screen has no such visual.
int depthOfVisual(xcb_screen_t *screen, xcb_visualid_t visual)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == visual)
                return depths.data->depth;
        }
    }
    return 0;
}

// The index of the image QIcon draws a device size from: the smallest that covers it, else the
// largest. -1 when the file holds none.
int imageFor(QImageReader &reader, const QSize &deviceSize)
{
    const auto area = [](const QSize &s) { return qint64(s.width()) * s.height(); };
    const qint64 wanted = area(deviceSize);
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < std::max(reader.imageCount(), 1); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const qint64 a = area(reader.size());
        if (a <= 0)
            continue;
        const bool covers = a >= wanted;
        const bool bestCovers = bestArea >= wanted;
        if (best < 0 || (covers && (!bestCovers || a < bestArea)) ||
            (!covers && !bestCovers && a > bestArea)) {
            best = i;
            bestArea = a;
        }
    }
    return best;
}

} // namespace

QPixmap trayIconPixmap(const QString &iconPath, const QSize &size, qreal devicePixelRatio)
{
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    int index = -1;
    {
        QImageReader sizes(iconPath);
        index = imageFor(sizes, pixmap.size());
    }
    QImageReader reader(iconPath);
    if (index < 0 || (index > 0 && !reader.jumpToImage(index)))
        return pixmap;
    const QImage image = reader.read();
    if (image.isNull())
        return pixmap;
    // Drawn on nothing, the icon keeps its own pixels: the tray's background goes under it later.
    QPainter painter(&pixmap);
    QIcon(QPixmap::fromImage(image)).paint(&painter, QRect(QPoint(), size));
    return pixmap;
}

// The window a tray takes in. Where the tray draws with an alpha channel the icon is drawn on
// nothing; elsewhere on the tray's own background, which the window shows as its parent's
// before the icon is drawn over it.
class XEmbedTrayIcon::IconWindow final : public QWidget
{
public:
    IconWindow(xcb_connection_t *connection, const QString &iconPath, const QString &toolTip,
               bool translucent, QMenu *menu)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)
        , m_connection(connection)
        , m_iconPath(iconPath)
        , m_translucent(translucent)
        , m_menu(menu)
    {
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setToolTip(toolTip);
        // Trays size an icon after the least size it asks for.
        setGeometry(0, 0, DefaultSize, DefaultSize);
        setMinimumSize(DefaultSize, DefaultSize);
    }

    void setMenu(QMenu *menu) { m_menu = menu; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_translucent) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            const QImage background = parentBackground();
            if (!background.isNull())
                painter.drawImage(rect(), background);
        }
        // Drawn again from the file only when the size or the scale changes.
        const qreal ratio = devicePixelRatioF();
        if (m_drawn.isNull() || m_drawnSize != size() || m_drawn.devicePixelRatio() != ratio) {
            m_drawn = trayIconPixmap(m_iconPath, size(), ratio);
            m_drawnSize = size();
        }
        painter.drawPixmap(QPoint(), m_drawn);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::RightButton && m_menu)
            m_menu->popup(event->globalPosition().toPoint());
    }

private:
    // What the window shows of its parent's background: the tray's, once it is in the tray.
    QImage parentBackground() const
    {
        xcb_connection_t *connection = m_connection;
        const auto window = xcb_window_t(winId());
        const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
        const uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &parentRelative);
        xcb_clear_area(connection, 0, window, 0, 0, uint16_t(size.width()),
                       uint16_t(size.height()));
        xcb_get_image_reply_t *reply =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              uint16_t(size.width()), uint16_t(size.height()), ~0u),
                                nullptr);
        if (!reply)
            return {};
        QImage image;
        // Depth 24 in 32 bits a pixel, as every true-colour server keeps it.
        const int length = xcb_get_image_data_length(reply);
        if (reply->depth == 24 && length == size.width() * size.height() * 4) {
            image = QImage(xcb_get_image_data(reply), size.width(), size.height(), size.width() * 4,
                           QImage::Format_RGB32)
                        .copy();
            image.setDevicePixelRatio(devicePixelRatioF());
        }
        free(reply);
        return image;
    }

    xcb_connection_t *m_connection;
    QString m_iconPath;
    QPixmap m_drawn;
    QSize m_drawnSize;
    bool m_translucent;
    QMenu *m_menu;
};

XEmbedTrayIcon::XEmbedTrayIcon(const QString &iconPath, const QString &toolTip, QObject *parent)
    : TrayIcon(parent)
    , m_iconPath(iconPath)
    , m_toolTip(toolTip)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    m_connection = x11 ? x11->connection() : nullptr;
    if (!m_connection)
        return;
    m_screen = XcbBasics::displayScreen(m_connection);
    if (!m_screen)
        return;
    m_selection = internAtom(
        m_connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(XcbBasics::displayScreenNumber()));
    m_opcode = internAtom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    m_manager = internAtom(m_connection, "MANAGER");
    m_xembedInfo = internAtom(m_connection, "_XEMBED_INFO");
    m_trayVisual = internAtom(m_connection, "_NET_SYSTEM_TRAY_VISUAL");

    // A tray that starts announces itself to the root window's structure listeners.
    const xcb_window_t root = m_screen->root;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, root), nullptr);
    if (attributes) {
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        free(attributes);
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
    }
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
}

XEmbedTrayIcon::~XEmbedTrayIcon()
{
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(this);
    undock();
}

void XEmbedTrayIcon::setVisible(bool visible)
{
    if (visible == m_wanted)
        return;
    m_wanted = visible;
    if (visible)
        dock();
    else
        undock();
}

void XEmbedTrayIcon::setMenu(QMenu *menu)
{
    m_menu = menu;
    if (m_window)
        m_window->setMenu(menu);
}

xcb_window_t XEmbedTrayIcon::trayOwner() const
{
    if (!m_connection || m_selection == XCB_ATOM_NONE)
        return XCB_NONE;
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    free(reply);
    return owner;
}

bool XEmbedTrayIcon::trayDrawsWithAlpha(xcb_window_t owner) const
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, owner, m_trayVisual, XCB_ATOM_VISUALID, 0, 1), nullptr);
    bool alpha = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
        const auto visual = *static_cast<const xcb_visualid_t *>(xcb_get_property_value(reply));
        alpha = depthOfVisual(m_screen, visual) == 32;
    }
    free(reply);
    return alpha;
}

void XEmbedTrayIcon::dock()
{
    undock();
    const xcb_window_t owner = trayOwner();
    if (owner == XCB_NONE) {
        qCDebug(lcShell) << "no XEmbed tray yet: the icon goes into one when it starts";
        return;
    }
    m_owner = owner;
    // Told when the tray goes away.
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, owner, XCB_CW_EVENT_MASK, &structure);

    m_window = std::make_unique<IconWindow>(m_connection, m_iconPath, m_toolTip,
                                            trayDrawsWithAlpha(owner), m_menu);
    // The window goes in unmapped, saying the size it wants and that the tray is to map it: a
    // window mapped before the tray takes it in, or without its size said, may end up a sliver.
    // It is shown to Qt once it is in.
    const auto window = xcb_window_t(m_window->winId());
    const uint32_t info[2] = {0, XEmbedMapped}; // protocol version 0, to be mapped
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_xembedInfo, m_xembedInfo, 32,
                        2, info);
    // WM_NORMAL_HINTS: flags (program size and minimum size), then x, y, width, height, the
    // minimum width and height, and the rest unused.
    uint32_t hints[18] = {};
    hints[0] = (1 << 3) | (1 << 4);
    hints[3] = hints[5] = DefaultSize;
    hints[4] = hints[6] = DefaultSize;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);

    xcb_client_message_event_t request;
    std::memset(&request, 0, sizeof request);
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = owner;
    request.type = m_opcode;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = RequestDock;
    request.data.data32[2] = window;
    xcb_send_event(m_connection, 0, owner, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&request));
    xcb_flush(m_connection);
    qCDebug(lcShell) << "tray icon: asked the XEmbed tray" << Qt::hex << owner << "to take it in";
}

void XEmbedTrayIcon::undock()
{
    // A tray drops an icon whose window is destroyed; an unmapped one may keep its place.
    m_window.reset();
    m_owner = XCB_NONE;
}

bool XEmbedTrayIcon::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_connection)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // A tray started, or another one took over: the icon goes into it.
        if (client->type == m_manager && client->data.data32[1] == m_selection && m_wanted)
            dock();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (m_owner != XCB_NONE && destroyed->window == m_owner) {
            qCDebug(lcShell) << "the XEmbed tray went away";
            undock();
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparented = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        // Taken in: shown, and drawn again on the tray's background.
        if (m_window && reparented->window == xcb_window_t(m_window->winId()) &&
            reparented->parent != m_screen->root) {
            m_window->show();
            m_window->update();
            // Trays may give their slot its own background only after taking the icon in.
            for (int ms : {250, 1000}) {
                QTimer::singleShot(ms, m_window.get(),
                                   [window = m_window.get()] { window->update(); });
            }
        }
        break;
    }
    default:
        break;
    }
    return false;
}
