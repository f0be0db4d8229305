#pragma once

#include <QRgb>
#include <QtGlobal>

// Premultiplied pixels blended as Qt's raster painter blends an image over another, to the bit:
// for drawing straight into an image the painter draws into too.
namespace PixelBlend {

// target = source over target, count pixels.
void sourceOver(QRgb *target, const QRgb *source, int count);
// The same over rows lines of width pixels, each stride bytes from the last.
void sourceOver(uchar *target, qsizetype targetStride, const uchar *source, qsizetype sourceStride,
                int width, int rows);

} // namespace PixelBlend
