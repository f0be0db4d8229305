#pragma once

#include <QMetaType>
#include <QtGlobal>

// Cumulative byte counters since an origin the host chooses; only differences mean anything.
struct CounterPair
{
    qint64 received = 0;
    qint64 sent = 0;

    friend bool operator==(const CounterPair &, const CounterPair &) = default;
};

Q_DECLARE_METATYPE(CounterPair)
