// Feeds arbitrary bytes to the Linux source's reading of /proc/net/dev: the parser with its
// removal of repeated names, then the matching of one read's interfaces to the read before. The
// input is the file's content, or two contents, one per read, parted by a NUL byte.
#include "interface_table.h"
#include "proc_net_dev_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using Interfaces = std::vector<ProcNetDev::InterfaceCounters>;

void check(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// What the kernel allows in an interface name, as the parser promises to keep.
bool validName(QByteArrayView name)
{
    if (name.isEmpty() || name == QByteArrayView(".") || name == QByteArrayView(".."))
        return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == '/' || c == 0x7f)
            return false;
    }
    return true;
}

// The interfaces written back as the kernel prints them.
QByteArray fileOf(const Interfaces &interfaces)
{
    QByteArray text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
        "packets errs drop fifo colls carrier compressed\n";
    for (const auto &interface : interfaces) {
        text += interface.name.toByteArray().rightJustified(6) + ": " +
                QByteArray::number(interface.received) + " 0 0 0 0 0 0 0 " +
                QByteArray::number(interface.sent) + " 0 0 0 0 0 0 0\n";
    }
    return text;
}

// A kernel index for each name that few names share, and that differs from read to read: names
// then move between interfaces as they do when interfaces are renamed, and some have none.
InterfaceTable::IndexOf indexesFor(int read)
{
    return [read](QByteArrayView name) {
        return int(ProcNetDev::qHash(ProcNetDev::Name{name}, std::size_t(read)) % 5);
    };
}

// Matches text, as the next read, to last; checks what any match must hold.
void matchRead(QByteArrayView text, const InterfaceRead &last, InterfaceRead &now, int read)
{
    qsizetype skippedLines = 0;
    if (!ProcNetDev::scan(text, now.lines, skippedLines))
        return;
    InterfaceTable(indexesFor(read)).match(now, last);
    check(ProcNetDev::parse(text) == now.lines, "the table's lines differ from the parser's");
    check(now.indexes.size() == now.lines.size() && now.before.size() == now.lines.size(),
          "an index or a place missing");
    std::vector<bool> taken(last.lines.size(), false);
    for (std::size_t i = 0; i < now.lines.size(); ++i) {
        const qsizetype before = now.before[i];
        if (before < 0)
            continue;
        check(before < qsizetype(last.lines.size()), "a place beyond the read before");
        check(!taken[std::size_t(before)], "two lines of one interface of the read before");
        taken[std::size_t(before)] = true;
        const int then = last.indexes[std::size_t(before)];
        if (now.indexes[i] == InterfaceTable::UnknownIndex)
            check(then == InterfaceTable::UnknownIndex &&
                      now.lines[i].name == last.lines[std::size_t(before)].name,
                  "matched by name where an index was known");
        else
            check(now.indexes[i] == then, "matched to another interface");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArrayView text = split < 0 ? input : input.first(split);
    const QByteArrayView next = split < 0 ? input : input.sliced(split + 1);

    InterfaceRead first;
    InterfaceRead second;
    matchRead(text, InterfaceRead(), first, 1);
    matchRead(next, first, second, 2);

    const std::optional<Interfaces> parsed = ProcNetDev::parse(text);

    // Lines may end in CRLF.
    const QByteArray crlf = text.toByteArray().replace("\n", "\r\n");
    check(ProcNetDev::parse(crlf) == parsed, "CRLF line ends changed the result");

    if (!parsed)
        return 0;
    qsizetype lines = text.count('\n') + (text.endsWith('\n') ? 0 : 1);
    // Two header lines come before any interface.
    check(qsizetype(parsed->size()) <= lines - 2, "more interfaces than lines");
    QSet<QByteArrayView> names;
    for (const auto &interface : *parsed) {
        check(validName(interface.name), "a name the kernel cannot print");
        check(interface.name.begin() >= text.begin() && interface.name.end() <= text.end(),
              "a name outside the text");
        names.insert(interface.name);
    }
    check(names.size() == qsizetype(parsed->size()), "a name repeated");
    const QByteArray written = fileOf(*parsed);
    check(ProcNetDev::parse(written) == parsed, "the interfaces written back read differently");
    return 0;
}
