// Feeds arbitrary bytes to the /proc/net/dev reader as the file's content.
#include "proc_net_dev_source.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using Interfaces = std::vector<ProcNetDevSource::InterfaceCounters>;

void check(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// What the kernel allows in an interface name, as the reader promises to keep.
bool validName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c.unicode() <= ' ' || c == u':' || c == u'/' || c.unicode() == 0x7f)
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
        text += interface.name.toUtf8().rightJustified(6) + ": " +
                QByteArray::number(interface.received) + " 0 0 0 0 0 0 0 " +
                QByteArray::number(interface.sent) + " 0 0 0 0 0 0 0\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Interfaces> parsed = ProcNetDevSource::parse(text);

    // Lines may end in CRLF.
    const QByteArray crlf = text.toByteArray().replace("\n", "\r\n");
    check(ProcNetDevSource::parse(crlf) == parsed, "CRLF line ends changed the result");

    if (!parsed)
        return 0;
    qsizetype lines = text.count('\n') + (text.endsWith('\n') ? 0 : 1);
    // Two header lines come before any interface.
    check(qsizetype(parsed->size()) <= lines - 2, "more interfaces than lines");
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        const auto &interface = (*parsed)[i];
        check(validName(interface.name), "a name the kernel cannot print");
        check(interface.received >= 0 && interface.sent >= 0, "a negative counter");
        for (std::size_t j = 0; j < i; ++j)
            check((*parsed)[j].name != interface.name, "a name repeated");
    }
    check(ProcNetDevSource::parse(fileOf(*parsed)) == parsed,
          "the interfaces written back read differently");
    return 0;
}
