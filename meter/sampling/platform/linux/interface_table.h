#pragma once

#include "proc_net_dev_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QtGlobal>

#include <functional>
#include <vector>

// The interfaces of one read of /proc/net/dev: the file's text, its lines (names pointing into
// the text), and which interface each line is.
struct InterfaceRead
{
    QByteArray text;
    std::vector<ProcNetDev::InterfaceCounters> lines;
    // The kernel's index of each line's interface, InterfaceTable::UnknownIndex where not known.
    std::vector<int> indexes;
    // Where the same interface was in the read before; -1 for one that was not there.
    std::vector<qsizetype> before;
};

// Tells which interface each line of a read is, and where the same interface was in the read
// before. An interface is the same while its kernel index (ifindex) is, whatever its name:
// names move between interfaces (two swapped, one renamed to the name of another that went
// away), and the counters that come with a name are then another interface's. The index is asked
// for only where a line may have changed interfaces, which a steady host never shows.
class InterfaceTable final
{
public:
    // No interface has it; where the index cannot be had, lines are matched by name.
    static constexpr int UnknownIndex = 0;
    // The kernel's index of the interface now called name, or UnknownIndex.
    using IndexOf = std::function<int(QByteArrayView name)>;

    explicit InterfaceTable(IndexOf indexOf);

    // Drops repeated names from now's lines, the first line of each kept, then fills now's
    // indexes and before against last, the read before it (empty before the first).
    void match(InterfaceRead &now, const InterfaceRead &last);

private:
    // Where an interface was in the read before, and whether a line of this read is it already.
    struct Place
    {
        qsizetype before = -1;
        bool taken = false;
    };

    // The places of the read before by interface index; an index repeated there keeps its first.
    static QHash<int, Place> placesByIndex(const InterfaceRead &last);
    // Finds each line's name in the read before; true when a name of that read went away.
    bool matchNames(const InterfaceRead &now, const InterfaceRead &last);
    // Keeps the index of each line that is plainly the interface its name was and asks for the
    // others'; true when any was asked for.
    bool askWhereChanged(InterfaceRead &now, const InterfaceRead &last, bool nameGone);
    // Asks for the index of every line whose counters moved that was not asked about yet.
    void askWhereMoved(InterfaceRead &now, const InterfaceRead &last);
    bool conflicts(const InterfaceRead &now, const InterfaceRead &last,
                   const QHash<int, Place> &places) const;
    void placeByIndex(InterfaceRead &now, const InterfaceRead &last,
                      QHash<int, Place> &places) const;

    IndexOf m_indexOf;
    // Kept from read to read: each line's name's place in the read before (-1: a new name),
    // whether its index was asked for now, and for each place of the read before the line that
    // has its name now (-1: none).
    std::vector<qsizetype> m_named;
    std::vector<bool> m_asked;
    std::vector<qsizetype> m_holder;
};
