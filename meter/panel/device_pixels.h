#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <cmath>
#include <optional>

// The painter's and its caches' one way from logical to device pixels.
namespace DevicePixels {

// Qt's painters draw a logical pixel as one device pixel or more: below a ratio of one they
// leave the drawing unscaled, as large as at one. The rest of the scale, so that every ratio
// draws the same panel.
inline void scaleToDevice(QPainter &painter)
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    if (dpr < 1.0)
        painter.scale(dpr, dpr);
}

// The logical point whose device pixel is the one nearest to logical's, halves up: an image drawn
// there lands on the same pixels whether the painter is moved by whole device pixels or not, as
// the panel's copies are drawn.
inline QPointF onDevicePixel(const QPainter &painter, const QPointF &logical)
{
    const QTransform &toDevice = painter.deviceTransform();
    const QPointF device = toDevice.map(logical);
    return toDevice.inverted().map(
        QPointF(std::floor(device.x() + 0.5), std::floor(device.y() + 0.5)));
}

// An image's lines, reached without a call each.
struct Lines
{
    explicit Lines(const QImage &image)
        : bits(image.constBits())
        , stride(image.bytesPerLine())
    {}
    const QRgb *line(int y) const { return reinterpret_cast<const QRgb *>(bits + y * stride); }
    const uchar *bits;
    qsizetype stride;
};

// The pixels of the image a raster painter draws into one to one, at the device's ratio dpr and
// moved by whole pixels, as a window's backing store: for writing them straight where a
// painter's calls would cost more than the pixels. None for any other painter.
struct Raster
{
    uchar *bits = nullptr;
    qsizetype stride = 0;
    QPoint origin; // where the painter's device pixel 0,0 is in the image
    QRect rect;    // the image's pixels
    QRgb *line(int y) const { return reinterpret_cast<QRgb *>(bits + y * stride); }
};

inline std::optional<Raster> rasterOf(QPainter &painter, qreal dpr)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return std::nullopt;
    const QImage &image = *static_cast<const QImage *>(engine->paintDevice());
    const QTransform &toDevice = painter.deviceTransform();
    if (image.format() != QImage::Format_ARGB32_Premultiplied ||
        toDevice.type() > QTransform::TxScale || !qFuzzyCompare(toDevice.m11(), dpr) ||
        !qFuzzyCompare(toDevice.m22(), dpr) || toDevice.dx() != std::floor(toDevice.dx()) ||
        toDevice.dy() != std::floor(toDevice.dy()) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    // The painter's engine holds the image's own pixels since it began: no detaching here.
    return Raster{const_cast<uchar *>(image.constBits()), image.bytesPerLine(),
                  QPoint(int(toDevice.dx()), int(toDevice.dy())), image.rect()};
}

// The same for a device no painter is on yet, as a window's backing store: its image, the
// painter's logical 0,0 at logical, whole device pixels away from the image's corner.
inline std::optional<Raster> rasterOf(QPaintDevice *device, const QPoint &logical)
{
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    QImage &image = *static_cast<QImage *>(device);
    const qreal dpr = image.devicePixelRatio();
    const QPointF origin = QPointF(logical) * dpr;
    if (image.format() != QImage::Format_ARGB32_Premultiplied ||
        origin.x() != std::floor(origin.x()) || origin.y() != std::floor(origin.y()))
        return std::nullopt;
    // bits(), not constBits(): an image shared with a grab of it is detached first, as a
    // painter beginning on it would.
    return Raster{image.bits(), image.bytesPerLine(), origin.toPoint(), image.rect()};
}

// The device pixels a logical rect touches.
inline QRect of(const QRectF &logical, qreal devicePixelRatio)
{
    return QRectF(logical.topLeft() * devicePixelRatio, logical.size() * devicePixelRatio)
        .toAlignedRect();
}

} // namespace DevicePixels
