#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What a StatusNotifierItem and its com.canonical.dbusmenu menu carry over D-Bus.

// One icon image, (iiay): width, height and ARGB32 pixels in network byte order.
struct SniImage
{
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

// The tooltip, (sa(iiay)ss): icon name, icon images, title, description.
struct SniToolTip
{
    QString iconName;
    QList<SniImage> images;
    QString title;
    QString description;
};

// A menu node, (ia{sv}av): identifier, properties, and the child nodes each in a variant.
struct DBusMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<QDBusVariant> children;
};

// An entry's properties, (ia{sv}).
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};

// The names of an entry's properties that were taken away, (ias).
struct DBusMenuItemPropertyNames
{
    int id = 0;
    QStringList names;
};

// One event of EventGroup, (isvu).
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

Q_DECLARE_METATYPE(SniImage)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItemProperties)
Q_DECLARE_METATYPE(DBusMenuItemPropertyNames)
Q_DECLARE_METATYPE(DBusMenuEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const SniImage &image);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniImage &image);
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayout &layout);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayout &layout);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemPropertyNames &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemPropertyNames &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

// Makes the types known to QtDBus; before any object using them is registered on a bus.
void registerStatusNotifierTypes();

// The images of an icon in every size it holds, as a StatusNotifierItem sends them.
QList<SniImage> sniImages(const QString &iconPath);
