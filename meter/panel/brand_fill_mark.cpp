/*
 * Turns a rate into the filled share of a label, and that share into a device pixel column. The
 * ladder is searched upwards and its first bound not below the rate wins, so the share drops back
 * as a rate passes a bound.
 */
#include "brand_fill_mark.h"

#include "rate_readout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace BrandFillMark {

namespace {

using RateReadout::MiB;

// (upper bound, full scale). Two rows deliberately measure against more than their bound, so
// rates there never fill the label.
constexpr std::array<std::pair<double, double>, 24> Ladder{{
    {52428.8, 52428.8},   {104857.6, 104857.6}, {209715.2, 262144.0}, {314572.8, 346030.08},
    {419430.4, 419430.4}, {524288.0, 524288.0}, {1 * MiB, 1 * MiB},   {2 * MiB, 2 * MiB},
    {3 * MiB, 3 * MiB},   {4 * MiB, 4 * MiB},   {5 * MiB, 5 * MiB},   {6 * MiB, 6 * MiB},
    {7 * MiB, 7 * MiB},   {8 * MiB, 8 * MiB},   {9 * MiB, 9 * MiB},   {10 * MiB, 10 * MiB},
    {15 * MiB, 15 * MiB}, {20 * MiB, 20 * MiB}, {25 * MiB, 25 * MiB}, {30 * MiB, 30 * MiB},
    {40 * MiB, 40 * MiB}, {50 * MiB, 50 * MiB}, {75 * MiB, 75 * MiB}, {100 * MiB, 100 * MiB},
}};

} // namespace

double scaleFor(double rate)
{
    if (rate <= 0.0)
        return 104857.6;
    // A rate of exactly 209715.2 takes the scale 262144 and fills 0.8.
    for (const auto &[bound, scale] : Ladder) {
        if (rate <= bound)
            return scale;
    }
    // 150 MiB fills 0.75; from 200 MiB on the clamp in fillFraction() keeps the label full.
    return 200 * MiB;
}

double fillFraction(double rate)
{
    const double fraction = rate / scaleFor(rate);
    return fraction > 0.0 ? std::min(fraction, 1.0) : 0.0; // also keeps NaN out
}

int edgeColumn(const QRectF &label, double fraction, qreal devicePixelRatio)
{
    return int(std::lround((label.left() + label.width() * fraction) * devicePixelRatio));
}

} // namespace BrandFillMark
