#pragma once

#include "counter_source.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// The kernel's per-interface counters from /proc/net/dev, read with plain file I/O.
// Counts only interfaces backed by a device (no loopback, bridge, veth, tun or VPN link, so
// nothing is counted twice); where none of those has received a byte, every interface but
// loopback. Interfaces that appear or vanish never show as a burst: the cumulative pair grows
// only by the differences of interfaces counted in two consecutive reads.
class ProcNetDevSource final : public CounterSource
{
    Q_OBJECT
public:
    struct InterfaceCounters
    {
        QString name;
        qint64 received = 0;
        qint64 sent = 0;
    };

    // root holds proc/net/dev and sys/class/net; "/" on a real host, a fixture tree in tests.
    explicit ProcNetDevSource(QString root = QStringLiteral("/"), QObject *parent = nullptr);

    void startRead() override;

    // The interfaces of one /proc/net/dev text; malformed lines are skipped. nullopt when the
    // text is not that file at all.
    static std::optional<std::vector<InterfaceCounters>> parse(QByteArrayView text);

private:
    std::optional<CounterPair> read();

    QString m_root;
    QHash<QString, CounterPair> m_lastByInterface;
    std::optional<CounterPair> m_total;
};
