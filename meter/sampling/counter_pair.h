#pragma once

#include <QMetaType>
#include <QtGlobal>

// Cumulative byte counters since an origin the host chooses; only differences mean anything.
struct CounterPair
{
    qint64 received = 0;
    qint64 sent = 0;
    // How many adapters the counters are summed over, from a source that cannot tell one adapter
    // from another (PowerShell's answer names none); 0 from one that keeps its sums comparable
    // however adapters come and go. Sums over different numbers of adapters are not comparable.
    int adapters = 0;

    friend bool operator==(const CounterPair &, const CounterPair &) = default;
};

Q_DECLARE_METATYPE(CounterPair)

// How far a cumulative counter grew from before to now. One that went back (an adapter
// restarted) grew by nothing; a difference beyond qint64, which only a broken source could
// give, is the largest there is.
qint64 grownBy(qint64 now, qint64 before);
