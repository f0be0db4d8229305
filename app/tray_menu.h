#pragma once

#include "vantrel_app.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class StatusNotifier;

// One entry of the tray menu. Every entry, separators too, has an identifier unique in the
// process; clicks are reported by identifier.
struct TrayMenuItem
{
    enum class Kind { Normal, Separator };
    int id = 0;
    QString key; // empty for separators
    Kind kind = Kind::Normal;
    QString label;
    bool enabled = true;
};

// The seven entries, in order, with fresh identifiers.
QList<TrayMenuItem> buildTrayMenu();

// What the tray's commands do to the main window.
class WindowControl
{
public:
    virtual ~WindowControl() = default;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void showActivated() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
};

// The real main window.
class WidgetWindowControl final : public WindowControl
{
public:
    explicit WidgetWindowControl(QWidget &window)
        : m_window(window)
    {}
    bool isVisible() const override;
    bool isMinimized() const override;
    void restore() override;
    void showActivated() override;
    void hide() override;
    void close() override;

private:
    QWidget &m_window;
};

// Runs the command behind a menu key.
class TrayCommands
{
public:
    TrayCommands(WindowControl &window, std::function<void(ThemeMode)> setThemeMode);
    void run(const QString &key);

private:
    WindowControl &m_window;
    std::function<void(ThemeMode)> m_setThemeMode;
};

// The tray icon with its tooltip, and once the root view attaches, its menu. The same menu also
// opens on a right click on the panel, for desktops without a tray.
//
// There are two icons, never shown at once: the StatusNotifierItem of our own wherever a
// StatusNotifierWatcher runs (Plasma, GNOME's AppIndicator extension, waybar and other Wayland
// panels), and Qt's icon, an XEmbed one on X11, only while none does. Qt decides once per process,
// when its first icon is made, between its own StatusNotifierItem and XEmbed, so its icon is made
// only once there is no watcher and stays XEmbed; showing both would give two icons on desktops
// that bridge XEmbed icons into their tray.
class VantrelTray : public QObject
{
    Q_OBJECT
public:
    // With the platform's StatusNotifierItem.
    explicit VantrelTray(VantrelApp &app, QObject *parent = nullptr);
    VantrelTray(VantrelApp &app, std::unique_ptr<StatusNotifier> notifier,
                QObject *parent = nullptr);
    ~VantrelTray() override;

    // Registers for the tray's events and installs the menu.
    void attach();
    // Stops listening; the icon stays until the tray is destroyed.
    void detach();

    // Qt's icon: null until there has been a moment without a StatusNotifierWatcher.
    QSystemTrayIcon *icon() const { return m_icon.get(); }
    StatusNotifier *notifier() const { return m_notifier.get(); }
    QMenu *menu() const { return m_menu.get(); }
    const QList<TrayMenuItem> &items() const { return m_items; }

    // A click reported by identifier; unknown identifiers do nothing.
    void itemClicked(int id);
    void popUpMenu(const QPoint &globalPos);

    // The icon file beside the executable.
    static QString iconPath();

private:
    // Shows Qt's icon while there is no StatusNotifierWatcher, and hides it while there is one.
    void showInOneTray();

    VantrelApp &m_app;
    WidgetWindowControl m_window;
    TrayCommands m_commands;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusNotifier> m_notifier;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QList<TrayMenuItem> m_items;
    QList<QMetaObject::Connection> m_listeners;
};
