#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>
#include <memory>

// A periodic timer handed out by a Clock; stops when destroyed.
class PeriodicTimer
{
public:
    virtual ~PeriodicTimer() = default;
};

// The only source of time for logic that depends on it, so tests can drive time by hand.
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary origin.
    virtual qint64 nowMs() const = 0;

    // Calls onTick every intervalMs, the first time intervalMs from now.
    virtual std::unique_ptr<PeriodicTimer> startTimer(int intervalMs,
                                                      std::function<void()> onTick) = 0;
};

// The real clock: a monotonic QElapsedTimer and QTimer.
class SteadyClock final : public Clock
{
public:
    SteadyClock();
    qint64 nowMs() const override;
    std::unique_ptr<PeriodicTimer> startTimer(int intervalMs,
                                              std::function<void()> onTick) override;

    // One clock for the whole process.
    static SteadyClock &instance();

private:
    QElapsedTimer m_elapsed;
};

// Whole milliseconds since the last start or reset; stopped until started.
class Stopwatch
{
public:
    explicit Stopwatch(const Clock &clock)
        : m_clock(clock)
    {}

    void start();
    void reset();
    bool isRunning() const { return m_running; }
    qint64 elapsedMs() const;

private:
    const Clock &m_clock;
    qint64 m_startMs = 0;
    bool m_running = false;
};
