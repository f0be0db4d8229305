/*
 * Computes an eased value on request from stored end points and a start time, with no timer.
 */
#include "ease_animation.h"

#include <algorithm>

double EaseAnimation::easeOutCubic(double t)
{
    const double u = 1.0 - std::clamp(t, 0.0, 1.0);
    return 1.0 - u * u * u;
}

void EaseAnimation::setTarget(double target, qint64 nowMs)
{
    if (target == m_to)
        return;
    // Read before m_to and m_startMs change, since value() depends on both.
    m_from = value(nowMs);
    m_to = target;
    m_startMs = nowMs;
}

double EaseAnimation::value(qint64 nowMs) const
{
    if (nowMs >= m_startMs + m_durationMs)
        return m_to;
    const double t = double(nowMs - m_startMs) / m_durationMs;
    return m_from + (m_to - m_from) * easeOutCubic(t);
}
