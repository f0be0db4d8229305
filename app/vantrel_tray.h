#pragma once

#include "status_notifier.h"
#include "tray_commands.h"
#include "tray_icon.h"
#include "tray_menu_item.h"

#include <QList>
#include <QObject>
#include <QPoint>

#include <memory>

class QMenu;
class QWindow;

// The tray: its icon with the tooltip, and once the root view attaches, the menu, whose clicks
// run the tray's commands. The same menu also opens on a right click on the panel, for desktops
// without a tray.
//
// There are two icons, never shown at once, and one of them wherever either can show: the
// StatusNotifierItem while a host shows it (Plasma, GNOME's AppIndicator extension, waybar and
// other Wayland panels), and the platform's own icon otherwise, an XEmbed one on X11. Desktops
// that bridge XEmbed icons into their StatusNotifierItem tray would show both as two.
class VantrelTray : public QObject
{
    Q_OBJECT
public:
    // With the platform's StatusNotifierItem and icon.
    VantrelTray(WindowControl &window, std::function<void(ThemeMode)> setThemeMode,
                QObject *parent = nullptr);
    VantrelTray(WindowControl &window, std::function<void(ThemeMode)> setThemeMode,
                std::unique_ptr<StatusNotifier> notifier, std::unique_ptr<TrayIcon> icon,
                QObject *parent = nullptr);
    ~VantrelTray() override;

    // Registers for the tray's events and installs the menu.
    void attach();
    // Stops listening; the icons stay until the tray is destroyed.
    void detach();
    bool isAttached() const { return m_attached; }

    TrayIcon *icon() const { return m_icon.get(); }
    StatusNotifier *notifier() const { return m_notifier.get(); }
    QMenu *menu() const { return m_menu.get(); }
    const QList<TrayMenuItem> &items() const { return m_items; }

    // A click reported by identifier; unknown identifiers do nothing.
    void itemClicked(int id);
    // Opens the menu at a point of the screen, while the tray is attached; over a window, as the
    // panel's own menu, it is that window's popup (on Wayland a popup of no window is a surface
    // of its own, which the compositor may put beneath the panel).
    void popUpMenu(const QPoint &globalPos, QWindow *over = nullptr);

    // The icon file beside the executable.
    static QString iconPath();

private:
    // Shows the platform's icon while no host shows the StatusNotifierItem.
    void showInOneTray();

    TrayCommands m_commands;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusNotifier> m_notifier;
    std::unique_ptr<TrayIcon> m_icon;
    QList<TrayMenuItem> m_items;
    bool m_attached = false;
};
