#include "single_instance.h"
#include "termination_requests.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <memory>

namespace {

// This program, started again with a socket's name in this variable, is a stand-in gauge: it
// watches for termination requests, claims the name, says "first", waits for a moment in a loop
// of its own as start-up does, says "running" and runs its main loop until it ends.
const char *const ProbeVariable = "VANTREL_TERMINATION_PROBE";
// A signal the stand-in ignores from its start, as nohup makes it.
const char *const IgnoredVariable = "VANTREL_TERMINATION_PROBE_IGNORED";
// A signal the stand-in sends itself during start-up, before its main loop runs.
const char *const EarlyVariable = "VANTREL_TERMINATION_PROBE_EARLY";

int runProbe(int argc, char *argv[])
{
    if (const int ignored = qEnvironmentVariableIntValue(IgnoredVariable))
        ::signal(ignored, SIG_IGN);
    QCoreApplication app(argc, argv);
    const TerminationRequests endWhenAsked;
    SingleInstance instance(qEnvironmentVariable(ProbeVariable));
    QFile out;
    if (!out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered) || !instance.claim())
        return 2;
    out.write("first\n");
    if (const int early = qEnvironmentVariableIntValue(EarlyVariable))
        ::raise(early);
    QEventLoop startUp;
    QTimer::singleShot(100, &startUp, &QEventLoop::quit);
    startUp.exec();
    out.write("running\n");
    return QCoreApplication::exec();
}

std::unique_ptr<QProcess> startProbe(const QString &name, int ignored = 0, int early = 0)
{
    auto probe = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(ProbeVariable), name);
    environment.insert(QLatin1String(IgnoredVariable), QString::number(ignored));
    environment.insert(QLatin1String(EarlyVariable), QString::number(early));
    probe->setProcessEnvironment(environment);
    probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe->start(QCoreApplication::applicationFilePath(), {});
    return probe;
}

// Waits for the probe to say a line, and gives it.
QByteArray said(QProcess &probe)
{
    while (!probe.canReadLine()) {
        if (!probe.waitForReadyRead(10000))
            return "nothing";
    }
    return probe.readLine().trimmed();
}

// The signals a process catches or ignores, from the kernel's account of it ("SigCgt", "SigIgn").
bool signalIn(qint64 pid, const char *set, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray field = QByteArray(set) + ":";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return (line.mid(field.size()).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

} // namespace

class TerminationRequestsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // Each request ends the gauge as "Exit" does: status 0, and its socket and lock removed, so
    // that nothing of it stays. One that comes during start-up is not lost.
    void requestEndsTheGaugeCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("duringStartUp");
        QTest::addRow("SIGTERM") << int(SIGTERM) << false;
        QTest::addRow("SIGINT") << int(SIGINT) << false;
        QTest::addRow("SIGHUP") << int(SIGHUP) << false;
        QTest::addRow("SIGTERM during start-up") << int(SIGTERM) << true;
    }

    void requestEndsTheGaugeCleanly()
    {
        QFETCH(int, signal);
        QFETCH(bool, duringStartUp);
        const QString name = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        auto gauge = startProbe(name, 0, duringStartUp ? signal : 0);
        QCOMPARE(said(*gauge), QByteArray("first"));
        QVERIFY(QFile::exists(name));
        QVERIFY(QFile::exists(name + QStringLiteral(".lock")));
        if (!duringStartUp) {
            QCOMPARE(said(*gauge), QByteArray("running"));
            ::kill(pid_t(gauge->processId()), signal);
        }
        QVERIFY(gauge->waitForFinished(10000));
        QCOMPARE(gauge->exitStatus(), QProcess::NormalExit);
        QCOMPARE(gauge->exitCode(), 0);
        QVERIFY(!QFile::exists(name));
        QVERIFY(!QFile::exists(name + QStringLiteral(".lock")));

        // And the next one starts as the first did.
        auto next = startProbe(name);
        QCOMPARE(said(*next), QByteArray("first"));
        next->kill();
        next->waitForFinished();
    }

    // A signal ignored when the gauge started (nohup) was meant to be: it stays ignored, and the
    // others are still taken.
    void signalIgnoredAtStartStaysIgnored()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/status")))
            QSKIP(
                "No /proc/PID/status to read a process's signal dispositions from (Linux has it).");
        const QString name = m_dir.filePath(QStringLiteral("nohup"));
        auto gauge = startProbe(name, SIGHUP);
        QCOMPARE(said(*gauge), QByteArray("first"));
        const qint64 pid = gauge->processId();
        QVERIFY(signalIn(pid, "SigIgn", SIGHUP));
        QVERIFY(!signalIn(pid, "SigCgt", SIGHUP));
        QVERIFY(signalIn(pid, "SigCgt", SIGTERM));
        QVERIFY(signalIn(pid, "SigCgt", SIGINT));
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(gauge->waitForFinished(10000));
        QCOMPARE(gauge->exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(ProbeVariable))
        return runProbe(argc, argv);
    QCoreApplication app(argc, argv);
    TerminationRequestsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_termination_requests.moc"
