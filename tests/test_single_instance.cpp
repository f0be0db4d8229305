#include "single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace {

// This program, started again with the socket's name in this variable, is a stand-in gauge:
// it claims the name (the gauge's own places where the name is empty), says "first" or "shown",
// and the first one answers until it is killed, writing a line for every show request.
const char *const ProbeVariable = "VANTREL_SINGLE_INSTANCE_PROBE";

int runProbe(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString name = qEnvironmentVariable(ProbeVariable);
    std::unique_ptr<SingleInstance> made = name.isEmpty() ? std::make_unique<SingleInstance>()
                                                          : std::make_unique<SingleInstance>(name);
    SingleInstance &instance = *made;
    QFile out;
    if (!out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    const auto say = [&out](QByteArrayView line) { out.write(line.toByteArray() + '\n'); };
    if (!instance.claim()) {
        say("shown");
        return 0;
    }
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&say] { say("request"); });
    say("first");
    return QCoreApplication::exec();
}

// Runs work on a thread of its own, as a later start runs in a process of its own, while this
// thread's event loop runs and the gauge here takes requests. (A Windows pipe buffers nothing: a
// write ends only when the other end reads it.)
template<typename Work> auto fromElsewhere(Work work)
{
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return done.get();
}

bool askFromElsewhere(const QString &name)
{
    return fromElsewhere([name] {
        SingleInstance later(name);
        return later.askRunningToShow();
    });
}

std::unique_ptr<QProcess>
startProbe(const QString &name,
           QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    auto probe = std::make_unique<QProcess>();
    environment.insert(QLatin1String(ProbeVariable), name);
    probe->setProcessEnvironment(environment);
    probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe->start(QCoreApplication::applicationFilePath(), {});
    return probe;
}

// The first line a probe says.
QByteArray said(QProcess &probe)
{
    return probe.waitForReadyRead(10000) ? probe.readLine().trimmed() : QByteArray("nothing");
}

// A lock file as a gauge with that process number leaves it when it ends without removing it.
bool leaveLock(const QString &path, qint64 pid)
{
    QLockFile model(path + QStringLiteral(".model"));
    if (!model.tryLock(0))
        return false;
    QFile modelFile(model.fileName());
    if (!modelFile.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = modelFile.readAll().split('\n');
    modelFile.close();
    model.unlock();
    lines[0] = QByteArray::number(pid);
    QFile lock(path);
    return lock.open(QIODevice::WriteOnly) && lock.write(lines.join('\n')) > 0;
}

// A program that runs until it is killed, and is no gauge.
void startOtherProgram(QProcess &process)
{
#ifdef Q_OS_WIN
    process.start(QStringLiteral("cmd.exe"), {}); // waits for its input
#else
    process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
#endif
}

// The socket's name in a folder, and the longest path a socket can have (a Linux socket address
// holds 108 bytes; Qt takes two less).
const QLatin1String SocketName("net-vantrel.socket");
constexpr int LongestSocketPath = 106;

QStringList socketsIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::System | QDir::Hidden);
}

// What the host's folders are like: the runtime folder as it should be, as long as a socket's
// path allows, missing, open to others, a file, one the user may not write to, too long; or, on
// Windows, the temporary folder missing.
enum class Host {
    Runtime,
    LongestRuntime,
    NoRuntime,
    OpenRuntime,
    FileRuntime,
    ProcSysRuntime,
    TooLongRuntime,
    TemporaryMissing
};
// Where the gauges are seen to meet (a Windows pipe is not seen).
enum class Meeting { InRuntime, InOwnFolder, Unseen };

} // namespace

Q_DECLARE_METATYPE(Host)
Q_DECLARE_METATYPE(Meeting)

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString socketPath(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void secondStartShowsTheFirst()
    {
        SingleInstance first(socketPath("a"));
        QVERIFY(!first.askRunningToShow()); // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        QVERIFY(askFromElsewhere(socketPath("a")));
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(askFromElsewhere(socketPath("a")));
        QTRY_COMPARE(shown.count(), 2);
    }

    void socketOfACrashedGaugeIsReplaced()
    {
        const QString path = socketPath("b");
        {
            QFile leftover(path);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance gauge(path);
        QVERIFY(!gauge.askRunningToShow());
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);
        QVERIFY(askFromElsewhere(path));
        QTRY_COMPARE(shown.count(), 1);
    }

    // A gauge that does not take the request at once (busy, or swapped out) finds it waiting, or
    // is asked again until it takes it; a request that never arrived does not count as asked.
    void busyGaugeIsAskedUntilItTakesTheRequest_data()
    {
        QTest::addColumn<int>("busyMs");
        QTest::addRow("shorter than one attempt waits") << 200;
        QTest::addRow("longer than one attempt waits") << 3 * 500;
    }

    void busyGaugeIsAskedUntilItTakesTheRequest()
    {
        QFETCH(int, busyMs);
        const QString name = socketPath("g");
        SingleInstance gauge(name);
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);
        auto later = std::async(std::launch::async, [name] {
            SingleInstance instance(name);
            return instance.claim();
        });
        // Busy: this thread's event loop does not run.
        later.wait_for(std::chrono::milliseconds(busyMs));
        while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        QVERIFY(!later.get());
        QTRY_COMPARE(shown.count(), 1);
    }

    void onlyTheShowRequestCounts_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("other word") << QByteArray("quit\n");
        QTest::addRow("no line end, then hang up") << QByteArray("show");
        QTest::addRow("flood") << QByteArray(100000, 'x');
    }

    void onlyTheShowRequestCounts()
    {
        QFETCH(QByteArray, message);
        SingleInstance gauge(socketPath("c"));
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);

        const QString name = socketPath("c");
        QVERIFY(fromElsewhere([name, message] {
            QLocalSocket client;
            client.connectToServer(name);
            if (!client.waitForConnected(5000))
                return false;
            client.write(message);
            client.waitForBytesWritten(5000);
            client.disconnectFromServer();
            return true;
        }));
        // A proper request afterwards still works, and is the only one counted.
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);
    }

    void gaugesStartedAtOnceLeaveOne()
    {
        const QString name = socketPath("e");
        std::vector<std::unique_ptr<QProcess>> probes;
        for (int i = 0; i < 5; ++i)
            probes.push_back(startProbe(name));
        QProcess *first = nullptr;
        int shown = 0;
        for (auto &probe : probes) {
            QVERIFY(probe->waitForReadyRead(10000));
            const QByteArray said = probe->readLine().trimmed();
            if (said == "first") {
                QVERIFY2(!first, "two gauges both think they are the first");
                first = probe.get();
            } else {
                QCOMPARE(said, QByteArray("shown"));
                // It may have been seen to end already, while its line was waited for.
                if (probe->state() != QProcess::NotRunning)
                    QVERIFY(probe->waitForFinished(10000));
                QCOMPARE(probe->exitStatus(), QProcess::NormalExit);
                QCOMPARE(probe->exitCode(), 0);
                ++shown;
            }
        }
        QVERIFY(first);
        QCOMPARE(shown, 4);
        // Every later start reached the one that runs.
        QByteArray heard;
        QTRY_COMPARE((heard += first->readAll()).count("request"), 4);

        // A start after them still brings it back.
        SingleInstance later(name);
        QVERIFY(!later.claim(1000));
        QTRY_COMPARE((heard += first->readAll()).count("request"), 5);
        first->kill();
        first->waitForFinished();
    }

    void lockOfACrashedGaugeIsTakenOver()
    {
        const QString name = socketPath("f");
        auto crashed = startProbe(name);
        QVERIFY(crashed->waitForReadyRead(10000));
        QCOMPARE(crashed->readLine().trimmed(), QByteArray("first"));
        crashed->kill(); // no chance to remove its lock or its socket
        crashed->waitForFinished();
        QVERIFY(QFile::exists(name + QStringLiteral(".lock")));

        SingleInstance next(name);
        QVERIFY(next.claim(1000));
        QSignalSpy shown(&next, &SingleInstance::showRequested);
        QVERIFY(!fromElsewhere([name] {
            SingleInstance later(name);
            return later.claim(1000);
        }));
        QTRY_COMPARE(shown.count(), 1);
    }

    // A lock left behind that names a process which cannot be a gauge holding it: this very one
    // (Wine gives a new process the number of one that ended, at once), or one that is no gauge.
    void lockNamingNoRunningGaugeIsTakenOver_data()
    {
        QTest::addColumn<bool>("thisProcess");
        QTest::addRow("this very process") << true;
        QTest::addRow("a process that is not a gauge") << false;
    }

    void lockNamingNoRunningGaugeIsTakenOver()
    {
        QFETCH(bool, thisProcess);
        QProcess other;
        qint64 pid = QCoreApplication::applicationPid();
        if (!thisProcess) {
            startOtherProgram(other);
            QVERIFY(other.waitForStarted());
            pid = other.processId();
        }
        const QString name = socketPath(thisProcess ? "h" : "i");
        QVERIFY(leaveLock(name + QStringLiteral(".lock"), pid));

        SingleInstance gauge(name);
        const bool claimed = gauge.claim(1000);
        other.kill();
        other.waitForFinished();
        QVERIFY(claimed);
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);
    }

    // Whatever the host's folders are like, a gauge starts, and a later one finds it where only
    // their user can write: the session's runtime folder where it is fit for that, else a folder
    // of the user's own in the temporary folder.
    void gaugesMeetInAFolderOfTheirUsersOwn_data()
    {
        QTest::addColumn<Host>("host");
        QTest::addColumn<Meeting>("meetIn");
#ifdef Q_OS_WIN
        QTest::addRow("TEMP and TMP missing") << Host::TemporaryMissing << Meeting::Unseen;
#else
        QTest::addRow("runtime folder as it should be") << Host::Runtime << Meeting::InRuntime;
        QTest::addRow("runtime folder as long as fits a socket")
            << Host::LongestRuntime << Meeting::InRuntime;
        QTest::addRow("no runtime folder") << Host::NoRuntime << Meeting::InOwnFolder;
        QTest::addRow("runtime folder open to others") << Host::OpenRuntime << Meeting::InOwnFolder;
        QTest::addRow("runtime folder a file") << Host::FileRuntime << Meeting::InOwnFolder;
        QTest::addRow("runtime folder /proc/sys") << Host::ProcSysRuntime << Meeting::InOwnFolder;
        QTest::addRow("runtime folder too long for a socket")
            << Host::TooLongRuntime << Meeting::InOwnFolder;
#endif
    }

    void gaugesMeetInAFolderOfTheirUsersOwn()
    {
        QFETCH(Host, host);
        QFETCH(Meeting, meetIn);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString temporary = base.filePath(QStringLiteral("tmp"));
        QString runtime = base.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(temporary));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        switch (host) {
        case Host::LongestRuntime:
        case Host::TooLongRuntime: {
            // Grown to a socket's path of the longest that fits, or one byte more.
            const int length = LongestSocketPath + (host == Host::TooLongRuntime ? 1 : 0);
            runtime += QLatin1Char('/');
            runtime += QString(length - runtime.size() - SocketName.size() - 1, QLatin1Char('r'));
            QCOMPARE(QDir(runtime).filePath(SocketName).size(), length);
            Q_FALLTHROUGH();
        }
        case Host::Runtime:
        case Host::OpenRuntime:
            QVERIFY(QDir().mkpath(runtime));
            QVERIFY(QFile::setPermissions(
                runtime, QFile::Permissions(host == Host::OpenRuntime ? 0x7755 : 0x7700)));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            break;
        case Host::FileRuntime: {
            QFile file(runtime);
            QVERIFY(file.open(QIODevice::WriteOnly));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            break;
        }
        case Host::ProcSysRuntime:
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/proc/sys"));
            break;
        case Host::NoRuntime:
            break;
        case Host::TemporaryMissing: {
            const QString missing =
                QDir::toNativeSeparators(base.filePath(QStringLiteral("missing")));
            environment.insert(QStringLiteral("TEMP"), missing);
            environment.insert(QStringLiteral("TMP"), missing);
            break;
        }
        }

        auto first = startProbe(QString(), environment);
        QCOMPARE(said(*first), QByteArray("first"));
        if (meetIn == Meeting::InRuntime) {
            QCOMPARE(socketsIn(runtime).size(), 1);
        } else if (meetIn == Meeting::InOwnFolder) {
            QVERIFY2(socketsIn(temporary).isEmpty(), "not in the shared temporary folder itself");
            const QFileInfoList own =
                QDir(temporary).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
            QCOMPARE(own.size(), 1);
            QCOMPARE(own.first().ownerId(), QFileInfo(temporary).ownerId());
            QCOMPARE(int(own.first().permissions() & 0x7077), 0x7000);
            QCOMPARE(socketsIn(own.first().filePath()).size(), 1);
        }
        auto later = startProbe(QString(), environment);
        QCOMPARE(said(*later), QByteArray("shown"));
        QVERIFY(later->waitForFinished(10000));
        QCOMPARE(later->exitCode(), 0);
        QByteArray heard;
        QTRY_VERIFY((heard += first->readAll()).contains("request"));
        first->kill();
        first->waitForFinished();
    }

#ifndef Q_OS_WIN
    // (On Windows the socket is a named pipe, with an access list instead of permissions.)
    void socketIsPrivateToTheUser()
    {
        SingleInstance gauge(socketPath("d"));
        QVERIFY(gauge.listen());
        const QFile::Permissions p = QFile::permissions(socketPath("d"));
        QVERIFY(p & QFile::WriteOwner);
        QVERIFY(
            !(p & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadGroup | QFile::ReadOther)));
    }
#endif
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(ProbeVariable))
        return runProbe(argc, argv);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_single_instance.moc"
