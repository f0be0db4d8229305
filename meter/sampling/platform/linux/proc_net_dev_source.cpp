#include "proc_net_dev_source.h"

#include "sampling_log.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's interface types (ARPHRD_LOOPBACK, ARPHRD_PPP) as sysfs prints them.
constexpr QByteArrayView LoopbackType = "772";
constexpr QByteArrayView PppType = "512";

// Far beyond any real host; a file this large is not the one we want.
constexpr qsizetype MaxFileBytes = 8 * 1024 * 1024;
constexpr qsizetype InitialBufferBytes = 4096;

constexpr qint64 MaxCounter = std::numeric_limits<qint64>::max();

bool addChecked(qint64 &sum, qint64 amount)
{
    if (sum > MaxCounter - amount)
        return false;
    sum += amount;
    return true;
}

bool wentBack(const ProcNetDev::InterfaceCounters &now, const ProcNetDev::InterfaceCounters &before)
{
    return now.received < before.received || now.sent < before.sent;
}

// An interface name as a hash key.
struct Name
{
    QByteArrayView bytes;

    friend bool operator==(Name a, Name b) { return a.bytes == b.bytes; }
};

// Names are short: a multiply and a shift for each eight bytes. With 20,000 names a read that
// changes them takes a third of the time it takes with Qt's general hash of bytes. The seed,
// chosen anew for each process, keeps names from being picked to collide.
size_t qHash(Name name, size_t seed) noexcept
{
    constexpr quint64 Multiplier = 0x9e3779b97f4a7c15ULL;
    quint64 hash = quint64(seed) ^ quint64(name.bytes.size());
    for (qsizetype at = 0; at < name.bytes.size(); at += 8) {
        quint64 word = 0;
        std::memcpy(&word, name.bytes.data() + at,
                    std::size_t(qMin<qsizetype>(8, name.bytes.size() - at)));
        hash = (hash ^ word) * Multiplier;
        hash ^= hash >> 32;
    }
    hash *= Multiplier;
    return size_t(hash ^ (hash >> 29));
}

// What an interface of this read is to the last good one.
struct Match
{
    qsizetype before = -1; // where it was then; -1: it was not there
    bool seen = false;     // this read already has a line of that name
};

// The first bytes of a small file with white space trimmed; nullopt when it cannot be read.
std::optional<QByteArray> readSmallFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    char buffer[64];
    file.read(buffer, sizeof buffer);
    if (file.bad())
        return std::nullopt;
    return QByteArray(buffer, qsizetype(file.gcount())).trimmed();
}

} // namespace

ProcNetDevSource::ProcNetDevSource(QString root, QObject *parent)
    : CounterSource(parent)
{
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    m_path = QFile::encodeName(root + QStringLiteral("proc/net/dev"));
    m_sysClassNet = QFile::encodeName(root + QStringLiteral("sys/class/net/")).toStdString();
}

ProcNetDevSource::~ProcNetDevSource()
{
    closeFile();
}

void ProcNetDevSource::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void ProcNetDevSource::startRead()
{
    if (const std::optional<CounterPair> pair = read())
        emit readingReady(*pair);
}

std::optional<CounterPair> ProcNetDevSource::read()
{
    if (!readFile() || !scan())
        return std::nullopt;
    matchLastRead();
    learnKinds();
    markCounted();
    const std::optional<CounterPair> pair = total();
    if (!pair)
        return std::nullopt;
    m_total = pair;
    std::swap(m_now, m_last);
    return pair;
}

bool ProcNetDevSource::readFile()
{
    // A file that has been removed (only ever a test's) is no longer the one at the path.
    struct stat status;
    if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || status.st_nlink == 0))
        closeFile();
    if (m_fd < 0)
        m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        qCDebug(lcSampling) << "no reading from /proc/net/dev: cannot open:" << strerror(errno);
        return false;
    }
    // The whole allocation, kept from read to read; resizing within it costs nothing.
    QByteArray &buffer = m_now.text;
    buffer.resize(qMax(buffer.capacity(), InitialBufferBytes));
    qsizetype size = 0;
    for (;;) {
        if (size == buffer.size()) {
            if (size >= MaxFileBytes) {
                qCDebug(lcSampling)
                    << "no reading from /proc/net/dev: larger than" << MaxFileBytes << "bytes";
                return false;
            }
            buffer.resize(size * 2);
        }
        const qsizetype wanted = buffer.size() - size;
        const ssize_t got = ::pread(m_fd, buffer.data() + size, size_t(wanted), off_t(size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            qCDebug(lcSampling) << "no reading from /proc/net/dev: cannot read:" << strerror(errno);
            closeFile();
            return false;
        }
        size += got;
        if (got == 0)
            break;
    }
    buffer.truncate(size);
    return true;
}

bool ProcNetDevSource::scan()
{
    qsizetype skippedLines = 0;
    if (!ProcNetDev::scan(m_now.text, m_now.interfaces, skippedLines)) {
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

void ProcNetDevSource::matchLastRead()
{
    auto &interfaces = m_now.interfaces;
    const auto &known = m_last.interfaces;
    std::vector<qsizetype> &before = m_now.before;
    before.resize(interfaces.size());

    // Usually the same interfaces in the same order as last time, so with no name repeated.
    bool sameNames = interfaces.size() == known.size();
    for (std::size_t i = 0; sameNames && i < interfaces.size(); ++i)
        sameNames = interfaces[i].name == known[i].name;
    if (sameNames) {
        for (std::size_t i = 0; i < before.size(); ++i)
            before[i] = qsizetype(i);
        return;
    }

    // One table finds each name's place last time and drops a repeated one, first line kept.
    QHash<Name, Match> names;
    names.reserve(qsizetype(known.size() + interfaces.size()));
    for (std::size_t i = 0; i < known.size(); ++i)
        names.insert(Name{known[i].name}, Match{qsizetype(i), false});
    std::size_t kept = 0;
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        Match &match = names[Name{interfaces[i].name}];
        if (match.seen)
            continue;
        match.seen = true;
        interfaces[kept] = interfaces[i];
        before[kept] = match.before;
        ++kept;
    }
    interfaces.resize(kept);
    before.resize(kept);
}

void ProcNetDevSource::learnKinds()
{
    // What an interface is does not change while it lives. sysfs is asked about a name that is
    // new, or whose counters went back, as those of a new interface under an old name do.
    m_now.kinds.resize(m_now.interfaces.size());
    for (std::size_t i = 0; i < m_now.interfaces.size(); ++i) {
        const ProcNetDev::InterfaceCounters &interface = m_now.interfaces[i];
        const qsizetype before = m_now.before[i];
        if (before >= 0 && !wentBack(interface, m_last.interfaces[std::size_t(before)]))
            m_now.kinds[i] = m_last.kinds[std::size_t(before)];
        else
            m_now.kinds[i] = probe(interface.name);
    }
}

void ProcNetDevSource::markCounted()
{
    bool anyAdapterUsed = false;
    for (std::size_t i = 0; i < m_now.interfaces.size() && !anyAdapterUsed; ++i)
        anyAdapterUsed = m_now.kinds[i] == Kind::Adapter && m_now.interfaces[i].received > 0;
    m_now.counted.resize(m_now.interfaces.size());
    for (std::size_t i = 0; i < m_now.interfaces.size(); ++i) {
        const Kind kind = m_now.kinds[i];
        const bool kindCounts = anyAdapterUsed ? kind == Kind::Adapter : kind != Kind::Loopback;
        m_now.counted[i] = kindCounts && m_now.interfaces[i].received > 0;
    }
}

std::optional<CounterPair> ProcNetDevSource::total() const
{
    // The first read sums the counters; later ones add only the growth of interfaces counted
    // last time and now, so one that appears, vanishes or moves in or out of the counted set
    // never shows as a burst.
    CounterPair total = m_total.value_or(CounterPair{});
    for (std::size_t i = 0; i < m_now.interfaces.size(); ++i) {
        if (!m_now.counted[i])
            continue;
        const ProcNetDev::InterfaceCounters &interface = m_now.interfaces[i];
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
            const qsizetype before = m_now.before[i];
            if (before < 0 || !m_last.counted[std::size_t(before)])
                continue;
            // Counted last time, so its counters then fitted as well.
            const ProcNetDev::InterfaceCounters &then = m_last.interfaces[std::size_t(before)];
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

ProcNetDevSource::Kind ProcNetDevSource::probe(QByteArrayView name) const
{
    // The name's own bytes: one that is not UTF-8 would not survive a trip through a QString.
    std::string dir = m_sysClassNet;
    dir.append(name.data(), std::size_t(name.size()));
    std::error_code error;
    const bool deviceBacked =
        std::filesystem::exists(std::filesystem::path(dir + "/device"), error);

    // The type tells loopback whatever it is called; without it, the name is all there is.
    const std::optional<QByteArray> type = readSmallFile(std::filesystem::path(dir + "/type"));
    if (type ? *type == LoopbackType : name == QByteArrayView("lo"))
        return Kind::Loopback;
    if (deviceBacked || (type && *type == PppType))
        return Kind::Adapter;
    return Kind::Other;
}
