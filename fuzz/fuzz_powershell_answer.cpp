// Feeds arbitrary bytes to the PowerShell answer reader as the child's standard output.
#include "powershell_source.h"

#include <QByteArray>
#include <QStringEncoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void check(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The pair as ConvertTo-Json prints two adapters that share each counter between them. Halving
// keeps every part away from the lowest qint64, which the reader refuses as a lone number.
QByteArray asTwoAdapters(const CounterPair &pair)
{
    const qint64 received = pair.received / 2;
    const qint64 sent = pair.sent / 2;
    const auto adapter = [](qint64 receivedBytes, qint64 sentBytes) {
        return "    {\r\n        \"ReceivedBytes\":  " + QByteArray::number(receivedBytes) +
               ",\r\n        \"SentBytes\":  " + QByteArray::number(sentBytes) + "\r\n    }";
    };
    return "[\r\n" + adapter(received, sent) + ",\r\n" +
           adapter(pair.received - received, pair.sent - sent) + "\r\n]\r\n";
}

QByteArray lineEndFor(const QByteArray &output)
{
    const auto marked = QStringConverter::encodingForData(output);
    if (!marked)
        return "\r\n";
    return QStringEncoder(*marked).encode(u"\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<CounterPair> pair = PowerShellSource::parseAnswer(output);

    // PowerShell ends its output with a line end, in the encoding a byte-order mark names;
    // whether one is there changes nothing.
    const std::optional<CounterPair> withLineEnd =
        PowerShellSource::parseAnswer(output + lineEndFor(output));
    check(withLineEnd == pair, "a trailing line end changed the answer");

    if (!pair)
        return 0;
    // Every pair the reader gives is one it reads back from a well-formed answer.
    const std::optional<CounterPair> back = PowerShellSource::parseAnswer(asTwoAdapters(*pair));
    check(back && back->received == pair->received && back->sent == pair->sent &&
              back->adapters == 2,
          "the pair written back as two adapters reads differently");
    return 0;
}
