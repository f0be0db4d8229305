/*
 * Turns one set of shape constants into a raster icon or SVG text, and packs finished images into
 * an ICO container. Both drawings take each gauge's geometry from trackOf and fillOf but spell out
 * the painting order separately, so a change of order has to be made in both. encodeIco is
 * independent of the drawing and takes its dimensions from the images it is given.
 */
#include "app_icon.h"

#include "brand_colours.h"

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

QList<int> appIconSizes()
{
    // 256 is the largest side an ICO directory entry can express, since each side has one byte
    // there.
    return {16, 24, 32, 48, 256};
}

namespace {

// The drawing, on a 32 x 32 grid: a rounded tile with an edge and two gauges filling from the
// bottom, download cyan and upload orange, each in a faint track. The raster and the SVG icon
// both draw these shapes.
constexpr qreal Grid = 32;
constexpr QRectF Tile(1, 1, 30, 30);
constexpr qreal TileRadius = 7;
constexpr qreal EdgeWidth = 1;
constexpr QRectF Track(0, 6, 7, 20);
constexpr qreal TrackRadius = 2;
constexpr QRgb TrackColour = qRgba(255, 255, 255, 38);

struct Gauge
{
    qreal x;
    qreal level;
    QRgb fill;
};
constexpr Gauge Gauges[] = {{7.5, 0.72, BrandColours::DownloadAccent},
                            {17.5, 0.45, BrandColours::UploadAccent}};

QRectF trackOf(const Gauge &g)
{
    return Track.translated(g.x, 0);
}

// y grows downwards, so the top is computed from the bottom: at level 0.72 the fill is 20 * 0.72 =
// 14.4 high and runs from 11.6 to 26.
QRectF fillOf(const Gauge &g)
{
    const QRectF t = trackOf(g);
    const qreal h = t.height() * g.level;
    return QRectF(t.left(), t.bottom() - h, t.width(), h);
}

QString svgNumber(qreal value)
{
    // QString::number ignores the user's locale, so the decimal separator is a point, as SVG
    // requires.
    return QString::number(value, 'g', 6);
}

// A colour as SVG's fill or stroke, with its opacity where it is not opaque.
QString svgPaint(const char *property, QRgb colour)
{
    QString paint = QStringLiteral(" %1=\"%2\"")
                        .arg(QLatin1String(property), QColor::fromRgb(colour).name(QColor::HexRgb));
    if (qAlpha(colour) != 255)
        paint += QStringLiteral(" %1-opacity=\"%2\"")
                     .arg(QLatin1String(property), svgNumber(qAlpha(colour) / 255.0));
    return paint;
}

// paint follows the closing quote of rx directly, so it has to bring its own leading space, as
// svgPaint's result does.
QString svgRect(const QRectF &r, qreal radius, const QString &paint)
{
    return QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\"%6/>\n")
        .arg(svgNumber(r.x()), svgNumber(r.y()), svgNumber(r.width()), svgNumber(r.height()),
             svgNumber(radius), paint);
}

} // namespace

QImage drawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, and the corners outside the tile are not painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / Grid, size / Grid);

    QPainterPath tile;
    tile.addRoundedRect(Tile, TileRadius, TileRadius);
    p.fillPath(tile, QColor::fromRgb(BrandColours::DarkPanel));
    p.setPen(QPen(QColor::fromRgb(BrandColours::DarkBorder), EdgeWidth));
    p.drawPath(tile);

    p.setPen(Qt::NoPen);
    for (const Gauge &g : Gauges) {
        // fromRgba keeps the track's alpha; fromRgb would make it opaque white.
        p.setBrush(QColor::fromRgba(TrackColour));
        p.drawRoundedRect(trackOf(g), TrackRadius, TrackRadius);
        p.setBrush(QColor::fromRgb(g.fill));
        p.drawRoundedRect(fillOf(g), TrackRadius, TrackRadius);
    }
    return image;
}

QByteArray appIconSvg()
{
    const QString grid = svgNumber(Grid);
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                 "height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
                      .arg(grid);
    svg += svgRect(Tile, TileRadius,
                   svgPaint("fill", BrandColours::DarkPanel) +
                       svgPaint("stroke", BrandColours::DarkBorder) +
                       QStringLiteral(" stroke-width=\"%1\"").arg(svgNumber(EdgeWidth)));
    for (const Gauge &g : Gauges) {
        svg += svgRect(trackOf(g), TrackRadius, svgPaint("fill", TrackColour));
        svg += svgRect(fillOf(g), TrackRadius, svgPaint("fill", g.fill));
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

QByteArray encodeIco(const QList<QImage> &images)
{
    // Encoded before anything is written: the directory precedes the data and needs each PNG's
    // length.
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
    // The first image starts after the 6-byte header and 16 bytes per entry: five images give 6 +
    // 16 * 5 = 86.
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
    // Same order as the directory entries, or their offsets would point at the wrong image.
    for (const QByteArray &png : pngs)
        out.append(png);
    return out;
}
