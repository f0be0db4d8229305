#pragma once

#include "counter_source.h"
#include "interface_table.h"
#include "proc_net_dev_file.h"
#include "sys_class_net.h"

#include <QString>

#include <optional>
#include <vector>

// The kernel's per-interface counters from /proc/net/dev, summed over the host's adapters (see
// chooseCountedInterfaces). Interfaces that appear, vanish or change names never show as a
// burst: the cumulative pair grows only by what each interface counted in two consecutive reads
// grew by, an interface being the same while its kernel index is (see InterfaceTable).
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
    // One read of the file: its interfaces, what each is and whether it counts.
    struct Read
    {
        InterfaceRead interfaces;
        std::vector<SysClassNet::Kind> kinds;
        std::vector<bool> counted;
    };

    std::optional<CounterPair> read();
    bool scan();
    void learnKinds();
    std::optional<CounterPair> total() const;

    SysClassNet m_sysfs;
    ProcNetDevFile m_file;
    InterfaceTable m_table;
    // This read and the last good one, kept apart so that a failed read changes nothing.
    Read m_now;
    Read m_last;
    std::optional<CounterPair> m_total;
    qsizetype m_skippedLines = 0;
};
