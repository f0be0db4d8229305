/*
 * Defines how the tray item's and menu's structures are written to and read from D-Bus messages,
 * and turns an icon file into the pixel arrays such a message carries. The operators come in pairs
 * whose field order is the wire format itself. registerStatusNotifierTypes hands these pairs to
 * QtDBus, which needs them before it can marshal the types inside properties, arguments or
 * variants. sniImages stands apart from the marshalling and produces the SniImage values.
 */
#include "status_notifier_types.h"

#include <QDBusMetaType>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>

// The streaming order gives the signature (iiay). Swapping fields here, or in the reader below,
// would change the format that the other side of the bus relies on.
QDBusArgument &operator<<(QDBusArgument &argument, const SniImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.images << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.images >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayout &layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // "av": each child is a variant holding another (ia{sv}av).
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    // A leaf skips this loop but still sends an empty array, so its signature remains (ia{sv}av).
    for (const QDBusVariant &child : layout.children)
        argument << child;
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayout &layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    // The target may hold children from earlier use, and the loop below only appends.
    layout.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The child stays in its variant: this reads one level, and whoever walks the tree has to
        // take the nested layout out of each variant.
        layout.children.append(child);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemPropertyNames &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemPropertyNames &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// A list is a type of its own to Qt, so it is registered besides its element type. The element has
// to be known too, because an array's signature comes from it even when the array is empty.
void registerStatusNotifierTypes()
{
    qDBusRegisterMetaType<SniImage>();
    qDBusRegisterMetaType<QList<SniImage>>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuItemPropertyNames>();
    qDBusRegisterMetaType<QList<DBusMenuItemPropertyNames>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
}

// Gives an empty list when nothing in the file can be read. A file holding 16x16 and 32x32 images
// gives two entries, of 1024 and 4096 bytes.
QList<SniImage> sniImages(const QString &iconPath)
{
    // Every image of the file at its own size, whatever the screen's scale.
    QList<SniImage> images;
    QImageReader reader(iconPath);
    // imageCount() can be 0 or less for a format that does not report a count, or on an error; one
    // read is tried all the same.
    for (int i = 0; i < std::max(reader.imageCount(), 1); ++i) {
        // The reader already stands at the first image, and formats without random access refuse
        // any jump, so only later images need one.
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        // An image that cannot be decoded is left out, and the later ones are still tried.
        if (image.isNull())
            continue;
        // Sized exactly: resizing an empty array would reserve room to grow.
        SniImage sni{image.width(), image.height(),
                     QByteArray(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized)};
        auto *out = reinterpret_cast<uchar *>(sni.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // A QRgb is the number 0xAARRGGBB in the processor's own byte order. Opaque red,
            // 0xFFFF0000, has to leave as the bytes FF FF 00 00.
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out); // A, R, G, B whatever the processor
        }
        images.append(sni);
    }
    return images;
}
