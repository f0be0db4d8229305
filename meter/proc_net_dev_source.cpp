#include "proc_net_dev_source.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Sixteen counters follow each name; the received bytes come first, the sent bytes ninth.
constexpr int FieldCount = 16;
constexpr int ReceivedField = 0;
constexpr int SentField = 8;

// The kernel's interface type for loopback (ARPHRD_LOOPBACK).
constexpr QByteArrayView LoopbackType = "772";

// Far beyond any real host; a file this large is not the one we want.
constexpr qsizetype MaxFileBytes = 8 * 1024 * 1024;
constexpr qsizetype InitialBufferBytes = 4096;

constexpr qint64 MaxCounter = std::numeric_limits<qint64>::max();

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameChar(char c)
{
    // The kernel allows neither white space, ':' nor '/' in a name; '/' would also leave sysfs.
    return static_cast<unsigned char>(c) > ' ' && c != ':' && c != '/' && c != 0x7f;
}

// Splits text into lines without copying.
class LineReader
{
public:
    explicit LineReader(QByteArrayView text)
        : m_pos(text.begin())
        , m_end(text.end())
    {}

    bool next(QByteArrayView &line)
    {
        if (m_pos == m_end)
            return false;
        const void *found = memchr(m_pos, '\n', size_t(m_end - m_pos));
        const char *stop = found ? static_cast<const char *>(found) : m_end;
        line = QByteArrayView(m_pos, stop);
        m_pos = found ? stop + 1 : m_end;
        return true;
    }

private:
    const char *m_pos;
    const char *m_end;
};

enum class LineResult { Interface, Malformed, TooLarge };

// One interface line: "  name: n0 n1 ... n15", where old kernels let the first number touch the
// colon.
LineResult parseLine(QByteArrayView line, QByteArrayView &name, qint64 &received, qint64 &sent)
{
    const char *p = line.begin();
    const char *const end = line.end();
    while (p != end && isBlank(*p))
        ++p;
    const char *const nameBegin = p;
    while (p != end && isNameChar(*p))
        ++p;
    if (p == nameBegin || p == end || *p != ':')
        return LineResult::Malformed;
    name = QByteArrayView(nameBegin, p);
    ++p;

    bool tooLarge = false;
    for (int field = 0; field < FieldCount; ++field) {
        while (p != end && isBlank(*p))
            ++p;
        if (p == end || !isDigit(*p))
            return LineResult::Malformed;
        const bool wanted = field == ReceivedField || field == SentField;
        qint64 value = 0;
        for (; p != end && isDigit(*p); ++p) {
            if (!wanted || tooLarge)
                continue;
            const int digit = *p - '0';
            if (value > (MaxCounter - digit) / 10)
                tooLarge = true;
            else
                value = value * 10 + digit;
        }
        if (p != end && !isBlank(*p))
            return LineResult::Malformed;
        if (field == ReceivedField)
            received = value;
        else if (field == SentField)
            sent = value;
    }
    while (p != end && isBlank(*p))
        ++p;
    if (p != end)
        return LineResult::Malformed;
    return tooLarge ? LineResult::TooLarge : LineResult::Interface;
}

template<typename Lines> void dropRepeatedNames(Lines &lines)
{
    // Never seen from a real kernel; keeping the first keeps one interface from counting twice.
    for (std::size_t i = 1; i < lines.size();) {
        bool repeated = false;
        for (std::size_t j = 0; j < i && !repeated; ++j)
            repeated = lines[j].name == lines[i].name;
        if (repeated)
            lines.erase(lines.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

bool addChecked(qint64 &sum, qint64 amount)
{
    if (sum > MaxCounter - amount)
        return false;
    sum += amount;
    return true;
}

qint64 grownBy(qint64 now, qint64 before)
{
    // A counter that went back (the interface was reset) adds nothing.
    return now > before ? now - before : 0;
}

} // namespace

ProcNetDevSource::ProcNetDevSource(QString root, QObject *parent)
    : CounterSource(parent)
    , m_root(std::move(root))
{
    if (!m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
    m_file.setFileName(m_root + QStringLiteral("proc/net/dev"));
}

ProcNetDevSource::~ProcNetDevSource() = default;

void ProcNetDevSource::startRead()
{
    if (const std::optional<CounterPair> pair = read())
        emit readingReady(*pair);
}

std::optional<std::vector<ProcNetDevSource::InterfaceCounters>>
ProcNetDevSource::parse(QByteArrayView text)
{
    std::vector<Line> lines;
    if (!scan(text, lines))
        return std::nullopt;
    std::vector<InterfaceCounters> interfaces;
    interfaces.reserve(lines.size());
    for (const Line &line : lines) {
        // Names that are not UTF-8 may decode alike, so repeats are dropped after decoding.
        QString name = QString::fromUtf8(line.name);
        const auto same = [&name](const InterfaceCounters &known) { return known.name == name; };
        if (std::none_of(interfaces.begin(), interfaces.end(), same))
            interfaces.push_back({std::move(name), line.received, line.sent});
    }
    return interfaces;
}

bool ProcNetDevSource::scan(QByteArrayView text, std::vector<Line> &lines)
{
    lines.clear();
    LineReader reader(text);
    QByteArrayView first;
    QByteArrayView second;
    if (!reader.next(first) || !reader.next(second))
        return false;
    if (!first.startsWith("Inter-|") || !second.startsWith(" face |"))
        return false;

    QByteArrayView line;
    while (reader.next(line)) {
        Line parsed;
        switch (parseLine(line, parsed.name, parsed.received, parsed.sent)) {
        case LineResult::Interface:
            lines.push_back(parsed);
            break;
        case LineResult::Malformed:
            break;
        case LineResult::TooLarge:
            return false;
        }
    }
    return true;
}

std::optional<CounterPair> ProcNetDevSource::read()
{
    const qsizetype size = readFile();
    if (size < 0 || !scan(QByteArrayView(m_buffer.constData(), size), m_lines))
        return std::nullopt;

    // Whether an interface has a device behind it and whether it is loopback do not change while
    // its name stays, so sysfs is only asked again when the set of names changes.
    const bool sameInterfaces = sameInterfacesAsLastRead();
    if (sameInterfaces) {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            m_lines[i].deviceBacked = m_interfaces[i].deviceBacked;
            m_lines[i].loopback = m_interfaces[i].loopback;
        }
    } else {
        dropRepeatedNames(m_lines);
        for (Line &line : m_lines)
            probe(line);
    }

    bool anyDeviceUsed = false;
    for (const Line &line : m_lines)
        anyDeviceUsed = anyDeviceUsed || (line.deviceBacked && line.received > 0);
    for (Line &line : m_lines) {
        const bool kindCounts = anyDeviceUsed ? line.deviceBacked : !line.loopback;
        line.counted = kindCounts && line.received > 0;
    }

    CounterPair total;
    if (!m_total) {
        for (const Line &line : m_lines) {
            if (line.counted &&
                (!addChecked(total.received, line.received) || !addChecked(total.sent, line.sent)))
                return std::nullopt;
        }
    } else {
        // Only interfaces counted last time and now add to the pair, so one that appears, vanishes
        // or moves in or out of the counted set never shows as a burst.
        total = *m_total;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const Line &line = m_lines[i];
            if (!line.counted)
                continue;
            const Interface *before = nullptr;
            if (sameInterfaces) {
                before = &m_interfaces[i];
            } else {
                for (const Interface &known : m_interfaces) {
                    if (known.name == line.name) {
                        before = &known;
                        break;
                    }
                }
            }
            if (!before || !before->counted)
                continue;
            if (!addChecked(total.received, grownBy(line.received, before->received)) ||
                !addChecked(total.sent, grownBy(line.sent, before->sent)))
                return std::nullopt;
        }
    }

    if (sameInterfaces) {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            Interface &known = m_interfaces[i];
            known.received = m_lines[i].received;
            known.sent = m_lines[i].sent;
            known.counted = m_lines[i].counted;
        }
    } else {
        m_interfaces.clear();
        m_interfaces.reserve(m_lines.size());
        for (const Line &line : m_lines)
            m_interfaces.push_back({line.name.toByteArray(), line.received, line.sent,
                                    line.deviceBacked, line.loopback, line.counted});
    }
    m_total = total;
    return total;
}

qsizetype ProcNetDevSource::readFile()
{
    // Unbuffered: the file is read in one go into a buffer kept from read to read.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    if (m_buffer.size() < InitialBufferBytes)
        m_buffer.resize(InitialBufferBytes);
    qsizetype size = 0;
    for (;;) {
        if (size == m_buffer.size()) {
            if (size >= MaxFileBytes) {
                m_file.close();
                return -1;
            }
            m_buffer.resize(size * 2);
        }
        const qint64 wanted = m_buffer.size() - size;
        const qint64 got = m_file.read(m_buffer.data() + size, wanted);
        if (got < 0) {
            m_file.close();
            return -1;
        }
        size += got;
        // An unbuffered QFile reads until the request is met or the file ends, so a short read
        // is the end; asking again would only cost another system call.
        if (got < wanted)
            break;
    }
    m_file.close();
    return size;
}

bool ProcNetDevSource::sameInterfacesAsLastRead() const
{
    if (m_lines.size() != m_interfaces.size())
        return false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].name != QByteArrayView(m_interfaces[i].name))
            return false;
    }
    return true;
}

void ProcNetDevSource::probe(Line &line) const
{
    const QString dir = m_root + QStringLiteral("sys/class/net/") + QString::fromUtf8(line.name);
    line.deviceBacked = QFileInfo::exists(dir + QStringLiteral("/device"));

    // The type names loopback whatever it is called; without it, the name is all there is.
    QFile type(dir + QStringLiteral("/type"));
    if (type.open(QIODevice::ReadOnly))
        line.loopback = QByteArrayView(type.read(64)).trimmed() == LoopbackType;
    else
        line.loopback = line.name == QByteArrayView("lo");
}
