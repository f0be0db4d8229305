#include "rate_readout.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace RateReadout {

namespace {

double divisorFor(double rate)
{
    if (rate >= GiB)
        return GiB;
    if (rate >= MiB)
        return MiB;
    if (rate >= KiB)
        return KiB;
    return 1.0;
}

// Rounds a decimal digit string in place by one unit in its last place; returns the carry.
bool incrementDigits(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '9') {
            *it = '0';
            continue;
        }
        if (*it >= '0' && *it < '9') {
            ++*it;
            return false;
        }
    }
    return true;
}

// The value in tenths from its exact decimal expansion, which is finite: a double is a dyadic
// fraction.
QString exactTenths(double value)
{
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 400);
    const std::string_view exact(buffer, result.ptr - buffer);
    const auto point = exact.find('.');
    std::string rounded(exact.substr(0, point + 2)); // integer part, point, first decimal
    const std::string_view rest = exact.substr(point + 2);
    if (!rest.empty() && rest.front() >= '5') {
        if (incrementDigits(rounded))
            rounded.insert(rounded.begin(), '1');
    }
    return QString::fromLatin1(rounded.data(), qsizetype(rounded.size()));
}

} // namespace

QString unitFor(double rate)
{
    if (rate >= GiB)
        return QStringLiteral("GB/s");
    if (rate >= MiB)
        return QStringLiteral("MB/s");
    if (rate >= KiB)
        return QStringLiteral("KB/s");
    return QStringLiteral("B/s");
}

QString formatValue(double rate)
{
    const double value = rate / divisorFor(rate);
    if (!(value >= 0.0) || value > 1e15)
        return QStringLiteral("0.0");
    if (value >= 1e14)
        return exactTenths(value);

    // Tenths, rounded as the exact value of the double says: printf-style rounding would send
    // exact ties such as 1.25 to the even digit, the gauge wants them up. The product's rounding
    // error, exact from a fused multiply-add, settles the one case the rounded product leaves
    // open, a fraction of exactly a half; below 1e14 the product is exact to an eighth.
    const double tenths = value * 10.0;
    const double error = std::fma(value, 10.0, -tenths);
    const double whole = std::floor(tenths);
    const double fraction = tenths - whole;
    const bool up = fraction > 0.5 || (fraction == 0.5 && error >= 0.0);
    const qint64 rounded = qint64(whole) + (up ? 1 : 0);
    char buffer[32];
    // Room for the point and the tenth after the whole part.
    auto result = std::to_chars(buffer, buffer + sizeof buffer - 2, rounded / 10);
    *result.ptr++ = '.';
    *result.ptr++ = char('0' + rounded % 10);
    return QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
}

double dotTarget(double rate)
{
    return rate > KiB ? 1.0 : 0.2;
}

} // namespace RateReadout
