#include "proc_net_dev_source.h"

#include "counted_interfaces.h"
#include "sampling_log.h"

#include <QFile>

#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr qint64 MaxCounter = std::numeric_limits<qint64>::max();

bool addChecked(qint64 &sum, qint64 amount)
{
    if (sum > MaxCounter - amount)
        return false;
    sum += amount;
    return true;
}

QString withSlash(QString root)
{
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

} // namespace

ProcNetDevSource::ProcNetDevSource(QString root, QObject *parent)
    : CounterSource(parent)
    , m_sysfs(root)
    , m_file(QFile::encodeName(withSlash(std::move(root)) + QStringLiteral("proc/net/dev")))
    , m_table([this](QByteArrayView name) { return m_sysfs.index(name); })
{}

ProcNetDevSource::~ProcNetDevSource() = default;

void ProcNetDevSource::startRead()
{
    if (const std::optional<CounterPair> pair = read())
        emit readingReady(*pair);
}

std::optional<CounterPair> ProcNetDevSource::read()
{
    if (!m_file.read(m_now.interfaces.text))
        return std::nullopt;
    // The kernel prints the same text while no counter moves and no interface comes, goes or is
    // renamed, as every second on an idle host: the same lines, interfaces and sum as last time.
    const QByteArray &text = m_now.interfaces.text;
    const QByteArray &lastText = m_last.interfaces.text;
    if (m_total && text.size() == lastText.size() &&
        std::memcmp(text.constData(), lastText.constData(), std::size_t(text.size())) == 0)
        return m_total;
    if (!scan())
        return std::nullopt;
    m_table.match(m_now.interfaces, m_last.interfaces);
    learnKinds();
    chooseCountedInterfaces(m_now.interfaces.lines, m_now.kinds, m_now.counted);
    const std::optional<CounterPair> pair = total();
    if (!pair)
        return std::nullopt;
    m_total = pair;
    std::swap(m_now, m_last);
    return pair;
}

bool ProcNetDevSource::scan()
{
    qsizetype skippedLines = 0;
    if (!ProcNetDev::scan(m_now.interfaces.text, m_now.interfaces.lines, skippedLines)) {
        qCDebug(lcSampling) << "no reading from /proc/net/dev: not the expected header";
        return false;
    }
    // Said once when it changes, not every second.
    if (skippedLines != m_skippedLines) {
        qCDebug(lcSampling) << "/proc/net/dev:" << skippedLines
                            << "lines that are not interface lines, left out";
        m_skippedLines = skippedLines;
    }
    return true;
}

void ProcNetDevSource::learnKinds()
{
    // What an interface is does not change while it lives: sysfs is asked about one that is new.
    // Where the kernel's index is not known, lines are matched by name, and a name whose counters
    // went back may be a new interface's: sysfs is asked again.
    const InterfaceRead &now = m_now.interfaces;
    const InterfaceRead &last = m_last.interfaces;
    m_now.kinds.resize(now.lines.size());
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        const qsizetype before = now.before[i];
        const auto then = std::size_t(before);
        const bool maybeNew = before < 0 || (now.indexes[i] == InterfaceTable::UnknownIndex &&
                                             ProcNetDev::wentBack(now.lines[i], last.lines[then]));
        m_now.kinds[i] = maybeNew ? m_sysfs.kind(now.lines[i].name) : m_last.kinds[then];
    }
}

std::optional<CounterPair> ProcNetDevSource::total() const
{
    // The first read sums the counters; later ones add only the growth of interfaces counted
    // last time and now, so one that appears, vanishes or moves in or out of the counted set
    // never shows as a burst.
    const InterfaceRead &now = m_now.interfaces;
    CounterPair total = m_total.value_or(CounterPair{});
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        if (!m_now.counted[i])
            continue;
        const ProcNetDev::InterfaceCounters &interface = now.lines[i];
        // No real counter gets this far; one that did would make every later difference a guess.
        if (interface.received > quint64(MaxCounter) || interface.sent > quint64(MaxCounter)) {
            qCDebug(lcSampling) << "no reading from /proc/net/dev: counters of"
                                << interface.name.toByteArray()
                                << "beyond 63 bits:" << interface.received << interface.sent;
            return std::nullopt;
        }
        qint64 received = qint64(interface.received);
        qint64 sent = qint64(interface.sent);
        if (m_total) {
            const qsizetype before = now.before[i];
            if (before < 0 || !m_last.counted[std::size_t(before)])
                continue;
            // Counted last time, so its counters then fitted as well.
            const ProcNetDev::InterfaceCounters &then =
                m_last.interfaces.lines[std::size_t(before)];
            received = grownBy(received, qint64(then.received));
            sent = grownBy(sent, qint64(then.sent));
        }
        if (!addChecked(total.received, received) || !addChecked(total.sent, sent)) {
            qCDebug(lcSampling) << "no reading from /proc/net/dev: the sum beyond 63 bits at"
                                << interface.name.toByteArray();
            return std::nullopt;
        }
    }
    return total;
}
