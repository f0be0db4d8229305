// The Linux counter source on a real kernel: two network namespaces of the test's own, joined by
// a veth pair on link-local addresses, carry a known amount of paced TCP traffic while the
// sampler runs inside one of them. The namespaces come from scripts/lib/netns.sh and the traffic
// from scripts/lib/traffic.py, as for the end-to-end tests and the benchmarks; the sampler is
// this test binary run again under `ip netns exec` with --sampler.

#include "clock.h"
#include "proc_net_dev_source.h"
#include "vantrel_widget_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Link-local only: each veth pair on a /30 of its own, 169.254.SUBNET.1 in the serving
// namespace and .2 in the connecting one.
constexpr int TrafficSubnet = 213;
constexpr quint16 WarmUpPort = 47011;
constexpr quint16 TrafficPort = 47012;

// The traffic the sampler measures, seen from the serving namespace: 6 MiB in at 2 MiB/s and
// 3 MiB out at 1 MiB/s, both over three seconds.
constexpr qint64 InBytes = 6 * 1024 * 1024;
constexpr qint64 InRate = 2 * 1024 * 1024;
constexpr qint64 OutBytes = 3 * 1024 * 1024;
constexpr qint64 OutRate = 1024 * 1024;

// Two links of the sampler's namespace renamed under it, after real traffic has left its
// counters far apart: qa received 40 MiB, qb 2 MiB. A rename moves no byte: each reading after
// it grows by no more than stray packets, far below what a name's counters moved to another
// interface would add.
constexpr int QaSubnet = 214;
constexpr int QbSubnet = 215;
constexpr quint16 QaPort = 47013;
constexpr quint16 QbPort = 47014;
constexpr qint64 QaBytes = 40 * 1024 * 1024;
constexpr qint64 QbBytes = 2 * 1024 * 1024;
constexpr qint64 StrayBytes = 64 * 1024;

// Every child stops by itself after this, whatever happens to the test: the sampler by an alarm,
// traffic.py 30 s after its longest sending time.
constexpr unsigned ChildLifetimeS = 60;
constexpr int TrafficSendingS = 30;

// ---- Child modes --------------------------------------------------------------------------

void printLine(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// --sampler: the meter's sampler on this namespace's counters; prints every reading and every
// published rate until standard input closes.
int runSampler(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto owned = std::make_unique<ProcNetDevSource>();
    ProcNetDevSource *source = owned.get();
    VantrelWidgetState sampler(std::move(owned), SteadyClock::instance());
    QObject::connect(source, &CounterSource::readingReady, [](CounterPair pair) {
        printLine("reading " + QByteArray::number(pair.received) + ' ' +
                  QByteArray::number(pair.sent));
    });
    QObject::connect(&sampler, &VantrelWidgetState::ratesChanged, [](double down, double up) {
        printLine("rate " + QByteArray::number(down, 'f', 1) + ' ' +
                  QByteArray::number(up, 'f', 1));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    sampler.attach();
    return app.exec();
}

// ---- The test's side ----------------------------------------------------------------------

struct Reading
{
    qint64 received;
    qint64 sent;
};

struct Rate
{
    double download;
    double upload;
};

// A child process in a namespace whose standard output is read line by line; killed by its
// process id when it goes out of scope, whatever happened.
class Child
{
public:
    Child(const QString &ns, const QString &program, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} +
                            arguments);
    }

    ~Child() { stop(); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            const qint64 pid = m_process.processId();
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }

    // Waits for the next line that starts with prefix; the lines on the way are kept too.
    std::optional<QByteArray> waitForLine(QByteArrayView prefix, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_next < m_lines.size()) {
                const QByteArray &line = m_lines[m_next++];
                if (line.startsWith(prefix))
                    return line;
            }
            if (deadline.hasExpired() || !readMore(deadline))
                return std::nullopt;
        }
    }

    // Closes standard input and waits for a clean exit; everything printed is kept.
    bool finish(int timeoutMs)
    {
        m_process.closeWriteChannel();
        const bool finished = m_process.waitForFinished(timeoutMs);
        collect();
        return finished && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    void write(const QByteArray &data)
    {
        m_process.write(data);
        m_process.waitForBytesWritten(1000);
    }

    // Takes in what has been printed so far and passes over it: waitForLine then waits for new
    // lines only.
    void skipPrinted()
    {
        // QProcess only takes from the pipe when waiting or in the event loop.
        while (m_process.waitForReadyRead(0)) {
        }
        collect();
        m_next = m_lines.size();
    }

    const QList<QByteArray> &lines() const { return m_lines; }

private:
    bool readMore(const QDeadlineTimer &deadline)
    {
        if (m_process.state() == QProcess::NotRunning) {
            collect();
            return false;
        }
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        collect();
        return true;
    }

    void collect()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
};

QString namespaceName(char side)
{
    return QStringLiteral("vantrel-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(side);
}

// The repository's scripts/lib, found above this test's sources wherever they sit.
QString scriptsLib()
{
    for (QDir dir(QStringLiteral(QT_TESTCASE_SOURCEDIR)); !dir.isRoot(); dir.cdUp()) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("scripts/lib/netns.sh"))))
            return dir.filePath(QStringLiteral("scripts/lib"));
    }
    return {};
}

struct Finished
{
    int exitCode = -1;
    QString errors;
};

// Runs a program to its end (bounded), with its error output.
Finished run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        if (process.processId() > 0)
            ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(1000);
        return {-1, program + QStringLiteral(" did not finish: ") + process.errorString()};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

QString servingAddress(int subnet)
{
    return QStringLiteral("169.254.%1.1").arg(subnet);
}

// netns.sh down with this test's two namespaces, or up (making them) or link with a veth pair
// between them: aLink in a, which serves, and bLink in b, which connects.
Finished namespaces(const QString &step, const QString &aLink = {}, const QString &bLink = {},
                    int subnet = 0)
{
    QStringList arguments{scriptsLib() + QStringLiteral("/netns.sh"), step, namespaceName('a'),
                          namespaceName('b')};
    if (step != QLatin1String("down"))
        arguments << aLink << bLink << servingAddress(subnet)
                  << QStringLiteral("169.254.%1.2").arg(subnet);
    return run(QStringLiteral("bash"), arguments);
}

// Deletes the test's namespaces when the test ends, pass or fail.
struct NamespaceGuard
{
    ~NamespaceGuard() { namespaces(QStringLiteral("down")); }
};

// traffic.py's arguments for one end: BYTES at RATE, starting once the peer sends (serving end)
// or once told "go" (connecting end, with wait).
QStringList trafficEnd(const char *mode, int subnet, quint16 port, qint64 bytes, qint64 rate,
                       bool wait = false)
{
    QStringList arguments{scriptsLib() + QStringLiteral("/traffic.py"),
                          QString::fromLatin1(mode),
                          servingAddress(subnet),
                          QString::number(port),
                          QString::number(rate),
                          QString::number(TrafficSendingS),
                          QStringLiteral("--bytes"),
                          QString::number(bytes)};
    if (qstrcmp(mode, "serve") == 0)
        arguments << QStringLiteral("--after-peer");
    if (wait)
        arguments << QStringLiteral("--after-go");
    return arguments;
}

std::optional<Reading> readingOf(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "reading")
        return std::nullopt;
    return Reading{parts[1].toLongLong(), parts[2].toLongLong()};
}

std::optional<Rate> rateOf(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "rate")
        return std::nullopt;
    return Rate{parts[1].toDouble(), parts[2].toDouble()};
}

QByteArray receivedLine(qint64 received, qint64 sent)
{
    return "received " + QByteArray::number(received) + " sent " + QByteArray::number(sent);
}

// The sampler's readings and published rates, in the order printed.
struct SamplerOutput
{
    QList<Reading> readings;
    QList<Rate> rates;
};

SamplerOutput samplerOutput(const QList<QByteArray> &lines)
{
    SamplerOutput output;
    for (const QByteArray &line : lines) {
        if (const auto reading = readingOf(line))
            output.readings.append(*reading);
        else if (const auto rate = rateOf(line))
            output.rates.append(*rate);
    }
    return output;
}

} // namespace

class LinuxTrafficTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("Real traffic needs root to create network namespaces; run the test as root.");
        const Finished list =
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
        if (list.exitCode != 0)
            QSKIP(qPrintable(QStringLiteral("`ip netns` is unusable here: ") + list.errors));
        QVERIFY2(!scriptsLib().isEmpty(), "scripts/lib not found above " QT_TESTCASE_SOURCEDIR);
        m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (m_python.isEmpty())
            QSKIP("python3 is missing for the traffic: scripts/install-deps.sh installs it.");
        namespaces(QStringLiteral("down"));
    }

    void cleanupTestCase() { namespaces(QStringLiteral("down")); }

    void ratesFollowRealTraffic()
    {
        NamespaceGuard guard;
        const QString a = namespaceName('a');
        const QString b = namespaceName('b');
        // Without IPv6 chatter (router and neighbour solicitations) on the link: only the test's
        // traffic moves the counters.
        const Finished up = namespaces(QStringLiteral("up"), QStringLiteral("vtr-a"),
                                       QStringLiteral("vtr-b"), TrafficSubnet);
        if (up.exitCode == 2)
            QSKIP(qPrintable(QStringLiteral("cannot create a network namespace: ") + up.errors));
        QVERIFY2(up.exitCode == 0, qPrintable(up.errors));

        // A short exchange first: the link learns its neighbour, and the veth has received
        // bytes before the sampler takes its baseline (all-zero counters are no baseline).
        {
            exchange(TrafficSubnet, WarmUpPort, 3000, 2000);
            if (QTest::currentTestFailed())
                return;
        }

        // The measured run: connected and waiting before the sampler starts; the traffic starts
        // right after the sampler's first reading, so it fills whole sampling intervals.
        Child server(a, m_python,
                     trafficEnd("serve", TrafficSubnet, TrafficPort, OutBytes, OutRate));
        QVERIFY(server.waitForLine("listening", 10000));
        Child client(b, m_python,
                     trafficEnd("connect", TrafficSubnet, TrafficPort, InBytes, InRate, true));
        QVERIFY(client.waitForLine("connected", 10000));
        Child sampler(a, QCoreApplication::applicationFilePath(), {QStringLiteral("--sampler")});
        const std::optional<QByteArray> baselineLine = sampler.waitForLine("reading", 10000);
        QVERIFY2(baselineLine, "the sampler gave no reading inside the namespace");
        client.write("go\n");

        finishExchange(server, client, InBytes, OutBytes);
        if (QTest::currentTestFailed())
            return;
        // Two more readings after the traffic: its last interval and an idle one.
        sampler.skipPrinted();
        QVERIFY(sampler.waitForLine("reading", 5000));
        QVERIFY(sampler.waitForLine("reading", 5000));
        QVERIFY(sampler.finish(5000));

        const auto [readings, rates] = samplerOutput(sampler.lines());
        const QByteArray output = sampler.lines().join('\n');
        QVERIFY2(readings.size() >= 5, output.constData());
        QVERIFY2(!rates.isEmpty(), output.constData());

        // The counters: the veth's bytes, found through the fallback since a veth has no device,
        // grew by the payload plus TCP/IP headers and acknowledgements: at least the payload,
        // at most 6 % more (headers are 1.5 % with segmentation offload, 4.6 % per 1500-byte
        // frame without) and a few KiB of handshake.
        const qint64 in = readings.constLast().received - readings.constFirst().received;
        const qint64 out = readings.constLast().sent - readings.constFirst().sent;
        qInfo("payload in %lld, counted %lld (+%.2f %%); payload out %lld, counted %lld (+%.2f %%)",
              InBytes, in, 100.0 * double(in - InBytes) / double(InBytes), OutBytes, out,
              100.0 * double(out - OutBytes) / double(OutBytes));
        QVERIFY2(in >= InBytes && in <= InBytes + InBytes * 6 / 100 + 8192, output.constData());
        QVERIFY2(out >= OutBytes && out <= OutBytes + OutBytes * 6 / 100 + 8192,
                 output.constData());

        // The published rates: the smoothed rates of whole intervals of paced traffic come
        // within 20 % of the pace, each direction its own.
        double peakDownload = 0;
        double peakUpload = 0;
        for (const Rate &rate : rates) {
            peakDownload = std::max(peakDownload, rate.download);
            peakUpload = std::max(peakUpload, rate.upload);
        }
        qInfo("peak download %.0f B/s at a pace of %lld; peak upload %.0f B/s at a pace of %lld",
              peakDownload, InRate, peakUpload, OutRate);
        QVERIFY2(peakDownload >= 0.8 * InRate && peakDownload <= 1.2 * InRate, output.constData());
        QVERIFY2(peakUpload >= 0.8 * OutRate && peakUpload <= 1.2 * OutRate, output.constData());
        // Once the traffic has stopped, the rates fall.
        QVERIFY2(rates.constLast().download < peakDownload, output.constData());
        QVERIFY2(rates.constLast().upload < peakUpload, output.constData());
    }

    // Links of the sampler's namespace renamed while it runs, with ip as a user would. Each
    // row's commands run in that namespace, where qa and qb have carried real traffic.
    void renamesShowNoTraffic_data()
    {
        QTest::addColumn<QStringList>("commands");

        QTest::addRow("two names swapped") << QStringList{
            QStringLiteral("link set qa down"),      QStringLiteral("link set qb down"),
            QStringLiteral("link set qa name qtmp"), QStringLiteral("link set qb name qa"),
            QStringLiteral("link set qtmp name qb"), QStringLiteral("link set qa up"),
            QStringLiteral("link set qb up")};
        QTest::addRow("renamed to a new name")
            << QStringList{QStringLiteral("link set qa down"),
                           QStringLiteral("link set qa name qc"), QStringLiteral("link set qc up")};
        QTest::addRow("renamed to the name of one that went away")
            << QStringList{QStringLiteral("link del qb"), QStringLiteral("link set qa down"),
                           QStringLiteral("link set qa name qb"), QStringLiteral("link set qb up")};
    }

    void renamesShowNoTraffic()
    {
        QFETCH(QStringList, commands);

        NamespaceGuard guard;
        const Finished up =
            namespaces(QStringLiteral("up"), QStringLiteral("qa"), QStringLiteral("pa"), QaSubnet);
        if (up.exitCode == 2)
            QSKIP(qPrintable(QStringLiteral("cannot create a network namespace: ") + up.errors));
        QVERIFY2(up.exitCode == 0, qPrintable(up.errors));
        const Finished linked = namespaces(QStringLiteral("link"), QStringLiteral("qb"),
                                           QStringLiteral("pb"), QbSubnet);
        QVERIFY2(linked.exitCode == 0, qPrintable(linked.errors));
        exchange(QaSubnet, QaPort, QaBytes, 1000);
        exchange(QbSubnet, QbPort, QbBytes, 1000);
        if (QTest::currentTestFailed())
            return;

        // Two readings before, three after.
        const QString a = namespaceName('a');
        Child sampler(a, QCoreApplication::applicationFilePath(), {QStringLiteral("--sampler")});
        QVERIFY2(sampler.waitForLine("reading", 10000),
                 "the sampler gave no reading inside the namespace");
        QVERIFY(sampler.waitForLine("reading", 5000));
        for (const QString &command : commands) {
            const Finished done = run(QStringLiteral("ip"),
                                      QStringList{QStringLiteral("-n"), a} + command.split(' '));
            QVERIFY2(done.exitCode == 0, qPrintable(command + QStringLiteral(": ") + done.errors));
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY(sampler.waitForLine("reading", 5000));
        QVERIFY(sampler.finish(5000));

        const auto [readings, rates] = samplerOutput(sampler.lines());
        const QByteArray output = sampler.lines().join('\n');
        QVERIFY2(readings.size() >= 5, output.constData());
        // The counters are the links' real ones: both carried their traffic.
        QVERIFY2(readings.constFirst().received >= QaBytes + QbBytes, output.constData());
        for (qsizetype i = 1; i < readings.size(); ++i) {
            QVERIFY2(readings[i].received - readings[i - 1].received <= StrayBytes,
                     output.constData());
            QVERIFY2(readings[i].sent - readings[i - 1].sent <= StrayBytes, output.constData());
        }
        for (const Rate &rate : rates) {
            QVERIFY2(rate.download <= StrayBytes, output.constData());
            QVERIFY2(rate.upload <= StrayBytes, output.constData());
        }
    }

private:
    // Bounded traffic over the link on 169.254.SUBNET.0/30: toServing bytes from b to a,
    // toConnecting back, both as fast as they go.
    void exchange(int subnet, quint16 port, qint64 toServing, qint64 toConnecting)
    {
        Child server(namespaceName('a'), m_python,
                     trafficEnd("serve", subnet, port, toConnecting, 0));
        QVERIFY(server.waitForLine("listening", 10000));
        Child client(namespaceName('b'), m_python,
                     trafficEnd("connect", subnet, port, toServing, 0));
        finishExchange(server, client, toServing, toConnecting);
    }

    // Both ends done, each having received all the other sent.
    static void finishExchange(Child &server, Child &client, qint64 toServing, qint64 toConnecting)
    {
        QVERIFY(client.finish(30000));
        QVERIFY(server.finish(30000));
        QVERIFY2(server.lines().contains(receivedLine(toServing, toConnecting)),
                 qPrintable(server.lines().join('\n')));
        QVERIFY2(client.lines().contains(receivedLine(toConnecting, toServing)),
                 qPrintable(client.lines().join('\n')));
    }

    QString m_python;
};

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArrayView(argv[1]) == "--sampler") {
        // A child never outlives the test by much, even if nobody stops it.
        ::alarm(ChildLifetimeS);
        return runSampler(argc, argv);
    }
    QCoreApplication app(argc, argv);
    LinuxTrafficTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_linux_traffic.moc"
