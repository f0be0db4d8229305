#include "clock.h"

#include <QBasicTimer>
#include <QTimer>
#include <QTimerEvent>

namespace {

class QtPeriodicTimer final : public QObject, public PeriodicTimer
{
public:
    QtPeriodicTimer(int intervalMs, std::function<void()> onTick)
        : m_onTick(std::move(onTick))
    {
        // A second's tick may be late by a few ms; coarse timers let the system batch wake-ups.
        // The timer's event calls onTick itself: a QTimer would pass it through a signal.
        m_timer.start(intervalMs, Qt::CoarseTimer, this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == m_timer.timerId())
            m_onTick();
        else
            QObject::timerEvent(event);
    }

private:
    std::function<void()> m_onTick;
    QBasicTimer m_timer;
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

qint64 Stopwatch::lap(qint64 minMs)
{
    if (!m_running)
        return 0;
    const qint64 now = m_clock.nowMs();
    const qint64 elapsed = now - m_startMs;
    if (elapsed >= minMs)
        m_startMs = now;
    return elapsed;
}
