#pragma once

#include "tray_icon.h"

#include <QAbstractNativeEventFilter>
#include <QPixmap>
#include <QPointer>
#include <QSize>

#include <xcb/xcb.h>

#include <memory>

class QMenu;

// The icon file drawn into a square of the given size at a device pixel ratio, as QIcon draws
// it: from the one image of the file that QIcon would pick, scaled smoothly. Only that image is
// read, not every size the file holds.
QPixmap trayIconPixmap(const QString &iconPath, const QSize &size, qreal devicePixelRatio);

// The icon in an XEmbed tray on X11 (trayer, stalonetray, xfce's panel, and the XEmbed bridges
// of desktops with a StatusNotifierItem tray), of our own: unlike Qt's, it never asks the session
// bus anything, so it can stand in for a StatusNotifierItem however the bus behaves. It goes into
// the tray when shown, follows a tray that starts later or is replaced, and leaves it when hidden.
class XEmbedTrayIcon final : public TrayIcon, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    XEmbedTrayIcon(const QString &iconPath, const QString &toolTip, QObject *parent = nullptr);
    ~XEmbedTrayIcon() override;

    void setVisible(bool visible) override;
    bool isVisible() const override { return m_wanted; }
    void setMenu(QMenu *menu) override;

private:
    class IconWindow;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    xcb_window_t trayOwner() const;
    bool trayDrawsWithAlpha(xcb_window_t owner) const;
    void dock();
    void undock();

    QString m_iconPath;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    bool m_wanted = false;
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    xcb_atom_t m_xembedInfo = XCB_ATOM_NONE;
    xcb_atom_t m_trayVisual = XCB_ATOM_NONE;
    xcb_window_t m_owner = XCB_NONE;
    std::unique_ptr<IconWindow> m_window;
};
