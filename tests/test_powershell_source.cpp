#include "fake_clock.h"
#include "powershell_answers.h"
#include "powershell_source.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Bounded waits for child processes on a busy machine; not a measure of anything.
constexpr int WaitMs = 20000;

const QByteArray OneAdapter = R"({"ReceivedBytes": 1, "SentBytes": 2})";

// What is found as powershell on PATH.
enum class Program { StandIn, Missing, Unstartable };

// Stand-in lines that start a child of the stand-in's own and record its pid.
const QByteArray GrandchildOnOutput = "sleep 1000 &\n"
                                      "echo $! >> \"$STANDIN_DIR/grandchildren\"\n";
const QByteArray GrandchildElsewhere = "sleep 1000 > /dev/null &\n"
                                       "echo $! >> \"$STANDIN_DIR/grandchildren\"\n";

// False once pid has been reaped; a zombie still counts as existing.
bool exists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Whether pid, a descendant of this test process, has ended. Orphans come back to this process
// (see initTestCase), so a dead one is reaped here and leaves no zombie behind.
bool ended(qint64 pid)
{
    const pid_t reaped = ::waitpid(pid_t(pid), nullptr, WNOHANG);
    return reaped == pid_t(pid) || (reaped == -1 && !exists(pid));
}

qsizetype openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

// Whether pid is a live process started by this test process.
bool isOurChild(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...", where the name may hold anything.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 && fields.at(1).toLongLong() == qint64(::getpid());
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool writeScript(const QString &path, const QByteArray &body)
{
    return writeFile(path, "#!/bin/sh\n" + body + "\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A stand-in for powershell, first on PATH: records its arguments (NUL-separated), its
// working directory and its process id into the directory named by STANDIN_DIR, then runs
// body. Kills whatever of its children and their recorded children a failing test left behind.
class StandIn
{
public:
    explicit StandIn(const QByteArray &body)
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeScript(program(), "printf '%s\\0' \"$@\" > \"$STANDIN_DIR/arguments\"\n"
                                       "pwd -P > \"$STANDIN_DIR/cwd\"\n"
                                       "echo $$ >> \"$STANDIN_DIR/pids\"\n" +
                                           body));
        qputenv("STANDIN_DIR", QFile::encodeName(m_dir.path()));
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + qgetenv("PATH"));
        m_ok = true;
    }

    ~StandIn()
    {
        for (qint64 pid : pids()) {
            if (isOurChild(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
        // Their sources are gone by now, so a grandchild still running has come back to this
        // process as an orphan.
        for (qint64 pid : grandchildren()) {
            if (isOurChild(pid)) {
                ::kill(pid_t(pid), SIGKILL);
                ::waitpid(pid_t(pid), nullptr, 0);
            }
        }
    }

    bool isReady() const { return m_ok; }
    QString program() const { return m_dir.filePath(QStringLiteral("powershell")); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The stand-ins' own pids, and those of the children they recorded.
    QList<qint64> pids() const { return pidsIn(QStringLiteral("pids")); }
    QList<qint64> grandchildren() const { return pidsIn(QStringLiteral("grandchildren")); }

private:
    QList<qint64> pidsIn(const QString &name) const
    {
        QList<qint64> result;
        const QList<QByteArray> lines = read(name).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.isEmpty())
                result.append(line.toLongLong());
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

} // namespace

class PowerShellSourceTest : public QObject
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
        // A stand-in's child orphaned by a kill comes back here rather than to init, so tests
        // can see it end, reap it, and kill it when a test fails.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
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
        QLoggingCategory::setFilterRules(QString());
    }

    void answers_data() { addPowerShellAnswerRows(); }

    void answers() { compareParsedPowerShellAnswer(); }

    void answersThroughChild_data() { answers_data(); }

    void answersThroughChild()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, answered);
        QFETCH(qint64, received);
        QFETCH(qint64, sent);

        StandIn standIn("exec cat \"$STANDIN_DIR/answer\"");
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
        QVERIFY(!exists(standIn.pids().value(0)));
    }

    void runsPowerShellWithTheQuery()
    {
        StandIn standIn("printf '%s' '" + OneAdapter + "'");
        QVERIFY(standIn.isReady());
        QCOMPARE(PowerShellSource::findProgram(), standIn.program());
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        QList<QByteArray> arguments = standIn.read(QStringLiteral("arguments")).split('\0');
        QCOMPARE(arguments.takeLast(), QByteArray());
        QCOMPARE(arguments, (QList<QByteArray>{"-NoProfile", "-Command",
                                               "Get-NetAdapterStatistics |\n"
                                               "Where-Object { $_.ReceivedBytes -gt 0 } |\n"
                                               "Select-Object ReceivedBytes, SentBytes |\n"
                                               "ConvertTo-Json\n"}));
        // The child runs where this process runs.
        QCOMPARE(QString::fromLocal8Bit(standIn.read(QStringLiteral("cwd")).trimmed()),
                 QDir(QDir::currentPath()).canonicalPath());
        QCOMPARE(rig.onlyReading(), (CounterPair{1, 2}));
    }

    // %1 is a directory holding powershell, %2 one without; the working directory holds
    // ./powershell and ./bin/powershell. Each powershell leaves a marker beside itself.
    void lookupOnPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");

        QTest::addRow("not on PATH") << QStringLiteral("%2") << false;
        QTest::addRow("PATH empty") << QString() << false;
        QTest::addRow("empty entry (the working directory)") << QStringLiteral(":%2::") << false;
        QTest::addRow("dot") << QStringLiteral(".:%2") << false;
        QTest::addRow("only relative entries") << QStringLiteral(".:bin") << false;
        QTest::addRow("relative directory") << QStringLiteral("bin:%2") << false;
        QTest::addRow("absolute entry after relative ones")
            << QStringLiteral(":.:bin:%2:%1") << true;
    }

    void lookupOnPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, found);

        const QByteArray marker = "echo ran > \"$0.ran\"";
        QTemporaryDir work, withProgram, without;
        QVERIFY(work.isValid() && withProgram.isValid() && without.isValid());
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("bin")));
        const QString local = work.filePath(QStringLiteral("powershell"));
        const QString localBin = work.filePath(QStringLiteral("bin/powershell"));
        const QString onPath = withProgram.filePath(QStringLiteral("powershell"));
        for (const QString &program : {local, localBin, onPath})
            QVERIFY(writeScript(program, marker));
        QVERIFY(QDir::setCurrent(work.path()));
        path.replace(QStringLiteral("%1"), withProgram.path())
            .replace(QStringLiteral("%2"), without.path());
        qputenv("PATH", QFile::encodeName(path));

        QCOMPARE(PowerShellSource::findProgram(), found ? onPath : QString());

        Rig rig;
        rig.source.startRead();
        QCOMPARE(rig.source.runningReads(), found ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QCOMPARE(QFile::exists(onPath + QStringLiteral(".ran")), found);
        QVERIFY(!QFile::exists(local + QStringLiteral(".ran")));
        QVERIFY(!QFile::exists(localBin + QStringLiteral(".ran")));
        QCOMPARE(rig.readings.size(), 0);
    }

    void programThatCannotStartEndsTheRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("powershell"));
        QVERIFY(writeFile(program, "#!/nonexistent/interpreter\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(dir.path()));

        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QCOMPARE(rig.readings.size(), 0);
        QCOMPARE(rig.clock.activeTimers(), 0);
    }

    void hangingChildIsKilledAtTimeout_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("grandchildren");

        QTest::addRow("prints nothing") << QByteArray("exec sleep 1000") << 0;
        QTest::addRow("prints an answer but never exits")
            << QByteArray("printf '%s' '" + OneAdapter + "'\nexec sleep 1000") << 0;
        QTest::addRow("started a child that holds the output open")
            << GrandchildOnOutput + "exec sleep 1000" << 1;
        QTest::addRow("started a child writing elsewhere")
            << GrandchildElsewhere + "exec sleep 1000" << 1;
        QTest::addRow("started two children, then waits for them")
            << GrandchildOnOutput + GrandchildElsewhere + "wait" << 2;
    }

    void hangingChildIsKilledAtTimeout()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, grandchildren);

        StandIn standIn(body);
        QVERIFY(standIn.isReady());
        const qsizetype filesBefore = openFiles();
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(standIn.pids().size(), 1, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.grandchildren().size(), grandchildren, WaitMs);
        const qint64 pid = standIn.pids().constFirst();

        rig.clock.advance(PowerShellSource::TimeoutMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(rig.source.runningReads(), 1);
        QVERIFY(isOurChild(pid));
        for (qint64 grandchild : standIn.grandchildren())
            QVERIFY(!ended(grandchild));

        rig.clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QVERIFY(!exists(pid));
        for (qint64 grandchild : standIn.grandchildren())
            QTRY_VERIFY2_WITH_TIMEOUT(ended(grandchild), qPrintable(QString::number(grandchild)),
                                      WaitMs);
        QCOMPARE(openFiles(), filesBefore);
        QCOMPARE(rig.readings.size(), 0);
        QCOMPARE(rig.clock.activeTimers(), 0);
    }

    void floodingChildIsKilled_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("answered");

        // A valid answer padded with white space to the given size.
        const auto padded = [](qint64 size) {
            return OneAdapter + QByteArray(size - OneAdapter.size(), ' ');
        };
        const QByteArray cat = "exec cat \"$STANDIN_DIR/answer\"";
        QTest::addRow("exactly the limit is read")
            << cat << padded(PowerShellSource::MaxOutputBytes) << true;
        QTest::addRow("one byte over the limit")
            << cat << padded(PowerShellSource::MaxOutputBytes + 1) << false;
        // 2 MiB of lines from shell builtins, then no exit: only a kill ends it, and a broken
        // limit cannot eat the machine's memory.
        const QByteArray flood = "i=0\nwhile [ $i -lt 2048 ]; do echo " + QByteArray(1023, 'y') +
                                 "; i=$((i+1)); done\nexec sleep 1000";
        QTest::addRow("output over the limit from a child that never exits")
            << flood << QByteArray() << false;
        QTest::addRow("output over the limit from a child that started one of its own")
            << GrandchildOnOutput + flood << QByteArray() << false;
    }

    void floodingChildIsKilled()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, output);
        QFETCH(bool, answered);

        StandIn standIn(body);
        QVERIFY(standIn.isReady());
        QVERIFY(writeFile(standIn.file(QStringLiteral("answer")), output));
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        QVERIFY(!exists(standIn.pids().value(0)));
        for (qint64 grandchild : standIn.grandchildren())
            QTRY_VERIFY2_WITH_TIMEOUT(ended(grandchild), qPrintable(QString::number(grandchild)),
                                      WaitMs);
        QCOMPARE(rig.readings.size(), answered ? 1 : 0);
        if (answered)
            QCOMPARE(rig.onlyReading(), (CounterPair{1, 2}));
    }

    // A well-behaved powershell leaves nothing running when it exits; anything a stand-in
    // leaves is killed as its read ends, and the answer still counts.
    void childrenOfAnAnsweringChildEndWithTheRead_data()
    {
        QTest::addColumn<QByteArray>("grandchild");

        QTest::addRow("holding the output open") << GrandchildOnOutput;
        QTest::addRow("writing elsewhere") << GrandchildElsewhere;
    }

    void childrenOfAnAnsweringChildEndWithTheRead()
    {
        QFETCH(QByteArray, grandchild);

        StandIn standIn(grandchild + "printf '%s' '" + OneAdapter + "'");
        QVERIFY(standIn.isReady());
        Rig rig;
        rig.source.startRead();
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        QCOMPARE(rig.onlyReading(), (CounterPair{1, 2}));
        QVERIFY(!exists(standIn.pids().value(0)));
        QCOMPARE(standIn.grandchildren().size(), 1);
        const qint64 pid = standIn.grandchildren().constFirst();
        QTRY_VERIFY2_WITH_TIMEOUT(ended(pid), qPrintable(QString::number(pid)), WaitMs);
    }

    void overlappingReadsKeepTheirOwnOutput()
    {
        StandIn standIn(R"(printf '{"ReceivedBytes": %s, "SentBytes": 7}' $$)");
        QVERIFY(standIn.isReady());
        Rig rig;
        rig.source.startRead();
        rig.source.startRead();
        QCOMPARE(rig.source.runningReads(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

        QCOMPARE(rig.readings.size(), 2);
        QList<qint64> received;
        for (const QList<QVariant> &reading : std::as_const(rig.readings))
            received.append(reading.at(0).value<CounterPair>().received);
        QList<qint64> pids = standIn.pids();
        std::sort(received.begin(), received.end());
        std::sort(pids.begin(), pids.end());
        QCOMPARE(received, pids);
    }

    void deletingSourceKillsAndReapsChildren_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("grandchildren");

        QTest::addRow("children that hang") << QByteArray("exec sleep 1000") << 0;
        QTest::addRow("children that started one of their own each")
            << GrandchildOnOutput + "exec sleep 1000" << 2;
    }

    void deletingSourceKillsAndReapsChildren()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, grandchildren);

        StandIn standIn(body);
        QVERIFY(standIn.isReady());
        const qsizetype filesBefore = openFiles();
        FakeClock clock;
        auto source = std::make_unique<PowerShellSource>(clock);
        source->startRead();
        source->startRead();
        QTRY_COMPARE_WITH_TIMEOUT(standIn.pids().size(), 2, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.grandchildren().size(), grandchildren, WaitMs);

        source.reset();
        for (qint64 pid : standIn.pids())
            QVERIFY2(!exists(pid), qPrintable(QString::number(pid)));
        for (qint64 pid : standIn.grandchildren())
            QTRY_VERIFY2_WITH_TIMEOUT(ended(pid), qPrintable(QString::number(pid)), WaitMs);
        QCOMPARE(openFiles(), filesBefore);
        QCOMPARE(clock.activeTimers(), 0);
    }

    void saysWhyAReadEndedWithoutAReading_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QString>("reason");

        QTest::addRow("not on PATH")
            << Program::Missing << QByteArray() << false << QStringLiteral("not on PATH");
        QTest::addRow("failed to start")
            << Program::Unstartable << QByteArray() << false << QStringLiteral("failed to start");
        QTest::addRow("timed out") << Program::StandIn << QByteArray("exec sleep 1000") << true
                                   << QStringLiteral("timed out after 5000 ms");
        QTest::addRow("flooded") << Program::StandIn
                                 << "while :; do echo " + QByteArray(1023, 'y') + "; done" << false
                                 << QStringLiteral("flooded, more than 1048576 bytes");
        QTest::addRow("unparsable answer")
            << Program::StandIn << QByteArray(R"(echo '{"ReceivedBytes": 1}')") << false
            << QStringLiteral("unparsable answer \"{\\\"ReceivedBytes\\\": 1}\\n\"");
        QTest::addRow("empty answer")
            << Program::StandIn << QByteArray("echo") << false << QStringLiteral("empty answer");
    }

    void saysWhyAReadEndedWithoutAReading()
    {
        QFETCH(Program, program);
        QFETCH(QByteArray, body);
        QFETCH(bool, hangs);
        QFETCH(QString, reason);

        StandIn standIn(body);
        QVERIFY(standIn.isReady());
        if (program == Program::Missing)
            QVERIFY(QFile::remove(standIn.program()));
        if (program == Program::Unstartable)
            QVERIFY(writeFile(standIn.program(), "#!/nonexistent/interpreter\n"));
        QLoggingCategory::setFilterRules(QStringLiteral("net-vantrel.sampling.debug=true"));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^no reading from powershell: ") +
                                                QRegularExpression::escape(reason)));
        Rig rig;
        rig.source.startRead();
        if (hangs) {
            QTRY_COMPARE_WITH_TIMEOUT(standIn.pids().size(), 1, WaitMs);
            rig.clock.advance(PowerShellSource::TimeoutMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
        QCOMPARE(rig.readings.size(), 0);
    }
};

QTEST_GUILESS_MAIN(PowerShellSourceTest)
#include "test_powershell_source.moc"
