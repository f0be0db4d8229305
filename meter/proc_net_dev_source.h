#pragma once

#include "counter_source.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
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

        friend bool operator==(const InterfaceCounters &, const InterfaceCounters &) = default;
    };

    // root holds proc/net/dev and sys/class/net; "/" on a real host, a fixture tree in tests.
    explicit ProcNetDevSource(QString root = QStringLiteral("/"), QObject *parent = nullptr);
    ~ProcNetDevSource() override;

    // Reads the file once, synchronously: emits readingReady, or nothing on any failure.
    void startRead() override;

    // The interfaces of one /proc/net/dev text; malformed lines and repeated names are skipped.
    // nullopt when the text is not that file at all, or when a byte counter does not fit qint64.
    static std::optional<std::vector<InterfaceCounters>> parse(QByteArrayView text);

private:
    // One interface line of the file as read now; the name points into m_buffer.
    struct Line
    {
        QByteArrayView name;
        qint64 received = 0;
        qint64 sent = 0;
        bool deviceBacked = false;
        bool loopback = false;
        bool counted = false;
    };

    // What the last successful read knew of an interface.
    struct Interface
    {
        QByteArray name;
        qint64 received = 0;
        qint64 sent = 0;
        bool deviceBacked = false;
        bool loopback = false;
        bool counted = false;
    };

    static bool scan(QByteArrayView text, std::vector<Line> &lines);

    qsizetype readFile();
    bool sameInterfacesAsLastRead() const;
    void probe(Line &line) const;
    std::optional<CounterPair> read();

    QString m_root;
    QFile m_file;
    QByteArray m_buffer;
    std::vector<Line> m_lines;
    std::vector<Interface> m_interfaces;
    std::optional<CounterPair> m_total;
};
