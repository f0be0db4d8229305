#pragma once

#include <QColor>
#include <QImage>

// The glow a dot casts while it is past half strength: its accent at 0.4, blurred with a radius
// of 4, no offset, no spread.
namespace Glow {

constexpr double Threshold = 0.5;  // the dot's strength above which it glows
constexpr double Opacity = 0.4;    // of the accent, at the glow's strongest
constexpr double BlurRadius = 4.0; // as desktop toolkits give a shadow's blur

// How far the glow reaches beyond the dot's edge, in logical pixels.
qreal reach();
// The glow of a dot of the given size, centred in an image reach() larger on every side.
QImage image(QColor accent, qreal dotSize, qreal devicePixelRatio);

} // namespace Glow
