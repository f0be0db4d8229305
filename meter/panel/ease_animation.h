#pragma once

#include <QtGlobal>

// A value that moves to its target along an ease-out cubic, evaluated at the caller's time.
// A new target restarts the movement from wherever the value is at that moment.
class EaseAnimation
{
public:
    explicit EaseAnimation(int durationMs)
        : m_durationMs(durationMs)
    {}

    void setTarget(double target, qint64 nowMs);
    double value(qint64 nowMs) const;
    double target() const { return m_to; }
    bool isMoving(qint64 nowMs) const { return nowMs < endMs() && m_from != m_to; }
    // When the current movement ends: the value stays at the target from then on.
    qint64 endMs() const { return m_startMs + m_durationMs; }
    // About when, after nowMs, the moving value reaches level: the curve solved for it, to the
    // millisecond or so, between nowMs + 1 and the end.
    qint64 estimateMsAt(double level, qint64 nowMs) const;

    // 1 - (1 - t)^3: fast at first, settling gently.
    static double easeOutCubic(double t);

private:
    int m_durationMs;
    double m_from = 0.0;
    double m_to = 0.0;
    qint64 m_startMs = 0;
};
