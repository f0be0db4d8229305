#pragma once

#include "counter_pair.h"

#include <QObject>

// Where the cumulative byte counters come from. A read either emits readingReady once (a cheap
// source may do so before startRead returns) or ends silently; several reads may be under way at
// once and may finish in any order.
class CounterSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startRead() = 0;

signals:
    void readingReady(CounterPair pair);
};
