#include "interface_table.h"

#include <QHash>

#include <numeric>
#include <utility>

namespace {

using ProcNetDev::InterfaceCounters;

bool moved(const InterfaceCounters &now, const InterfaceCounters &before)
{
    return now.received != before.received || now.sent != before.sent;
}

// The kernel lists interfaces in an order of its own that a rename does not change, so a rename
// changes the names down the list; and a line that another interface took over under the same
// name shows counters that went back, a new interface's counters being lower. The same names
// in the same order with no counter gone back are the same interfaces.
bool sameInterfaces(const std::vector<InterfaceCounters> &now,
                    const std::vector<InterfaceCounters> &last)
{
    if (now.size() != last.size())
        return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i].name != last[i].name || ProcNetDev::wentBack(now[i], last[i]))
            return false;
    }
    return true;
}

} // namespace

InterfaceTable::InterfaceTable(IndexOf indexOf)
    : m_indexOf(std::move(indexOf))
{}

void InterfaceTable::match(InterfaceRead &now, const InterfaceRead &last)
{
    if (sameInterfaces(now.lines, last.lines)) {
        now.indexes = last.indexes;
        now.before.resize(now.lines.size());
        std::iota(now.before.begin(), now.before.end(), qsizetype(0));
        return;
    }
    ProcNetDev::dropRepeatedNames(now.lines);
    const bool nameGone = matchNames(now, last);
    if (!askWhereChanged(now, last, nameGone)) {
        // Every line kept its name's interface.
        now.before = m_named;
        return;
    }
    QHash<int, Place> places = placesByIndex(last);
    if (conflicts(now, last, places))
        askWhereMoved(now, last);
    placeByIndex(now, last, places);
}

bool InterfaceTable::matchNames(const InterfaceRead &now, const InterfaceRead &last)
{
    QHash<ProcNetDev::Name, qsizetype> names;
    names.reserve(qsizetype(last.lines.size()));
    for (std::size_t i = 0; i < last.lines.size(); ++i)
        names.insert(ProcNetDev::Name{last.lines[i].name}, qsizetype(i));
    m_named.resize(now.lines.size());
    m_holder.assign(last.lines.size(), -1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        m_named[i] = names.value(ProcNetDev::Name{now.lines[i].name}, -1);
        if (m_named[i] >= 0) {
            m_holder[std::size_t(m_named[i])] = qsizetype(i);
            ++kept;
        }
    }
    // A name that went away may have gone to another interface's line, bringing its counters:
    // then any line whose counters moved may be another interface's now.
    return kept < last.lines.size();
}

bool InterfaceTable::askWhereChanged(InterfaceRead &now, const InterfaceRead &last, bool nameGone)
{
    // The index is asked for a name that is new, one whose counters went back or moved when a
    // name went away, and one whose index was not known; the others keep theirs.
    const std::vector<InterfaceCounters> &lines = now.lines;
    now.indexes.resize(lines.size());
    m_asked.assign(lines.size(), false);
    bool askedAny = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const qsizetype before = m_named[i];
        const auto then = std::size_t(before);
        if (before >= 0 && last.indexes[then] != UnknownIndex &&
            !ProcNetDev::wentBack(lines[i], last.lines[then]) &&
            !(nameGone && moved(lines[i], last.lines[then]))) {
            now.indexes[i] = last.indexes[then];
            continue;
        }
        now.indexes[i] = m_indexOf(lines[i].name);
        m_asked[i] = true;
        askedAny = true;
    }
    return askedAny;
}

void InterfaceTable::askWhereMoved(InterfaceRead &now, const InterfaceRead &last)
{
    // Names moved between interfaces that were both there before: any line whose counters moved
    // may be another interface's now. One whose counters did not move grows by nothing, whoever
    // it is.
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        if (!m_asked[i] && moved(now.lines[i], last.lines[std::size_t(m_named[i])])) {
            now.indexes[i] = m_indexOf(now.lines[i].name);
            m_asked[i] = true;
        }
    }
}

bool InterfaceTable::conflicts(const InterfaceRead &now, const InterfaceRead &last,
                               const QHash<int, Place> &places) const
{
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        const int index = now.indexes[i];
        if (!m_asked[i] || index == UnknownIndex)
            continue;
        // The name was another interface's.
        const qsizetype named = m_named[i];
        if (named >= 0 && last.indexes[std::size_t(named)] != UnknownIndex &&
            last.indexes[std::size_t(named)] != index)
            return true;
        // The interface had another name, which a line not asked about still has.
        const qsizetype before = places.value(index).before;
        if (before >= 0 && before != named) {
            const qsizetype holder = m_holder[std::size_t(before)];
            if (holder >= 0 && !m_asked[std::size_t(holder)])
                return true;
        }
    }
    return false;
}

void InterfaceTable::placeByIndex(InterfaceRead &now, const InterfaceRead &last,
                                  QHash<int, Place> &places) const
{
    now.before.resize(now.lines.size());
    // Two lines of one interface, which only names moving while they were asked for can give:
    // the one whose index was just asked for keeps it, the other counts as new.
    for (const bool asked : {true, false}) {
        for (std::size_t i = 0; i < now.lines.size(); ++i) {
            if (m_asked[i] != asked)
                continue;
            const int index = now.indexes[i];
            if (index == UnknownIndex) {
                // By name, where neither read knows the index.
                const qsizetype named = m_named[i];
                const bool byName = named >= 0 && last.indexes[std::size_t(named)] == UnknownIndex;
                now.before[i] = byName ? named : -1;
                continue;
            }
            Place &place = places[index];
            now.before[i] = place.taken ? -1 : place.before;
            place.taken = true;
        }
    }
}

QHash<int, InterfaceTable::Place> InterfaceTable::placesByIndex(const InterfaceRead &last)
{
    QHash<int, Place> places;
    places.reserve(qsizetype(last.indexes.size()));
    for (std::size_t i = 0; i < last.indexes.size(); ++i) {
        if (last.indexes[i] != UnknownIndex && !places.contains(last.indexes[i]))
            places.insert(last.indexes[i], Place{qsizetype(i), false});
    }
    return places;
}
