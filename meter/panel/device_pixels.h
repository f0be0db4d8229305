#pragma once

#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <cmath>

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

// The device pixels a logical rect touches.
inline QRect of(const QRectF &logical, qreal devicePixelRatio)
{
    return QRectF(logical.topLeft() * devicePixelRatio, logical.size() * devicePixelRatio)
        .toAlignedRect();
}

} // namespace DevicePixels
