#include "proc_net_dev_parser.h"

#include <QSet>

#include <cstring>
#include <limits>

namespace ProcNetDev {
namespace {

// At least sixteen counters follow each name; the received bytes come first, the sent bytes ninth.
// A later kernel may append more.
constexpr int FieldCount = 16;
constexpr int ReceivedField = 0;
constexpr int SentField = 8;

constexpr quint64 MaxCounter = std::numeric_limits<quint64>::max();
// Any number of this many digits fits 64 bits.
constexpr qsizetype SafeDigits = 19;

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

// The value of a run of digits; the largest value when it does not fit 64 bits.
quint64 valueOf(QByteArrayView digits)
{
    quint64 value = 0;
    if (digits.size() <= SafeDigits) {
        for (char c : digits)
            value = value * 10 + quint64(c - '0');
        return value;
    }
    for (char c : digits) {
        const quint64 digit = quint64(c - '0');
        if (value > (MaxCounter - digit) / 10)
            return MaxCounter;
        value = value * 10 + digit;
    }
    return value;
}

// One interface line: "  name: n0 n1 ... n15", where old kernels let the first number touch the
// colon.
bool parseLine(QByteArrayView line, InterfaceCounters &row)
{
    const char *p = line.begin();
    const char *const end = line.end();
    while (p != end && isBlank(*p))
        ++p;
    const char *const nameBegin = p;
    while (p != end && isNameChar(*p))
        ++p;
    if (p == nameBegin || p == end || *p != ':')
        return false;
    const QByteArrayView name(nameBegin, p);
    // No kernel allows these; they would name a directory above the interface's own in sysfs.
    if (name == QByteArrayView(".") || name == QByteArrayView(".."))
        return false;
    ++p;

    int fields = 0;
    for (;; ++fields) {
        while (p != end && isBlank(*p))
            ++p;
        if (p == end)
            break;
        if (!isDigit(*p))
            return false;
        const char *const digits = p;
        while (p != end && isDigit(*p))
            ++p;
        if (p != end && !isBlank(*p))
            return false;
        if (fields == ReceivedField)
            row.received = valueOf(QByteArrayView(digits, p));
        else if (fields == SentField)
            row.sent = valueOf(QByteArrayView(digits, p));
    }
    if (fields < FieldCount)
        return false;
    row.name = name;
    return true;
}

} // namespace

bool scan(QByteArrayView text, std::vector<InterfaceCounters> &rows, qsizetype &skippedLines)
{
    rows.clear();
    skippedLines = 0;
    LineReader reader(text);
    QByteArrayView first;
    QByteArrayView second;
    if (!reader.next(first) || !reader.next(second))
        return false;
    if (!first.startsWith("Inter-|") || !second.startsWith(" face |"))
        return false;

    QByteArrayView line;
    while (reader.next(line)) {
        InterfaceCounters row;
        if (parseLine(line, row))
            rows.push_back(row);
        else
            ++skippedLines;
    }
    return true;
}

void dropRepeatedNames(std::vector<InterfaceCounters> &rows)
{
    if (rows.size() < 2)
        return;
    // Hashed, so a file of many interfaces costs no more per line than a short one.
    QSet<Name> seen;
    seen.reserve(qsizetype(rows.size()));
    std::size_t kept = 0;
    for (const InterfaceCounters &row : rows) {
        const qsizetype before = seen.size();
        seen.insert(Name{row.name});
        if (seen.size() != before)
            rows[kept++] = row;
    }
    rows.resize(kept);
}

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

std::optional<std::vector<InterfaceCounters>> parse(QByteArrayView text)
{
    std::vector<InterfaceCounters> rows;
    qsizetype skippedLines = 0;
    if (!scan(text, rows, skippedLines))
        return std::nullopt;
    dropRepeatedNames(rows);
    return rows;
}

} // namespace ProcNetDev
