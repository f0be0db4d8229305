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

// A one-shot timer handed out by a Clock, to be set again and again (from its own callback too);
// stops when destroyed.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;
    // Fires once, delayMs from now, replacing any earlier setting.
    virtual void start(int delayMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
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

    // A stopped one-shot timer that calls onDue when it fires.
    virtual std::unique_ptr<OneShotTimer> createOneShot(std::function<void()> onDue) = 0;
};

// The real clock: a monotonic QElapsedTimer and QTimer.
class SteadyClock final : public Clock
{
public:
    SteadyClock();
    qint64 nowMs() const override;
    std::unique_ptr<PeriodicTimer> startTimer(int intervalMs,
                                              std::function<void()> onTick) override;
    std::unique_ptr<OneShotTimer> createOneShot(std::function<void()> onDue) override;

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
    qint64 elapsedMs() const;
    // elapsedMs, then a reset when that is at least minMs: one reading of the clock for both.
    qint64 lap(qint64 minMs);

private:
    const Clock &m_clock;
    qint64 m_startMs = 0;
    bool m_running = false;
};
