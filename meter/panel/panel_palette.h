#pragma once

#include "brightness.h"

#include <QColor>

// Alpha of a colour at opacity o: round(o * 255), halves away from zero; o is kept to 0..1.
int alphaFor(double opacity);
// An opaque colour at an opacity.
QColor withOpacity(QRgb rgb, double opacity);

// The theme-dependent colours of the panel.
struct PanelPalette
{
    QColor panel;
    QColor border;
    QColor divider;
    QColor number;
    QColor unit;
    QColor unfilled; // the brand mark's empty part

    static PanelPalette forBrightness(Brightness brightness);
    // Straight per-channel interpolation, t from 0 (from) to 1 (to).
    static PanelPalette mix(const PanelPalette &from, const PanelPalette &to, double t);

    friend bool operator==(const PanelPalette &, const PanelPalette &) = default;
};
