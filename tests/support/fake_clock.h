#pragma once

#include "clock.h"

#include <algorithm>
#include <memory>
#include <vector>

// A clock that moves only when told to, firing due timers on the way.
class FakeClock final : public Clock
{
public:
    qint64 nowMs() const override { return m_now; }

    std::unique_ptr<PeriodicTimer> startTimer(int intervalMs, std::function<void()> onTick) override
    {
        auto timer = std::make_unique<Periodic>(this, std::move(onTick));
        timer->start(intervalMs);
        return timer;
    }

    std::unique_ptr<OneShotTimer> createOneShot(std::function<void()> onDue) override
    {
        return std::make_unique<OneShot>(this, std::move(onDue));
    }

    // Moves time forward by ms, firing every tick that falls due, in time order.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers)
                if (t->dueMs <= end && (!next || t->dueMs < next->dueMs))
                    next = t;
            if (!next)
                break;
            m_now = next->dueMs;
            ++m_fired;
            next->fire();
        }
        m_now = end;
    }

    int activeTimers() const { return int(m_timers.size()); }
    // How many times a timer has fired: each would wake a real process once.
    int timersFired() const { return m_fired; }

private:
    // A running timer is in m_timers; a stopped one is not.
    struct Timer
    {
        Timer(FakeClock *c, std::function<void()> callback)
            : clock(c)
            , onDue(std::move(callback))
        {}
        virtual ~Timer() { remove(); }
        void add(qint64 delayMs)
        {
            remove();
            dueMs = clock->m_now + delayMs;
            clock->m_timers.push_back(this);
        }
        void remove() { std::erase(clock->m_timers, this); }
        bool running() const
        {
            return std::ranges::find(clock->m_timers, this) != clock->m_timers.end();
        }
        virtual void fire() = 0;

        FakeClock *clock;
        std::function<void()> onDue;
        qint64 dueMs = 0;
    };
    struct Periodic final : Timer, PeriodicTimer
    {
        using Timer::Timer;
        void start(qint64 interval)
        {
            intervalMs = interval;
            add(interval);
        }
        void fire() override
        {
            dueMs += intervalMs;
            onDue();
        }
        qint64 intervalMs = 0;
    };
    struct OneShot final : Timer, OneShotTimer
    {
        using Timer::Timer;
        void start(int delayMs) override { add(delayMs); }
        void stop() override { remove(); }
        bool isActive() const override { return running(); }
        void fire() override
        {
            // Stopped before the call, so the callback may set it again.
            remove();
            onDue();
        }
    };

    qint64 m_now = 0;
    int m_fired = 0;
    std::vector<Timer *> m_timers;
};
