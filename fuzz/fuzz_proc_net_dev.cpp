// Feeds arbitrary bytes to the /proc/net/dev parser as the file's content.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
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
