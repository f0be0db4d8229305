/*
 * Makes the panel's colours for the light and dark looks and blends two such sets. Each colour is
 * a solid base with an opacity, which alphaFor turns into 0 to 255.
 */
#include "panel_palette.h"

#include "brand_colours.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;

// Works in both directions: 200 to 100 at 0.25 gives 175. t must lie in 0 to 1, which mix ensures.
int mixChannel(int from, int to, double t)
{
    return int(std::lround(from + (to - from) * t));
}

QColor mixColor(const QColor &from, const QColor &to, double t)
{
    return QColor(mixChannel(from.red(), to.red(), t), mixChannel(from.green(), to.green(), t),
                  mixChannel(from.blue(), to.blue(), t), mixChannel(from.alpha(), to.alpha(), t));
}

} // namespace

int alphaFor(double opacity)
{
    // Clamped first, so the result always fits a channel; 0.87 gives 221.85, rounded to 222.
    return int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
}

QColor withOpacity(QRgb rgb, double opacity)
{
    QColor colour = QColor::fromRgb(rgb);
    colour.setAlpha(alphaFor(opacity));
    return colour;
}

PanelPalette PanelPalette::forBrightness(Brightness brightness)
{
    using namespace BrandColours;
    if (brightness == Brightness::Dark) {
        // Values follow the order of the fields: panel, border, divider, number, unit, unfilled.
        return {withOpacity(DarkPanel, 0.9), withOpacity(DarkBorder, 0.5),
                withOpacity(White, 0.1),     withOpacity(White, 1.0),
                withOpacity(White, 0.4),     withOpacity(White, 0.15)};
    }
    return {withOpacity(White, 0.8),  withOpacity(Black, 0.1), withOpacity(Black, 0.1),
            withOpacity(Black, 0.87), withOpacity(Black, 0.5), withOpacity(Black, 0.2)};
}

PanelPalette PanelPalette::mix(const PanelPalette &from, const PanelPalette &to, double t)
{
    // Outside 0 to 1 an end is returned unchanged.
    if (t <= 0.0)
        return from;
    if (t >= 1.0)
        return to;
    return {mixColor(from.panel, to.panel, t),     mixColor(from.border, to.border, t),
            mixColor(from.divider, to.divider, t), mixColor(from.number, to.number, t),
            mixColor(from.unit, to.unit, t),       mixColor(from.unfilled, to.unfilled, t)};
}
