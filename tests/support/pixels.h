/*
 * Computes in floating point what blending two colours should give and compares it with rendered
 * pixels within a tolerance. A test usually reads a pixel with at(), works out the expected colour
 * with over(), and hands both to QCOMPARE_COLOR.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>

// Pixel arithmetic for render tests: what "src over dst" gives, and near-equality.
namespace Pixels {

// Takes and returns colours that are not premultiplied, hence the division by the resulting alpha.
// White at alpha 128 over opaque black gives a = 1 and 128 in each channel.
inline QColor over(const QColor &src, const QColor &dst)
{
    const double sa = src.alphaF();
    const double da = dst.alphaF();
    const double a = sa + da * (1 - sa);
    // Both colours are fully transparent, and dividing by a would be a division by zero.
    if (a <= 0)
        return QColor(0, 0, 0, 0);
    const auto channel = [&](double s, double d) {
        return int(std::lround((s * sa + d * da * (1 - sa)) / a * 255.0));
    };
    return QColor(channel(src.redF(), dst.redF()), channel(src.greenF(), dst.greenF()),
                  channel(src.blueF(), dst.blueF()), int(std::lround(a * 255.0)));
}

inline QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y); // un-premultiplied
}

// Premultiplied storage loses precision at low alpha; compare colour channels loosely there.
inline bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    const int alphaTolerance = tolerance;
    // The lower alpha of the two decides: with the default tolerance, alpha 40 allows 8 steps per
    // colour channel, alpha 64 allows 2.
    const int colourTolerance = std::min(a.alpha(), b.alpha()) < 64 ? tolerance * 4 : tolerance;
    return std::abs(a.alpha() - b.alpha()) <= alphaTolerance &&
           std::abs(a.red() - b.red()) <= colourTolerance &&
           std::abs(a.green() - b.green()) <= colourTolerance &&
           std::abs(a.blue() - b.blue()) <= colourTolerance;
}

inline QString describe(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

} // namespace Pixels

// Like QVERIFY2, it returns from the calling function on failure. An argument may be evaluated
// more than once, so it should have no side effects.
#define QCOMPARE_COLOR(actual, expected)                                                           \
    QVERIFY2(Pixels::near((actual), (expected)),                                                   \
             qPrintable(Pixels::describe(actual) + " != " + Pixels::describe(expected)))
