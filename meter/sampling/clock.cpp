/*
 * Implements the real clock on QElapsedTimer and QTimer, and a stopwatch over whichever Clock it
 * is given. Each timer object owns its QTimer and moves the callback into that timer's connection,
 * so destroying the object ends the callbacks. A periodic timer runs from construction, while a
 * one-shot timer waits for start().
 */
#include "clock.h"

#include <QTimer>

namespace {

class QtPeriodicTimer final : public PeriodicTimer
{
public:
    QtPeriodicTimer(int intervalMs, std::function<void()> onTick)
    {
        // A second's tick may be late by a few ms; coarse timers let the system batch wake-ups.
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class QtOneShotTimer final : public OneShotTimer
{
public:
    explicit QtOneShotTimer(std::function<void()> onDue)
    {
        // Animation frames: a coarse timer could be late by a frame or more.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onDue));
    }
    void start(int delayMs) override { m_timer.start(delayMs); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

SteadyClock::SteadyClock()
{
    m_elapsed.start();
}

qint64 SteadyClock::nowMs() const
{
    return m_elapsed.elapsed();
}

std::unique_ptr<PeriodicTimer> SteadyClock::startTimer(int intervalMs, std::function<void()> onTick)
{
    return std::make_unique<QtPeriodicTimer>(intervalMs, std::move(onTick));
}

std::unique_ptr<OneShotTimer> SteadyClock::createOneShot(std::function<void()> onDue)
{
    return std::make_unique<QtOneShotTimer>(std::move(onDue));
}

SteadyClock &SteadyClock::instance()
{
    // Built on the first call, so its milliseconds count from then.
    static SteadyClock clock;
    return clock;
}

void Stopwatch::start()
{
    // Starting a running stopwatch changes nothing: started at 1000 and again at 1500, it reads
    // 1000 at 2000.
    if (!m_running) {
        m_running = true;
        m_startMs = m_clock.nowMs();
    }
}

void Stopwatch::reset()
{
    // Leaves m_running alone, so a stopwatch reset before its first start still reads 0.
    m_startMs = m_clock.nowMs();
}

qint64 Stopwatch::elapsedMs() const
{
    return m_running ? m_clock.nowMs() - m_startMs : 0;
}
