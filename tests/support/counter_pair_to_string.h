#pragma once

#include "counter_pair.h"

#include <QString>
#include <QTest>

// Failed comparisons of counter pairs print both pairs.
inline char *toString(const CounterPair &pair)
{
    return QTest::toString(QStringLiteral("{%1, %2, %3 adapters}")
                               .arg(pair.received)
                               .arg(pair.sent)
                               .arg(pair.adapters));
}
