#pragma once

#include "status_notifier.h"
#include "status_notifier_types.h"

#include <QDBusConnection>

#include <memory>

class Clock;
class ItemRegistration;
class OneShotTimer;

// The tray item over D-Bus: org.kde.StatusNotifierItem at /StatusNotifierItem and its menu as
// com.canonical.dbusmenu at /MenuBar, on a session bus connection of its own, made without
// waiting on the bus. Which watcher holds it, and whether a host shows it, ItemRegistration
// follows; the item leaves every host when the connection closes.
class DBusStatusNotifier final : public StatusNotifier
{
    Q_OBJECT
public:
    static constexpr const char *ItemPath = "/StatusNotifierItem";
    static constexpr const char *MenuPath = "/MenuBar";
    // How long the first answers may take before the item counts as shown nowhere: the other
    // icon then stands in, and steps back if a host does show the item after all.
    static constexpr int SettleMs = 1000;
    // How long after a host read the icon its memory is handed back: time for the reply to go.
    static constexpr int ReleaseMs = 500;

    // connectionName names the connection to the session bus, one per item.
    DBusStatusNotifier(const QString &iconPath, Clock &clock,
                       const QString &connectionName = QStringLiteral("net-vantrel-tray"),
                       QObject *parent = nullptr);
    ~DBusStatusNotifier() override;

    Visibility visibility() const override { return m_visibility; }
    void setMenu(const QList<TrayMenuItem> &items) override;

    // The connection's unique name: what the watcher is told. Empty until connected.
    QString busName() const;

    // The icon in every size of its file, read afresh each time: hosts ask once as they take the
    // item in, and an item no host shows never needs them.
    QList<SniImage> iconImages() const;
    const QList<TrayMenuItem> &menuItems() const { return m_items; }
    uint menuRevision() const { return m_revision; }

    // Requests from hosts, delivered once the call has been answered.
    void requestContextMenu(const QPoint &globalPos);
    void click(int id);

signals:
    void menuLayoutChanged(uint revision);

private:
    void connected(const QDBusConnection &bus);
    void setVisibility(Visibility visibility);
    void follow();

    QString m_connectionName;
    QDBusConnection m_bus{QString()};
    ItemRegistration *m_registration = nullptr;
    std::unique_ptr<OneShotTimer> m_settle;
    Visibility m_visibility = Visibility::Unknown;
    QString m_iconPath;
    std::unique_ptr<OneShotTimer> m_release;
    QList<TrayMenuItem> m_items;
    uint m_revision = 1;
    QObject *m_itemObject = nullptr;
    QObject *m_menuObject = nullptr;
};
