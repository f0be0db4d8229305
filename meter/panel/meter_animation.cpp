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
    forgetChanges();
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
    forgetChanges();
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

namespace {

// The first millisecond after nowMs at which summary(value) differs from the one at nowMs, or -1
// when it stays: the value moves one way only, so once it differs it stays different. The
// curve solved for the level where the summary steps gives the millisecond; a step or two
// either way makes it exact, whatever the rounding.
template<typename Summary, typename Level>
qint64 firstChange(const EaseAnimation &animation, qint64 nowMs, Summary summary, Level level)
{
    const double value = animation.value(nowMs);
    const auto now = summary(value);
    const qint64 end = animation.endMs();
    if (end <= nowMs || summary(animation.target()) == now)
        return -1;
    const auto changed = [&](qint64 t) { return summary(animation.value(t)) != now; };
    qint64 t = animation.estimateMsAt(level(value, animation.target() > value), nowMs);
    while (t > nowMs + 1 && changed(t - 1))
        --t;
    while (t < end && !changed(t))
        ++t;
    return t;
}

bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

bool sameGeometry(const MeterAnimation::MarkGeometry &a, const MeterAnimation::MarkGeometry &b)
{
    return a.devicePixelRatio == b.devicePixelRatio && sameRect(a.downloadLabel, b.downloadLabel) &&
           sameRect(a.uploadLabel, b.uploadLabel);
}

// The value at which lround(offset + scale * value) leaves the whole number it has at value.
double roundingStep(double value, double offset, double scale, bool upward)
{
    const double now = double(std::lround(offset + scale * value));
    return ((upward ? now + 0.5 : now - 0.5) - offset) / scale;
}

} // namespace

qint64 MeterAnimation::nextChange(qint64 nowMs, const MarkGeometry &mark) const
{
    if (nowMs >= m_themeStartMs + ThemeFadeMs) {
        // No theme fade under way: each part's next step computed on its own.
        const auto dotAlpha = [](double v) { return alphaFor(v); };
        const auto alphaStep = [](double v, bool up) {
            return roundingStep(std::clamp(v, 0.0, 1.0), 0.0, 255.0, up);
        };
        const auto glows = [](double v) { return v > Glow::Threshold; };
        const auto glowStep = [](double, bool) { return Glow::Threshold; };
        const qreal dpr = mark.devicePixelRatio;
        const auto edgeOf = [dpr](const QRectF &box) {
            return [&box, dpr](double v) { return BrandFillMark::edgeColumn(box, v, dpr); };
        };
        const auto edgeStep = [dpr](const QRectF &box) {
            return [&box, dpr](double v, bool up) {
                return box.width() > 0 ? roundingStep(v, box.left() * dpr, box.width() * dpr, up)
                                       : v;
            };
        };
        if (!sameGeometry(mark, m_changesMark)) {
            forgetChanges();
            m_changesMark = mark;
        }
        // Each part's change found again only once it has come, or when asked for an earlier
        // time than it was found at.
        qint64 first = -1;
        const auto consider = [&](PartChange &part, auto find) {
            if (!part.known || nowMs < part.fromMs || (part.atMs >= 0 && part.atMs <= nowMs))
                part = {nowMs, find(), true};
            if (part.atMs >= 0 && (first < 0 || part.atMs < first))
                first = part.atMs;
        };
        consider(m_changes[0],
                 [&] { return firstChange(m_downloadDot, nowMs, dotAlpha, alphaStep); });
        consider(m_changes[1],
                 [&] { return firstChange(m_uploadDot, nowMs, dotAlpha, alphaStep); });
        consider(m_changes[2], [&] { return firstChange(m_downloadDot, nowMs, glows, glowStep); });
        consider(m_changes[3], [&] { return firstChange(m_uploadDot, nowMs, glows, glowStep); });
        consider(m_changes[4], [&] {
            return firstChange(m_downloadFill, nowMs, edgeOf(mark.downloadLabel),
                               edgeStep(mark.downloadLabel));
        });
        consider(m_changes[5], [&] {
            return firstChange(m_uploadFill, nowMs, edgeOf(mark.uploadLabel),
                               edgeStep(mark.uploadLabel));
        });
        return first;
    }

    // A theme fade changes the colours almost every millisecond. Every part of the summary
    // moves one way only until its animation ends, so once it differs from now it stays
    // different: the first such millisecond is found by bisection, and none exists when the
    // settled frame still matches. Under bursts of traffic the meter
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

void MeterAnimation::forgetChanges() const
{
    m_changes.fill(PartChange());
}

PanelPalette MeterAnimation::paletteAt(qint64 nowMs) const
{
    const double t = double(nowMs - m_themeStartMs) / ThemeFadeMs;
    return PanelPalette::mix(m_paletteFrom, m_paletteTo, t);
}
