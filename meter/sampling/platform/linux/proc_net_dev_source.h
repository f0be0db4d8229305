#pragma once

#include "counter_source.h"
#include "proc_net_dev_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// The kernel's per-interface counters from /proc/net/dev, read with plain file I/O.
// Counts only the host's adapters: interfaces backed by a device, and PPP links, which a modem on
// a serial line brings up without one. No loopback, bridge, veth, tun or VPN link, so nothing is
// counted twice; where no adapter has received a byte, every interface but loopback. Interfaces
// that appear or vanish never show as a burst: the cumulative pair grows only by the differences
// of interfaces counted in two consecutive reads.
class ProcNetDevSource final : public CounterSource
{
    Q_OBJECT
public:
    // root holds proc/net/dev and sys/class/net; "/" on a real host, a fixture tree in tests.
    explicit ProcNetDevSource(QString root = QStringLiteral("/"), QObject *parent = nullptr);
    ~ProcNetDevSource() override;

    // Reads the file once, synchronously: emits readingReady, or nothing on any failure.
    void startRead() override;

private:
    enum class Kind : quint8 { Other, Adapter, Loopback };

    // One read of the file: its text, its interfaces (names pointing into the text) and what the
    // source made of each.
    struct Read
    {
        QByteArray text;
        std::vector<ProcNetDev::InterfaceCounters> interfaces;
        // Where each interface was in the last good read; -1 for one that is new.
        std::vector<qsizetype> before;
        std::vector<Kind> kinds;
        std::vector<bool> counted;
    };

    std::optional<CounterPair> read();
    bool readFile();
    void closeFile();
    bool scan();
    void matchLastRead();
    void learnKinds();
    void markCounted();
    std::optional<CounterPair> total() const;
    Kind probe(QByteArrayView name) const;

    // sys/class/net/ under the root, as the bytes a path is made of.
    std::string m_sysClassNet;
    // The file, opened once and read again from its start each time: the kernel writes it anew
    // for every read, and finding it by its path each second costs more than reading it.
    QByteArray m_path;
    int m_fd = -1;
    // This read and the last good one, kept apart so that a failed read changes nothing.
    Read m_now;
    Read m_last;
    std::optional<CounterPair> m_total;
    qsizetype m_skippedLines = 0;
};
