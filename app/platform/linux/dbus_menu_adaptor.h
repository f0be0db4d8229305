/*
 * Exports a tray item's menu on D-Bus through Qt's meta-object system: the class info names the
 * interface, and the public slots, properties and signals become its members. DBusStatusNotifier
 * creates the adaptor on a child object and exports that object at its menu path, once the custom
 * argument types are registered. The entries and the revision number stay in the notifier, which
 * the adaptor holds by reference.
 */
#pragma once

#include "status_notifier_types.h"
#include "tray_menu_item.h"

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>

class DBusStatusNotifier;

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
    // QtDBus sends the return value as the first output and non-const reference parameters after
    // it, so the reply carries the revision, then the layout.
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

    // Not owned: the notifier is an ancestor of this adaptor, which is deleted along with it.
    DBusStatusNotifier &m_item;
};
