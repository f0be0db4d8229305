#include "fake_clock.h"
#include "local_server.h"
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

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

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

// This program, started again with the socket's name in this variable and a number as its
// argument, is a client that opens that many connections one after another, says nothing on any
// of them and keeps them all until it is killed; it says "connected" with how many it opened.
const char *const IdleClientVariable = "VANTREL_SINGLE_INSTANCE_IDLE_CLIENT";

int runIdleClient(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString name = qEnvironmentVariable(IdleClientVariable);
    const int count = QCoreApplication::arguments().value(1).toInt();
#ifdef Q_OS_UNIX
    // Enough descriptors of its own for all of them, whatever the gauge has.
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    int connected = 0;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(name);
        if (socket->waitForConnected(5000))
            ++connected;
        sockets.push_back(std::move(socket));
    }
    QFile out;
    if (!out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    out.write("connected " + QByteArray::number(connected) + '\n');
    return QCoreApplication::exec();
}

#ifdef Q_OS_UNIX
// Lowers this process's soft limit of descriptors for as long as it lives; with exhaust(), also
// takes every descriptor still free below it.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_old) == 0;
        rlimit lowered = m_old;
        lowered.rlim_cur = std::min(soft, m_old.rlim_cur);
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit()
    {
        giveBack();
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

    bool isLowered() const { return m_ok; }
    // True once the next descriptor cannot be had.
    bool exhaust()
    {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return errno == EMFILE;
            m_taken.push_back(fd);
        }
    }
    void giveBack()
    {
        for (int fd : m_taken)
            ::close(fd);
        m_taken.clear();
    }

private:
    rlimit m_old = {};
    bool m_ok = false;
    std::vector<int> m_taken;
};

// How many descriptors this process has open.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::System | QDir::NoDotAndDotDot)
                   .size());
}
#endif

std::unique_ptr<QProcess> startIdleClient(const QString &name, int connections)
{
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(IdleClientVariable), name);
    client->setProcessEnvironment(environment);
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(QCoreApplication::applicationFilePath(), {QString::number(connections)});
    return client;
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

// Whether the probe has ended or ends soon: one whose end was already heard while its last line
// was read is not waited for again (waitForFinished would say false for it).
bool ends(QProcess &probe)
{
    return probe.state() == QProcess::NotRunning || probe.waitForFinished(10000);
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
// holds 108 bytes; the gauge takes two less, as Qt's local server does).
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

    // A connection that has not asked for anything in time is closed, whether it said nothing
    // or half a request; one that asks in time is answered.
    void silentConnectionIsClosedInTime_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::addRow("nothing") << QByteArray();
        QTest::addRow("half a request") << QByteArray("sho");
    }

    void silentConnectionIsClosedInTime()
    {
        QFETCH(QByteArray, said);
        FakeClock clock;
        const QString name = socketPath("j");
        SingleInstance gauge(name, clock);
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);

        std::vector<std::unique_ptr<QLocalSocket>> silent;
        for (int i = 0; i < 3; ++i) {
            silent.push_back(std::make_unique<QLocalSocket>());
            silent.back()->connectToServer(name);
            QVERIFY(silent.back()->waitForConnected(5000));
            // Sent while this thread's event loop runs: a Windows pipe takes it only as the gauge
            // reads it.
            silent.back()->write(said);
        }
        // A request after them: once it is taken, they have all been taken too.
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);

        const auto closedByTheGauge = [&silent] {
            return int(std::ranges::count_if(silent, [](const auto &socket) {
                return socket->state() == QLocalSocket::UnconnectedState;
            }));
        };
        clock.advance(SingleInstance::RequestTimeoutMs - 1);
        // Another request, and the time it takes, lets any closing be seen.
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 2);
        QCOMPARE(closedByTheGauge(), 0);

        clock.advance(1);
        QTRY_COMPARE(closedByTheGauge(), 3);
        QCOMPARE(shown.count(), 2);
    }

    // A client that opens connection after connection and says nothing, more of them than the
    // usual limit of a desktop session's descriptors, neither takes them all nor keeps a later
    // start out, while it holds them and after it has gone.
    void manyIdleConnectionsKeepNoStartOut()
    {
        const QString name = socketPath("k");
#ifdef Q_OS_UNIX
        DescriptorLimit limit(1024);
        QVERIFY(limit.isLowered());
        const int before = openDescriptors();
#endif
        SingleInstance gauge(name);
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);

        auto client = startIdleClient(name, 1100);
        QTRY_VERIFY_WITH_TIMEOUT(client->canReadLine(), 120000);
        qDebug() << client->readLine().trimmed();
#ifdef Q_OS_UNIX
        QVERIFY2(openDescriptors() < before + SingleInstance::MaxConnections + 16,
                 qPrintable(QStringLiteral("%1 descriptors open, %2 before")
                                .arg(openDescriptors())
                                .arg(before)));
#endif
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);

        client->kill();
        QVERIFY(client->waitForFinished(10000));
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 2);
    }

#ifdef Q_OS_UNIX
    // Out of descriptors, the server cannot take a connection and stops listening, its socket
    // removed; the gauge listens again, on a socket made again, as soon as it can. (Elsewhere
    // there is no limit of descriptors to lower.)
    void outOfDescriptorsTheGaugeListensAgain()
    {
        FakeClock clock;
        const QString name = socketPath("l");
        SingleInstance gauge(name, clock);
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);

        // Connected before the descriptors run out; the gauge takes the connection after.
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(5000));
        {
            DescriptorLimit limit(rlim_t(openDescriptors()) + 8);
            QVERIFY(limit.isLowered());
            QVERIFY(limit.exhaust());
            QTRY_VERIFY(!QFile::exists(name));
            // Tries at once, and fails while none are free (the server's own went with it).
            QVERIFY(limit.exhaust());
            clock.advance(0);
            QVERIFY(!QFile::exists(name));
        }
        clock.advance(SingleInstance::RelistenMs);
        QVERIFY(QFile::exists(name));
        QVERIFY(askFromElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);
    }
#endif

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
                    QVERIFY(ends(*probe));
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
        QVERIFY(ends(*later));
        QCOMPARE(later->exitCode(), 0);
        QByteArray heard;
        QTRY_VERIFY((heard += first->readAll()).contains("request"));
        first->kill();
        first->waitForFinished();
    }

#ifdef Q_OS_LINUX
    // A server that stops removes its own socket, never one made in its place since (its own
    // removed meanwhile); the one there goes on answering.
    void stoppingLeavesASocketMadeInItsPlace()
    {
        const QString name = socketPath("m");
        auto first = std::make_unique<LocalServer>();
        QVERIFY(first->listen(name));
        LocalServer::removeServer(name);
        LocalServer second;
        QVERIFY(second.listen(name));
        first.reset();
        QVERIFY(QFile::exists(name));

        QSignalSpy connected(&second, &LocalServer::newConnection);
        QVERIFY(fromElsewhere([name] { return sendToLocalServer(name, "show\n", 5000); }));
        QTRY_VERIFY(!connected.isEmpty());
        QVERIFY(second.nextPendingConnection());
    }
#endif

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
    if (qEnvironmentVariableIsSet(IdleClientVariable))
        return runIdleClient(argc, argv);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_single_instance.moc"
