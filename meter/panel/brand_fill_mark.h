#pragma once

#include <QRectF>
#include <QString>

// The brand's two labels filling like level gauges: "KIVO" with the download rate, "ZANT" with
// the upload rate, each against a full scale picked from the rate itself.
namespace BrandFillMark {

constexpr int FillAnimationMs = 1200;

inline QString downloadLabel()
{
    return QStringLiteral("KIVO");
}
inline QString uploadLabel()
{
    return QStringLiteral("ZANT");
}

// The full scale a rate is measured against.
double scaleFor(double rate);
// rate / scaleFor(rate), clamped to 0..1.
double fillFraction(double rate);
// The device pixel column where a label filled to fraction turns empty, the columns left of it
// filled: on a whole device pixel, so the edge stays sharp.
int edgeColumn(const QRectF &label, double fraction, qreal devicePixelRatio);

} // namespace BrandFillMark
