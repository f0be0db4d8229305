#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

// The text of /proc/net/dev read into one row per interface, without copying and without looking
// anywhere else: what the kernel printed, not what the interfaces are.
namespace ProcNetDev {

// One interface line. The name is the bytes the kernel printed, whatever their encoding, and
// points into the text. A counter beyond 64 bits, which no kernel prints, reads as the largest
// 64-bit value.
struct InterfaceCounters
{
    QByteArrayView name;
    quint64 received = 0;
    quint64 sent = 0;

    friend bool operator==(const InterfaceCounters &, const InterfaceCounters &) = default;
};

// Whether either counter of an interface's line is lower now than before: as an interface's own
// counters never go back, that line is another interface's, or the interface was reset.
inline bool wentBack(const InterfaceCounters &now, const InterfaceCounters &before)
{
    return now.received < before.received || now.sent < before.sent;
}

// The interface lines of text in file order, repeated names included; lines that are not
// interface lines are skipped and counted in skippedLines. False when text does not start with
// the file's two header lines.
bool scan(QByteArrayView text, std::vector<InterfaceCounters> &rows, qsizetype &skippedLines);

// Keeps the first row of each name. A kernel never repeats one; keeping the first keeps one
// interface from counting twice.
void dropRepeatedNames(std::vector<InterfaceCounters> &rows);

// An interface name as a hash key: names are short, so a multiply and a shift for each eight
// bytes beat a general hash of bytes. The seed, chosen anew for each process, keeps names from
// being picked to collide.
struct Name
{
    QByteArrayView bytes;

    friend bool operator==(Name a, Name b) { return a.bytes == b.bytes; }
};

size_t qHash(Name name, size_t seed) noexcept;

// scan and dropRepeatedNames: the interfaces of one file, or nullopt when the text is not that
// file at all.
std::optional<std::vector<InterfaceCounters>> parse(QByteArrayView text);

} // namespace ProcNetDev
