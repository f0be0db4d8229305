#pragma once

#include <QString>

// The text and activity of one direction's readout: number, unit and dot strength.
namespace RateReadout {

constexpr double KiB = 1024.0;
constexpr double MiB = 1048576.0;
constexpr double GiB = 1073741824.0;
constexpr int DotAnimationMs = 800;

// "B/s", "KB/s", "MB/s" or "GB/s", in steps of 1024.
QString unitFor(double rate);
// The rate in its unit with exactly one decimal: the decimal nearest the exact value of the
// double, ties going to the larger. Never localised.
QString formatValue(double rate);
// Full strength while there is real traffic, dim otherwise.
double dotTarget(double rate);

} // namespace RateReadout
