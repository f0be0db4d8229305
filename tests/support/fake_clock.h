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
        auto timer = std::make_unique<Timer>(this, intervalMs, std::move(onTick));
        m_timers.push_back(timer.get());
        return timer;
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
            next->dueMs += next->intervalMs;
            next->onTick();
        }
        m_now = end;
    }

    int activeTimers() const { return int(m_timers.size()); }

private:
    struct Timer final : PeriodicTimer
    {
        Timer(FakeClock *c, int interval, std::function<void()> tick)
            : clock(c)
            , intervalMs(interval)
            , dueMs(c->m_now + interval)
            , onTick(std::move(tick))
        {}
        ~Timer() override { std::erase(clock->m_timers, this); }
        FakeClock *clock;
        qint64 intervalMs;
        qint64 dueMs;
        std::function<void()> onTick;
    };

    qint64 m_now = 0;
    std::vector<Timer *> m_timers;
};
