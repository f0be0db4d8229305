#pragma once

#include "tray_menu.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

// The tray icon as a StatusNotifierItem, the tray of Plasma, of GNOME's AppIndicator extension,
// of waybar and of most Wayland panels. Unlike Qt's own item, which is chosen once per process,
// it follows the desktop's StatusNotifierWatcher as it comes, goes and comes back, and registers
// with each one. Where there is no such tray (no session bus, another operating system) it never
// sees a watcher.
class StatusNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True while a StatusNotifierWatcher runs: the item is then registered with it.
    virtual bool hasWatcher() const = 0;
    // The menu a host shows for the item; clicks come back by identifier.
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;

signals:
    void watcherChanged(bool present);
    void menuItemClicked(int id);
    // A host without a menu of its own asks the item to open one at this point of the screen.
    void contextMenuRequested(const QPoint &globalPos);
};

// The platform's item, showing the icon file at iconPath.
std::unique_ptr<StatusNotifier> createStatusNotifier(const QString &iconPath);
