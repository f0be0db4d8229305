#pragma once

#include "counter_source.h"

// A counter source whose reads stay pending until the test completes them, in any order.
class FakeSource final : public CounterSource
{
    Q_OBJECT
public:
    using CounterSource::CounterSource;

    void startRead() override { ++m_started; }

    int readsStarted() const { return m_started; }
    void complete(CounterPair pair) { emit readingReady(pair); }

private:
    int m_started = 0;
};
