#pragma once

#include "ease_animation.h"
#include "panel_painter.h"

#include <QRectF>

#include <array>

// What the meter shows over time: the dots' strength, the brand labels' fill and the theme's
// colours, each easing to its target. It keeps no clock: every question names its time.
class MeterAnimation
{
public:
    static constexpr int ThemeFadeMs = 200;

    // Where the brand labels sit, which turns a fill into a pixel column.
    struct MarkGeometry
    {
        QRectF downloadLabel;
        QRectF uploadLabel;
        qreal devicePixelRatio = 1.0;
    };

    // The pixel-level summary of a frame: equal summaries paint equal pixels.
    struct Visible
    {
        int downloadDotAlpha = -1;
        int uploadDotAlpha = -1;
        bool downloadGlow = false;
        bool uploadGlow = false;
        int downloadEdge = -1; // the fill's edge, in device pixels
        int uploadEdge = -1;
        PanelPalette palette;

        friend bool operator==(const Visible &, const Visible &) = default;
    };

    MeterAnimation();

    // Which fills turned back with new rates.
    struct Turns
    {
        bool download = false;
        bool upload = false;
    };

    // New rates: the dots and the fills head for their targets from where they are at nowMs.
    Turns setRates(double downloadRate, double uploadRate, qint64 nowMs);
    // New theme colours: a fade from those shown at nowMs, or at once.
    void setPalette(const PanelPalette &palette, qint64 nowMs, bool fade);

    PanelFrame frameAt(qint64 nowMs) const;
    Visible visibleAt(qint64 nowMs, const MarkGeometry &mark) const;
    // The first millisecond after nowMs whose summary differs from the one at nowMs; -1 when
    // none will without a new target.
    qint64 nextChange(qint64 nowMs, const MarkGeometry &mark) const;
    // From then on nothing moves until a new target.
    qint64 settledMs() const;

private:
    PanelPalette paletteAt(qint64 nowMs) const;
    void forgetChanges() const;

    // A part's next change as last found: still its next one when asked at any time from the
    // one it was found at until it comes, while the targets and the geometry stay.
    struct PartChange
    {
        qint64 fromMs = 0;
        qint64 atMs = -1;
        bool known = false;
    };

    EaseAnimation m_downloadDot;
    EaseAnimation m_uploadDot;
    EaseAnimation m_downloadFill;
    EaseAnimation m_uploadFill;
    PanelPalette m_paletteFrom;
    PanelPalette m_paletteTo;
    qint64 m_themeStartMs = 0;
    // A frame asks for the next change after each change: most parts' are still the same.
    mutable std::array<PartChange, 6> m_changes;
    mutable MarkGeometry m_changesMark;
};
