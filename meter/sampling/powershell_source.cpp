#include "powershell_source.h"

#include "child_output.h"
#include "child_process_tree.h"
#include "sampling_log.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVariant>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// A byte counter of the answer: a JSON number, a fraction truncated toward zero, that fits
// qint64.
std::optional<qint64> byteCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // QJsonValue holds a number that is whole and fits qint64 exactly as an integer.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong) {
        const qint64 count = exact.toLongLong();
        // The parser rounds numbers a little below the range up to the lowest qint64, so that
        // value may stand for one that does not fit; no real counter is ever that low.
        if (count == std::numeric_limits<qint64>::min())
            return std::nullopt;
        return count;
    }
    // Anything else is a fraction or out of range; compare before converting, as converting an
    // out-of-range double is undefined.
    const double whole = std::trunc(value.toDouble());
    if (!(whole > -0x1p63 && whole < 0x1p63))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

// Adds one answer object's counters to sum; false when a member is wrong or a sum overflows.
bool addCounters(const QJsonObject &object, CounterPair &sum)
{
    const auto received = byteCount(object.value(QLatin1String("ReceivedBytes")));
    const auto sent = byteCount(object.value(QLatin1String("SentBytes")));
    if (!received || !sent)
        return false;
    return !qAddOverflow(sum.received, *received, &sum.received) &&
           !qAddOverflow(sum.sent, *sent, &sum.sent);
}

// The output as text: in the encoding its byte-order mark names, where it starts with one (as
// when the console's output encoding is UTF-8 with a mark, or Unicode), else in the host's
// default encoding. A piece of a character left at the end is an error, not left out.
QString decoded(const QByteArray &output)
{
    if (const auto marked = QStringConverter::encodingForData(output))
        return QStringDecoder(*marked, QStringConverter::Flag::Stateless).decode(output);
    return QString::fromLocal8Bit(output);
}

} // namespace

// One running query: its child, its deadline and what it has printed so far.
struct PowerShellSource::Read final : QObject
{
    using QObject::QObject;

    QProcess process;
    ChildOutput output{MaxOutputBytes};
    // Whatever the query starts ends with the read; after the process, which it watches.
    ChildProcessTree tree{process};
    std::unique_ptr<PeriodicTimer> deadline;
    // Killed for hanging or flooding: whatever it printed is no answer.
    bool abandoned = false;
};

PowerShellSource::PowerShellSource(Clock &clock, QObject *parent)
    : CounterSource(parent)
    , m_clock(clock)
{}

PowerShellSource::~PowerShellSource()
{
    for (Read *read : std::exchange(m_reads, {})) {
        // Nothing may call back into this half-destroyed source while the child is reaped.
        read->process.disconnect(read);
        read->deadline.reset();
        read->tree.kill();
        read->process.waitForFinished();
    }
}

void PowerShellSource::startRead()
{
    const QString program = findProgram();
    if (program.isEmpty()) {
        qCDebug(lcSampling) << "no reading from powershell: not on PATH";
        return;
    }

    auto *read = new Read(this);
    m_reads.push_back(read);
    if (!read->output.isOpen()) {
        qCDebug(lcSampling) << "no reading from powershell: no pipe for its output";
        end(read);
        return;
    }
    QProcess &process = read->process;
    // PowerShell may wait for the end of an open input pipe before it exits.
    process.setStandardInputFile(QProcess::nullDevice());
    // The output goes to the read's own pipe instead (see ChildOutput). Errors are not read, and
    // a chatty child must not fill memory with them.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    connect(&read->output, &ChildOutput::arrived, read, [this, read] { checkOverflow(read); });
    connect(&process, &QProcess::finished, read, [this, read] { finish(read); });
    connect(&process, &QProcess::errorOccurred, read, [this, read](QProcess::ProcessError error) {
        // No finished signal follows a child that never started.
        if (error == QProcess::FailedToStart) {
            qCDebug(lcSampling) << "no reading from powershell: failed to start:"
                                << read->process.errorString();
            end(read);
        }
    });
    read->deadline = m_clock.startTimer(TimeoutMs, [this, read] {
        qCDebug(lcSampling) << "no reading from powershell: timed out after" << TimeoutMs << "ms";
        abandon(read);
        // A timer may not be destroyed from inside its own tick.
        QMetaObject::invokeMethod(
            read, [read] { read->deadline.reset(); }, Qt::QueuedConnection);
    });

    read->tree.start(program, arguments(), read->output);
}

QStringList PowerShellSource::arguments()
{
    return {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
            QStringLiteral("Get-NetAdapterStatistics |\n"
                           "Where-Object { $_.ReceivedBytes -gt 0 } |\n"
                           "Select-Object ReceivedBytes, SentBytes |\n"
                           "ConvertTo-Json\n")};
}

QString PowerShellSource::findProgram()
{
    // An empty or relative entry names a place relative to the working directory, which must
    // never supply the program.
    QStringList entries;
    const QStringList path =
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &entry : path) {
        if (QDir::isAbsolutePath(entry))
            entries.append(entry);
    }
    // With no entries findExecutable would fall back to the whole PATH.
    if (entries.isEmpty())
        return {};
    const QString program = QStandardPaths::findExecutable(QStringLiteral("powershell"), entries);
    return QDir::isAbsolutePath(program) ? program : QString();
}

std::optional<CounterPair> PowerShellSource::parseAnswer(const QByteArray &standardOutput)
{
    const QString text = decoded(standardOutput).trimmed();
    // No adapter has received anything.
    if (text.isEmpty())
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;

    // One adapter prints an object, several an array of them.
    // The answer names no adapter: how many it sums over is all that tells one sum from another.
    CounterPair sum;
    if (answer.isArray()) {
        const QJsonArray adapters = answer.array();
        for (const QJsonValue &adapter : adapters) {
            if (!adapter.isObject() || !addCounters(adapter.toObject(), sum))
                return std::nullopt;
        }
        sum.adapters = int(adapters.size());
        return sum;
    }
    if (answer.isObject() && addCounters(answer.object(), sum)) {
        sum.adapters = 1;
        return sum;
    }
    return std::nullopt;
}

int PowerShellSource::runningReads() const
{
    return int(m_reads.size());
}

void PowerShellSource::checkOverflow(Read *read)
{
    if (read->abandoned || !read->output.overflowed())
        return;
    qCDebug(lcSampling) << "no reading from powershell: flooded, more than" << MaxOutputBytes
                        << "bytes of output";
    abandon(read);
}

void PowerShellSource::abandon(Read *read)
{
    read->abandoned = true;
    read->output.stop();
    read->tree.kill();
}

void PowerShellSource::finish(Read *read)
{
    // The last output may have come after the last piece read.
    read->output.drain();
    const bool answered = !read->abandoned;
    const QByteArray output = read->output.text();
    end(read);
    if (!answered)
        return;
    const auto pair = parseAnswer(output);
    if (!pair) {
        if (output.trimmed().isEmpty())
            qCDebug(lcSampling) << "no reading from powershell: empty answer, no adapter has "
                                   "received anything";
        else
            qCDebug(lcSampling) << "no reading from powershell: unparsable answer"
                                << output.left(200);
        return;
    }
    emit readingReady(*pair);
}

void PowerShellSource::end(Read *read)
{
    if (std::erase(m_reads, read) == 0)
        return;
    read->deadline.reset();
    // A child that answered may have left helpers behind; nothing the query started outlives it.
    read->tree.kill();
    // Still inside one of its process's signals.
    read->deleteLater();
}
