#pragma once

#include "tray_menu_item.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

// The tray icon as a StatusNotifierItem, the tray of Plasma, of GNOME's AppIndicator extension,
// of waybar and of most Wayland panels. It follows the desktop's StatusNotifierWatcher as it
// comes, goes and comes back, and registers with each one; whether a host shows the item is
// what it tells. Where there is no such tray (no session bus, another operating system) no host
// ever shows it.
class StatusNotifier : public QObject
{
    Q_OBJECT
public:
    // Unknown only at start, while the first answers are on their way. Shown while a watcher
    // has taken the item and reports a host that draws it; Hidden otherwise (no watcher, a
    // watcher without a host, a watcher that refused the item or does not answer).
    enum class Visibility { Unknown, Shown, Hidden };
    Q_ENUM(Visibility)

    using QObject::QObject;

    virtual Visibility visibility() const = 0;
    // The menu a host shows for the item; clicks come back by identifier.
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;

signals:
    void visibilityChanged(StatusNotifier::Visibility visibility);
    void menuItemClicked(int id);
    // A host without a menu of its own asks the item to open one at this point of the screen.
    void contextMenuRequested(const QPoint &globalPos);
};

// The platform's item, showing the icon file at iconPath.
std::unique_ptr<StatusNotifier> createStatusNotifier(const QString &iconPath);
