#pragma once

#include "vantrel_app.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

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
class VantrelTray : public QObject
{
    Q_OBJECT
public:
    explicit VantrelTray(VantrelApp &app, QObject *parent = nullptr);
    ~VantrelTray() override;

    // Registers for the tray's events and installs the menu.
    void attach();
    // Stops listening; the icon stays until the tray is destroyed.
    void detach();

    QSystemTrayIcon *icon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }
    const QList<TrayMenuItem> &items() const { return m_items; }

    // A click reported by identifier; unknown identifiers do nothing.
    void itemClicked(int id);
    void popUpMenu(const QPoint &globalPos);

    // The icon file beside the executable.
    static QString iconPath();

private:
    VantrelApp &m_app;
    WidgetWindowControl m_window;
    TrayCommands m_commands;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QList<TrayMenuItem> m_items;
    QList<QMetaObject::Connection> m_listeners;
};
