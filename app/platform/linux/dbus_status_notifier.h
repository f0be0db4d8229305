#pragma once

#include "status_notifier.h"
#include "status_notifier_types.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>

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

    // connectionName names the connection to the session bus, one per item.
    DBusStatusNotifier(const QString &iconPath, Clock &clock,
                       const QString &connectionName = QStringLiteral("net-vantrel-tray"),
                       QObject *parent = nullptr);
    ~DBusStatusNotifier() override;

    Visibility visibility() const override { return m_visibility; }
    void setMenu(const QList<TrayMenuItem> &items) override;

    // The connection's unique name: what the watcher is told. Empty until connected.
    QString busName() const;

    const QList<SniImage> &iconImages() const { return m_images; }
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
    QList<SniImage> m_images;
    QList<TrayMenuItem> m_items;
    uint m_revision = 1;
    QObject *m_itemObject = nullptr;
    QObject *m_menuObject = nullptr;
};

// org.kde.StatusNotifierItem, as hosts read it.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyString)
    Q_PROPERTY(QString IconName READ emptyString)
    Q_PROPERTY(QList<SniImage> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyString)
    Q_PROPERTY(QList<SniImage> OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ emptyString)
    Q_PROPERTY(QList<SniImage> AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ emptyString)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    StatusNotifierItemAdaptor(QObject *object, DBusStatusNotifier &item);

    QString category() const;
    QString id() const;
    QString title() const;
    QString status() const;
    int windowId() const { return 0; }
    QString emptyString() const { return {}; }
    QList<SniImage> iconPixmap() const;
    QList<SniImage> noImages() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

public slots:
    void ContextMenu(int x, int y);
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString &orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    DBusStatusNotifier &m_item;
};

// com.canonical.dbusmenu: the item's menu, one level deep.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    DBusMenuAdaptor(QObject *object, DBusStatusNotifier &item);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayout &layout);
    QList<DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids,
                                                     const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const QList<DBusMenuEvent> &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void ItemsPropertiesUpdated(const QList<DBusMenuItemProperties> &updatedProps,
                                const QList<DBusMenuItemPropertyNames> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    const TrayMenuItem *find(int id) const;
    QVariantMap properties(const TrayMenuItem &item, const QStringList &names) const;
    // Handles one event; false for an entry that does not exist.
    bool handle(int id, const QString &eventId);

    DBusStatusNotifier &m_item;
};
