#include "glow.h"

#include "panel_palette.h"

#include <cmath>
#include <numbers>

namespace Glow {

namespace {

// A shadow's blur radius as the Gaussian's sigma, the way desktop toolkits convert it: the
// radius over the square root of three, and half a pixel more.
constexpr double Sigma = BlurRadius / std::numbers::sqrt3 + 0.5;

} // namespace

qreal reach()
{
    // Three sigmas hold all but a thousandth of the blur.
    return std::ceil(3 * Sigma);
}

QImage image(QColor accent, qreal dotSize, qreal devicePixelRatio)
{
    const qreal logicalSize = dotSize + 2 * reach();
    const int size = int(std::ceil(logicalSize * devicePixelRatio));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    const qreal centre = logicalSize / 2;
    const qreal radius = dotSize / 2;
    const double peak = alphaFor(Opacity) / 255.0;
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const qreal dx = (x + 0.5) / devicePixelRatio - centre;
            const qreal dy = (y + 0.5) / devicePixelRatio - centre;
            const qreal distance = std::hypot(dx, dy);
            // A disc blurred by a Gaussian, seen along its radius.
            const double coverage =
                0.5 * std::erfc((distance - radius) / (Sigma * std::numbers::sqrt2));
            const int a = int(std::lround(peak * coverage * 255.0));
            line[x] = qPremultiply(qRgba(accent.red(), accent.green(), accent.blue(), a));
        }
    }
    return image;
}

} // namespace Glow
