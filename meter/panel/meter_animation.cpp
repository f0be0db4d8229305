#include "meter_animation.h"

#include "brand_fill_mark.h"
#include "glow.h"
#include "rate_readout.h"

#include <algorithm>
#include <cmath>

MeterAnimation::MeterAnimation()
    : m_downloadDot(RateReadout::DotAnimationMs)
    , m_uploadDot(RateReadout::DotAnimationMs)
    , m_downloadFill(BrandFillMark::FillAnimationMs)
    , m_uploadFill(BrandFillMark::FillAnimationMs)
    , m_paletteFrom(PanelPalette::forBrightness(Brightness::Light))
    , m_paletteTo(m_paletteFrom)
{}

MeterAnimation::Turns MeterAnimation::setRates(double downloadRate, double uploadRate, qint64 nowMs)
{
    m_downloadDot.setTarget(RateReadout::dotTarget(downloadRate), nowMs);
    m_uploadDot.setTarget(RateReadout::dotTarget(uploadRate), nowMs);
    const auto retarget = [nowMs](EaseAnimation &fill, double target) {
        const double value = fill.value(nowMs);
        const bool turns = (target - value) * (fill.target() - value) < 0;
        fill.setTarget(target, nowMs);
        return turns;
    };
    return {retarget(m_downloadFill, BrandFillMark::fillFraction(downloadRate)),
            retarget(m_uploadFill, BrandFillMark::fillFraction(uploadRate))};
}

void MeterAnimation::setPalette(const PanelPalette &palette, qint64 nowMs, bool fade)
{
    m_paletteFrom = fade ? paletteAt(nowMs) : palette;
    m_paletteTo = palette;
    m_themeStartMs = nowMs;
}

PanelFrame MeterAnimation::frameAt(qint64 nowMs) const
{
    return {m_downloadDot.value(nowMs), m_uploadDot.value(nowMs), m_downloadFill.value(nowMs),
            m_uploadFill.value(nowMs), paletteAt(nowMs)};
}

MeterAnimation::Visible MeterAnimation::visibleAt(qint64 nowMs, const MarkGeometry &mark) const
{
    // Evaluated a dozen times per frame to find the next one: only what the summary needs.
    const auto edge = [&mark](const QRectF &box, double fill) {
        return BrandFillMark::edgeColumn(box, fill, mark.devicePixelRatio);
    };
    const double downloadDot = m_downloadDot.value(nowMs);
    const double uploadDot = m_uploadDot.value(nowMs);
    return {alphaFor(downloadDot),
            alphaFor(uploadDot),
            downloadDot > Glow::Threshold,
            uploadDot > Glow::Threshold,
            edge(mark.downloadLabel, m_downloadFill.value(nowMs)),
            edge(mark.uploadLabel, m_uploadFill.value(nowMs)),
            paletteAt(nowMs)};
}

qint64 MeterAnimation::settledMs() const
{
    return std::max({m_downloadDot.endMs(), m_uploadDot.endMs(), m_downloadFill.endMs(),
                     m_uploadFill.endMs(), m_themeStartMs + ThemeFadeMs});
}

qint64 MeterAnimation::nextChange(qint64 nowMs, const MarkGeometry &mark) const
{
    // Every part of the summary moves one way only until its animation ends, so once it
    // differs from now it stays different: the first such millisecond is found by bisection,
    // and none exists when the settled frame still matches. Under bursts of traffic the meter
    // so wakes a fraction as often as a 60 Hz tick would (build/bench/bench_frames counts both).
    const Visible visible = visibleAt(nowMs, mark);
    const qint64 settled = settledMs();
    if (settled <= nowMs || visibleAt(settled, mark) == visible)
        return -1;
    qint64 same = nowMs;
    qint64 changed = settled;
    while (changed - same > 1) {
        const qint64 middle = same + (changed - same) / 2;
        if (visibleAt(middle, mark) == visible)
            same = middle;
        else
            changed = middle;
    }
    return changed;
}

PanelPalette MeterAnimation::paletteAt(qint64 nowMs) const
{
    const double t = double(nowMs - m_themeStartMs) / ThemeFadeMs;
    return PanelPalette::mix(m_paletteFrom, m_paletteTo, t);
}
