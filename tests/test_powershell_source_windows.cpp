// The PowerShell source on Windows with real child processes: a stand-in powershell.exe, built
// with the tests (support/standin_powershell.c), plays PowerShell.
#include "fake_clock.h"
#include "powershell_answers.h"
#include "powershell_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <windows.h>

namespace {

// Bounded waits for child processes on a busy machine; not a measure of anything.
constexpr int WaitMs = 20000;

// Whether the process of that id is still running.
bool running(qint64 pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return alive;
}

void killIfRunning(qint64 pid)
{
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        ::TerminateProcess(process, 9);
        ::CloseHandle(process);
    }
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Built into a folder of its own beside this test.
QString standInProgram()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("standin/powershell.exe"));
}

// The stand-in first on PATH, recording into a folder of its own, in the given mode (see
// support/standin_powershell.c). Kills whatever of it a failing test left running.
class StandIn
{
public:
    explicit StandIn(const QByteArray &mode = "answer")
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(standInProgram()));
        QVERIFY(writeFile(file(QStringLiteral("mode")), mode));
        qputenv("STANDIN_DIR", QDir::toNativeSeparators(m_dir.path()).toLocal8Bit());
        qputenv("PATH", QDir::toNativeSeparators(QFileInfo(standInProgram()).path()).toLocal8Bit() +
                            ';' + qgetenv("PATH"));
        m_ok = true;
    }

    ~StandIn()
    {
        for (qint64 pid : pids() + grandchildren())
            killIfRunning(pid);
    }

    bool isReady() const { return m_ok; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The stand-ins' own process ids, and those of the copies they started.
    QList<qint64> pids() const { return pidsIn(QStringLiteral("pids")); }
    QList<qint64> grandchildren() const { return pidsIn(QStringLiteral("grandchildren")); }

private:
    QList<qint64> pidsIn(const QString &name) const
    {
        QList<qint64> result;
        const QList<QByteArray> lines = read(name).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                result.append(line.trimmed().toLongLong());
        }
        return result;
    }

    QTemporaryDir m_dir;
    bool m_ok = false;
};

// A source with its clock and a spy on its readings.
struct Rig
{
    FakeClock clock;
    PowerShellSource source{clock};
    QSignalSpy readings{&source, &PowerShellSource::readingReady};

    std::optional<CounterPair> onlyReading() const
    {
        if (readings.size() != 1)
            return std::nullopt;
        return readings.at(0).at(0).value<CounterPair>();
    }
};

QString lower(const QString &path)
{
    return QDir::fromNativeSeparators(path).toLower();
}

} // namespace

class PowerShellSourceWindowsTest : public QObject
{
    Q_OBJECT

private:
    QByteArray m_path;
    QString m_cwd;

private slots:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        m_cwd = QDir::currentPath();
    }

    void init()
    {
        // Every failure of a read is silent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    }

    void cleanup()
    {
        qputenv("PATH", m_path);
        qunsetenv("STANDIN_DIR");
        QDir::setCurrent(m_cwd);
    }

    void answers_data() { addPowerShellAnswerRows(); }

    void answers() { compareParsedPowerShellAnswer(); }

    // Through a Windows pipe: line ends and all arrive as printed.
    void answersThroughChild_data() { addPowerShellAnswerRows(); }

    void answersThroughChild()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, answered);
        QFETCH(qint64, received);
        QFETCH(qint64, sent);

        StandIn standIn;
        QVERIFY(standIn.isReady());
        QVERIFY(writeFile(standIn.file(QStringLiteral("answer")), output));
        Rig rig;
        rig.source.startRead();
        QCOMPARE(rig.source.runningReads(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        QCOMPARE(rig.readings.size(), answered ? 1 : 0);
        if (answered)
            QCOMPARE(rig.onlyReading(), (CounterPair{received, sent}));
        QCOMPARE(rig.clock.activeTimers(), 0);
        QVERIFY(!running(standIn.pids().value(0)));
    }

    void runsPowerShellWithTheQuery()
    {
        StandIn standIn;
        QVERIFY(standIn.isReady());
        QCOMPARE(lower(PowerShellSource::findProgram()), lower(standInProgram()));
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        // The arguments travel as one command line; the child's own parsing must give them back
        // exactly, spaces, pipes, dollar, braces and line feeds included.
        QList<QByteArray> arguments = standIn.read(QStringLiteral("arguments")).split('\0');
        QCOMPARE(arguments.takeLast(), QByteArray());
        QCOMPARE(arguments, (QList<QByteArray>{"-NoProfile", "-Command",
                                               "Get-NetAdapterStatistics |\n"
                                               "Where-Object { $_.ReceivedBytes -gt 0 } |\n"
                                               "Select-Object ReceivedBytes, SentBytes |\n"
                                               "ConvertTo-Json\n"}));
        // The child runs where this process runs.
        QCOMPARE(lower(QString::fromUtf8(standIn.read(QStringLiteral("cwd")))),
                 lower(QDir::currentPath()));
        // Two adapters as PowerShell prints them (an array, CRLF), summed.
        QCOMPARE(rig.onlyReading(), (CounterPair{1000000 + 5, 1000 + 7}));
    }

    // %1 holds powershell.exe, %2 does not, %3 holds a file named powershell without an
    // extension; the working directory holds powershell.exe and bin\powershell.exe. Each copy
    // of the stand-in writes down its own path, so the test sees which one ran.
    void lookupOnPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");

        QTest::addRow("not on PATH") << QStringLiteral("%2") << false;
        QTest::addRow("PATH empty") << QString() << false;
        QTest::addRow("empty entries") << QStringLiteral(";%2;;") << false;
        QTest::addRow("dot") << QStringLiteral(".;%2") << false;
        QTest::addRow("only relative entries") << QStringLiteral(".;bin") << false;
        QTest::addRow("relative entry") << QStringLiteral("bin;%2") << false;
        QTest::addRow("absolute entry after relative ones")
            << QStringLiteral(";.;bin;%2;%1") << true;
        QTest::addRow("a powershell without .exe before it") << QStringLiteral("%3;%1") << true;
    }

    void lookupOnPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, found);

        StandIn standIn;
        QVERIFY(standIn.isReady());
        QTemporaryDir work, withProgram, without, bare;
        QVERIFY(work.isValid() && withProgram.isValid() && without.isValid() && bare.isValid());
        // Windows cannot remove a working directory: leave it before the folders go.
        const auto leave = qScopeGuard([this] { QDir::setCurrent(m_cwd); });
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("bin")));
        const QString onPath = withProgram.filePath(QStringLiteral("powershell.exe"));
        for (const QString &copy : {work.filePath(QStringLiteral("powershell.exe")),
                                    work.filePath(QStringLiteral("bin/powershell.exe")), onPath,
                                    bare.filePath(QStringLiteral("powershell"))})
            QVERIFY(QFile::copy(standInProgram(), copy));
        QVERIFY(QDir::setCurrent(work.path()));
        path.replace(QStringLiteral("%1"), QDir::toNativeSeparators(withProgram.path()))
            .replace(QStringLiteral("%2"), QDir::toNativeSeparators(without.path()))
            .replace(QStringLiteral("%3"), QDir::toNativeSeparators(bare.path()));
        qputenv("PATH", path.toLocal8Bit());

        QCOMPARE(lower(PowerShellSource::findProgram()), found ? lower(onPath) : QString());
        Rig rig;
        rig.source.startRead();
        QCOMPARE(rig.source.runningReads(), found ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QCOMPARE(lower(QString::fromUtf8(standIn.read(QStringLiteral("program")))),
                 found ? lower(onPath) : QString());
    }

    void programThatCannotStartEndsTheRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(QStringLiteral("powershell.exe")), "not a program\r\n"));
        qputenv("PATH", QDir::toNativeSeparators(dir.path()).toLocal8Bit());

        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QCOMPARE(rig.readings.size(), 0);
        QCOMPARE(rig.clock.activeTimers(), 0);
    }

    // The child starts a process of its own, then hangs; at the timeout both end, the second
    // one only because the first one's job ends it.
    void hangingChildAndWhatItStartedAreKilled_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addRow("prints nothing") << QByteArray("hang");
        QTest::addRow("prints an answer but never exits") << QByteArray("answer-hang");
    }

    void hangingChildAndWhatItStartedAreKilled()
    {
        QFETCH(QByteArray, mode);

        StandIn standIn(mode);
        QVERIFY(standIn.isReady());
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(standIn.grandchildren().size(), 1, WaitMs);
        const qint64 child = standIn.pids().value(0);
        const qint64 grandchild = standIn.grandchildren().value(0);

        rig.clock.advance(PowerShellSource::TimeoutMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(rig.source.runningReads(), 1);
        QVERIFY(running(child));
        QVERIFY(running(grandchild));

        rig.clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!running(child), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!running(grandchild), WaitMs);
        QCOMPARE(rig.readings.size(), 0);
        QCOMPARE(rig.clock.activeTimers(), 0);
    }

    // A process the child left behind ends with the read; the answer still counts.
    void childrenOfAnAnsweringChildEndWithTheRead()
    {
        StandIn standIn("answer-leave");
        QVERIFY(standIn.isReady());
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        QCOMPARE(rig.onlyReading(), (CounterPair{1000000 + 5, 1000 + 7}));
        QCOMPARE(standIn.grandchildren().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!running(standIn.grandchildren().value(0)), WaitMs);
    }

    void floodingChildIsKilled()
    {
        StandIn standIn("flood");
        QVERIFY(standIn.isReady());
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!running(standIn.pids().value(0)), WaitMs);
        QCOMPARE(rig.readings.size(), 0);
    }

    void deletingSourceKillsChildrenAndWhatTheyStarted()
    {
        StandIn standIn("hang");
        QVERIFY(standIn.isReady());
        FakeClock clock;
        auto source = std::make_unique<PowerShellSource>(clock);
        source->startRead();
        source->startRead();
        QTRY_COMPARE_WITH_TIMEOUT(standIn.grandchildren().size(), 2, WaitMs);

        source.reset();
        for (qint64 pid : standIn.pids() + standIn.grandchildren())
            QTRY_VERIFY2_WITH_TIMEOUT(!running(pid), qPrintable(QString::number(pid)), WaitMs);
        QCOMPARE(clock.activeTimers(), 0);
    }
};

QTEST_GUILESS_MAIN(PowerShellSourceWindowsTest)
#include "test_powershell_source_windows.moc"
