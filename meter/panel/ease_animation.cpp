/*
 * Works out an eased value, and the time it reaches a level, from the start, target and start time
 * that setTarget stores.
 */
#include "ease_animation.h"

#include <algorithm>
#include <cmath>

double EaseAnimation::easeOutCubic(double t)
{
    const double u = 1.0 - std::clamp(t, 0.0, 1.0);
    return 1.0 - u * u * u;
}

void EaseAnimation::setTarget(double target, qint64 nowMs)
{
    // Setting the same target again must not restart a movement under way.
    if (target == m_to)
        return;
    // Read before m_to and m_startMs change, since value() depends on both.
    m_from = value(nowMs);
    m_to = target;
    m_startMs = nowMs;
}

qint64 EaseAnimation::estimateMsAt(double level, qint64 nowMs) const
{
    const qint64 first = nowMs + 1;
    const qint64 last = std::max(first, endMs());
    if (m_to == m_from)
        return last;
    // value = from + (to - from) * (1 - (1 - t)^3), solved for t.
    const double share = std::clamp((level - m_from) / (m_to - m_from), 0.0, 1.0);
    // A share of 0.875 gives 1 - cbrt(0.125) = 0.5, half the duration.
    const double t = 1.0 - std::cbrt(1.0 - share);
    const double ms = std::ceil(double(m_startMs) + t * m_durationMs);
    return std::clamp(qint64(ms), first, last);
}

double EaseAnimation::value(qint64 nowMs) const
{
    if (nowMs >= m_startMs + m_durationMs)
        return m_to;
    const double t = double(nowMs - m_startMs) / m_durationMs;
    return m_from + (m_to - m_from) * easeOutCubic(t);
}
