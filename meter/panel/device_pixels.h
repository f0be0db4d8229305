#pragma once

#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QRectF>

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

// The device pixels a logical rect touches.
inline QRect of(const QRectF &logical, qreal devicePixelRatio)
{
    return QRectF(logical.topLeft() * devicePixelRatio, logical.size() * devicePixelRatio)
        .toAlignedRect();
}

} // namespace DevicePixels
