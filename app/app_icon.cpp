/*
 * Draws the icon with a scaled painter and packs a list of images into the bytes of one icon file.
 * Packing takes two passes: every image is compressed to PNG first, because the directory at the
 * front states each picture's length and offset before any picture data follows. The directory
 * entries and the pictures keep the order of the list passed in.
 */
#include "app_icon.h"

#include "brand_colours.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

QList<int> appIconSizes()
{
    return {16, 24, 32, 48, 256};
}

QImage drawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, the corners outside the rounded
    // tile would show them.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0); // drawn on a 32 x 32 grid

    QPainterPath tile;
    // The inset of one unit leaves room for the outline, half of whose width falls outside the
    // path.
    tile.addRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    p.fillPath(tile, QColor::fromRgb(BrandColours::DarkPanel));
    p.setPen(QPen(QColor::fromRgb(BrandColours::DarkBorder), 1.0));
    p.drawPath(tile);

    // Two gauges filling from the bottom: download cyan, upload orange.
    struct Gauge
    {
        qreal x;
        qreal level;
        QColor fill;
    };
    const Gauge gauges[] = {{7.5, 0.72, QColor::fromRgb(BrandColours::DownloadAccent)},
                            {17.5, 0.45, QColor::fromRgb(BrandColours::UploadAccent)}};
    const QRectF track(0, 6, 7, 20);
    for (const Gauge &g : gauges) {
        const QRectF t = track.translated(g.x, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 38));
        p.drawRoundedRect(t, 2, 2);
        // The bar grows up from the track's lower edge. The track spans y 6 to 26, so a level of
        // 0.72 gives a height of 14.4 and a top at 11.6.
        const qreal h = t.height() * g.level;
        p.setBrush(g.fill);
        p.drawRoundedRect(QRectF(t.left(), t.bottom() - h, t.width(), h), 2, 2);
    }
    return image;
}

QByteArray encodeIco(const QList<QImage> &images)
{
    QList<QByteArray> pngs;
    for (const QImage &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs.append(png);
    }

    QByteArray out;
    const auto put16 = [&out](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&le), 2);
    };
    const auto put32 = [&out](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&le), 4);
    };
    put16(0); // reserved
    put16(1); // icon
    put16(quint16(images.size()));
    // Picture data begins after the 6-byte header and one 16-byte entry per image: with five
    // images, the first offset is 6 + 80 = 86.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        out.append(char(w >= 256 ? 0 : w)); // 0 means 256
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(1);  // colour planes
        put16(32); // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        out.append(png);
    return out;
}
