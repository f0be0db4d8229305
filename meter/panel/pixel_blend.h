#pragma once

#include <QRgb>

// Premultiplied pixels blended as Qt's raster painter blends an image over another, to the bit:
// for drawing straight into an image the painter draws into too.
namespace PixelBlend {

// target = source over target, count pixels.
void sourceOver(QRgb *target, const QRgb *source, int count);

} // namespace PixelBlend
