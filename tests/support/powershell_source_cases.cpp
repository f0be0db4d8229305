#include "powershell_source_cases.h"

#include "clock.h"
#include "counter_pair_to_string.h"
#include "fake_clock.h"
#include "powershell_source.h"
#include "vantrel_widget_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Bounded waits for child processes on a busy machine; not a measure of anything.
constexpr int WaitMs = 20000;

// The smallest full answer; tests that use it expect CounterPair{1, 2, 1}, so received and sent
// cannot be swapped unnoticed.
const QByteArray OneAdapter = R"({"ReceivedBytes": 1, "SentBytes": 2})";
// Sums to 1000000000000 + 30 + 5 = 1000000000035 received and 200 + 0 + 4000 = 4200 sent. The
// first value does not fit in 32 bits, so a narrowed counter would show.
const QByteArray ThreeAdapters = "[\r\n"
                                 "    {\r\n"
                                 "        \"ReceivedBytes\":  1000000000000,\r\n"
                                 "        \"SentBytes\":  200\r\n"
                                 "    },\r\n"
                                 "    {\r\n"
                                 "        \"ReceivedBytes\":  30,\r\n"
                                 "        \"SentBytes\":  0\r\n"
                                 "    },\r\n"
                                 "    {\r\n"
                                 "        \"ReceivedBytes\":  5,\r\n"
                                 "        \"SentBytes\":  4000\r\n"
                                 "    }\r\n"
                                 "]\r\n";

// One adapter's counters in an answer.
struct Counters
{
    qint64 received;
    qint64 sent;
};

// What ConvertTo-Json prints for the adapters: an object for one, an array for several.
QByteArray answer(const QList<Counters> &adapters)
{
    QList<QByteArray> objects;
    for (const Counters &adapter : adapters)
        objects.append("{\r\n    \"ReceivedBytes\":  " + QByteArray::number(adapter.received) +
                       ",\r\n    \"SentBytes\":  " + QByteArray::number(adapter.sent) + "\r\n}");
    // A lone adapter gets no brackets, so the parser has to take both an object and an array.
    if (objects.size() == 1)
        return objects.constFirst() + "\r\n";
    return "[\r\n" + objects.join(",\r\n") + "\r\n]\r\n";
}

// An answer and the rates shown once it is taken in.
struct Turn
{
    QByteArray answer;
    // Compared with the state's rates after this answer; 0 for the first one, which has nothing
    // before it to be compared with.
    double download;
    double upload;
};

// What is found as powershell on PATH.
enum class Program { StandIn, Missing, Unstartable };

// True only if the whole content was taken. Opening for writing drops what the file held, so a
// shorter answer leaves no tail of a longer one, and the file is closed on return, before a child
// is started to read it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A source with its clock and a spy on its readings.
struct Rig
{
    // The order of the members matters: the source is built with the clock and the spy with the
    // source, and they go in the reverse order, so the source still has its clock while it is
    // destroyed.
    FakeClock clock;
    PowerShellSource source{clock};
    QSignalSpy readings{&source, &PowerShellSource::readingReady};

    // Empty both for no reading and for several, so comparing it with a CounterPair also fails
    // when one read reports twice.
    std::optional<CounterPair> onlyReading() const
    {
        if (readings.size() != 1)
            return std::nullopt;
        // The first index picks the emission, the second its argument.
        return readings.at(0).at(0).value<CounterPair>();
    }
};

// --one-read: one read with the real clock, then the peak memory.
int oneRead(int argc, char **argv, const PowerShellPlatform &platform)
{
    // Runs in a process of its own because a peak covers the whole life of a process: measured in
    // the test process, it would include whatever earlier tests used.
    QCoreApplication app(argc, argv);
    PowerShellSource source(SteadyClock::instance());
    source.startRead();
    QTimer poll;
    // Polled from inside the event loop, since a read may already have ended within startRead(),
    // and a quit() before exec() would have no effect.
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (source.runningReads() == 0)
            app.quit();
    });
    poll.start(10);
    app.exec();
    // peakMemoryOfOneRead() looks for the word "peak " and parses the number after it, so the two
    // must change together.
    std::printf("peak %lld\n", static_cast<long long>(platform.peakMemory()));
    return 0;
}

} // namespace

// QTest::addColumn() takes only types declared this way. The macro specialises a Qt template and
// so has to stand outside the unnamed namespace, ahead of the tests that use the types.
Q_DECLARE_METATYPE(Program)
Q_DECLARE_METATYPE(QList<Turn>)

StandIn::StandIn(const PowerShellPlatform &platform, const QByteArray &words)
    : m_platform(platform)
{
    // A failing QVERIFY only returns from the constructor and the object exists all the same. That
    // is why m_ok is set last and why the tests check isReady() before they go on.
    QVERIFY(m_dir.isValid());
    m_program = platform.installStandIn(m_dir.path());
    QVERIFY(QFile::exists(m_program));
    QVERIFY(write(QStringLiteral("mode"), words));
    qputenv("STANDIN_DIR", QDir::toNativeSeparators(m_dir.path()).toLocal8Bit());
    qputenv("PATH", QDir::toNativeSeparators(m_dir.path()).toLocal8Bit() +
                        QDir::listSeparator().toLatin1() + qgetenv("PATH"));
    m_ok = true;
}

// Also runs when a failed check leaves a test early, so a child told to sleep or to flood does not
// live on into the next test.
StandIn::~StandIn()
{
    // The stand-ins first, so that their children have no parent left to start more.
    for (qint64 pid : pids() + grandchildren())
        m_platform.kill(pid);
}

// A file that is missing gives the same empty result as an empty one. Tests rely on this to poll
// for files that the child has not written yet.
QByteArray StandIn::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool StandIn::write(const QString &name, const QByteArray &content) const
{
    return writeFile(file(name), content);
}

// One process id to a line. For "12\r\n34\r\n" the pieces are "12\r", "34\r" and an empty one,
// which give 12 and 34; a missing file gives an empty list.
QList<qint64> StandIn::pidsIn(const QString &name) const
{
    QList<qint64> result;
    const QList<QByteArray> lines = read(name).split('\n');
    for (const QByteArray &line : lines) {
        // Skips the piece after the last line end, which would otherwise count as process 0.
        if (!line.trimmed().isEmpty())
            result.append(line.trimmed().toLongLong());
    }
    return result;
}

PowerShellSourceCases::PowerShellSourceCases(const PowerShellPlatform &platform)
    : m_platform(platform)
{}

// Taken once before the first test, since the tests change both and cleanup() puts them back from
// here.
void PowerShellSourceCases::initTestCase()
{
    m_path = qgetenv("PATH");
    m_cwd = QDir::currentPath();
}

// Set anew for each test because QTest forgets these patterns when a test function ends. The
// pattern matches any warning that has some text.
void PowerShellSourceCases::init()
{
    // Every failure of a read is silent.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
}

// Runs after each data row, failed or not, so that a changed PATH or working folder does not reach
// the next row.
void PowerShellSourceCases::cleanup()
{
    qputenv("PATH", m_path);
    qunsetenv("STANDIN_DIR");
    QDir::setCurrent(m_cwd);
    // Switches off the debug category that saysWhyAReadEndedWithoutAReading() turns on.
    QLoggingCategory::setFilterRules(QString());
}

// What PowerShell may print for the query, and the counters each gives (or none), with the
// number of adapters they are summed over.
void PowerShellSourceCases::answers_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<int>("adapters");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // Adds a row that must give no counters. The zeros only fill the columns: both tests that use
    // these rows compare counters only where answered is true. The name goes through "%s" because
    // addRow() takes a printf format.
    const auto dropped = [](const char *name, const QByteArray &output) {
        QTest::addRow("%s", name) << output << false << qint64(0) << qint64(0) << 0;
    };

    QTest::addRow("one adapter, an object") << OneAdapter << true << qint64(1) << qint64(2) << 1;
    QTest::addRow("three adapters as PowerShell prints them, summed")
        << ThreeAdapters << true << qint64(1000000000035) << qint64(4200) << 3;
    // No adapters is still an answer, with zero counters and an adapter count of 0, unlike the
    // rows below that give none.
    QTest::addRow("empty array sums to zero")
        << QByteArray("[]") << true << qint64(0) << qint64(0) << 0;
    dropped("no output", QByteArray());
    dropped("white space only", " \r\n\t\r\n");
    dropped("not JSON", "Get-NetAdapterStatistics : The term 'Get-NetAdapterStatistics' is "
                        "not recognized\r\n");
    dropped("a bare number", "42");
    dropped("missing SentBytes", R"({"ReceivedBytes": 1})");
    dropped("ReceivedBytes a string", R"({"ReceivedBytes": "1", "SentBytes": 2})");
    dropped("SentBytes null", R"({"ReceivedBytes": 1, "SentBytes": null})");
    // One bad element drops the whole answer; the counters of the good one before it are not
    // reported as a partial sum.
    dropped("array element not an object", R"([{"ReceivedBytes": 1, "SentBytes": 2}, 3])");
    // Each value is cut before it is added: 10 + 1 = 11 and 0 + 2 = 2. Adding first would give
    // 12.8 and 3.499, so 12 and 3.
    QTest::addRow("fractions truncated toward zero before summing")
        << QByteArray(R"([{"ReceivedBytes": 10.9, "SentBytes": 0.5},)"
                      R"( {"ReceivedBytes": 1.9, "SentBytes": 2.999}])")
        << true << qint64(11) << qint64(2) << 2;
    // Toward zero makes -1.5 into -1, where rounding down would give -2. The exponent form 1e3 is
    // a plain 1000.
    QTest::addRow("negative fraction truncated toward zero")
        << QByteArray(R"({"ReceivedBytes": -1.5, "SentBytes": 1e3})") << true << qint64(-1)
        << qint64(1000) << 1;
    // A double cannot hold 9223372036854775807 and rounds it up to the next power of two, so a
    // parser that passes integers through double fails here.
    QTest::addRow("largest 64-bit value kept exactly")
        << QByteArray(R"({"ReceivedBytes": 9223372036854775807, "SentBytes": 0})") << true << max
        << qint64(0) << 1;
    dropped("number above the 64-bit range",
            R"({"ReceivedBytes": 9223372036854775808, "SentBytes": 0})");
    dropped("number below the 64-bit range",
            R"({"ReceivedBytes": 0, "SentBytes": -9223372036854775809})");
    dropped("huge exponent", R"({"ReceivedBytes": 1e300, "SentBytes": 0})");
    // 9223372036854775806 + 1 lands exactly on the limit and is kept; the next row goes one past
    // it and must be dropped rather than wrap to a negative sum.
    QTest::addRow("sum reaching the largest 64-bit value")
        << QByteArray(R"([{"ReceivedBytes": 9223372036854775806, "SentBytes": 0},)"
                      R"( {"ReceivedBytes": 1, "SentBytes": 0}])")
        << true << max << qint64(0) << 2;
    dropped("sum that would overflow", R"([{"ReceivedBytes": 0, "SentBytes": 9223372036854775807},)"
                                       R"( {"ReceivedBytes": 0, "SentBytes": 1}])");

    // A console whose output encoding is UTF-8 with a mark, or Unicode, prints the mark first.
    const auto utf16 = [](QStringConverter::Encoding encoding, const QByteArray &text) {
        // The sample answers are plain ASCII, so reading them as Latin-1 loses nothing. The flag
        // makes the encoder put the byte-order mark in front.
        return QByteArray(QStringEncoder(encoding, QStringConverter::Flag::WriteBom)
                              .encode(QString::fromLatin1(text)));
    };
    QTest::addRow("UTF-8 with its byte-order mark")
        << ("\xEF\xBB\xBF" + ThreeAdapters) << true << qint64(1000000000035) << qint64(4200) << 3;
    QTest::addRow("UTF-16 LE with its byte-order mark")
        << utf16(QStringConverter::Utf16LE, ThreeAdapters) << true << qint64(1000000000035)
        << qint64(4200) << 3;
    QTest::addRow("UTF-16 BE with its byte-order mark")
        << utf16(QStringConverter::Utf16BE, ThreeAdapters) << true << qint64(1000000000035)
        << qint64(4200) << 3;
    // The added space is a single byte, which leaves an odd number of bytes where UTF-16 needs
    // pairs.
    dropped("UTF-16 LE with half a character at the end",
            utf16(QStringConverter::Utf16LE, OneAdapter) + ' ');
    // Cuts off the two bytes of the mark. What is left has a zero byte after each character, which
    // is not JSON when read as UTF-8.
    dropped("UTF-16 LE without its byte-order mark",
            utf16(QStringConverter::Utf16LE, OneAdapter).mid(2));
    // Whatever comes before the JSON is no answer, with a mark or without.
    dropped("a warning line before the JSON",
            "WARNING: The names of some imported commands include unapproved verbs.\r\n" +
                OneAdapter);
    dropped("a CLIXML block before the JSON",
            "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" "
            "xmlns=\"http://schemas.microsoft.com/powershell/2004/04\"><Obj S=\"progress\" "
            "RefId=\"0\"><TN RefId=\"0\"><T>System.Management.Automation.PSCustomObject</T>"
            "</TN></Obj></Objs>\r\n" +
                OneAdapter);
    // A hex escape takes in as many hex digits as follow it. The W ends this one; text starting
    // with a letter from A to F would need a separate literal.
    dropped("a byte-order mark, then a warning line",
            "\xEF\xBB\xBFWARNING: something\r\n" + OneAdapter);
}

void PowerShellSourceCases::answers()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, answered);
    QFETCH(qint64, received);
    QFETCH(qint64, sent);
    QFETCH(int, adapters);

    // Calls the parser directly, without a child, so a failure here lies in the parsing and not in
    // the process or its pipe.
    const auto pair = PowerShellSource::parseAnswer(output);
    // Returns from the test on a mismatch, so the pair below is dereferenced only when there is
    // one.
    QCOMPARE(pair.has_value(), answered);
    if (answered)
        QCOMPARE(*pair, (CounterPair{received, sent, adapters}));
}

// The same answers through a real child and its pipe: line ends and all arrive as printed.
void PowerShellSourceCases::answersThroughChild_data()
{
    answers_data();
}

void PowerShellSourceCases::answersThroughChild()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, answered);
    QFETCH(qint64, received);
    QFETCH(qint64, sent);
    QFETCH(int, adapters);

    StandIn standIn(m_platform, "answer");
    QVERIFY(standIn.isReady());
    // Has to be in place before startRead(), as the child may read it as soon as it runs.
    QVERIFY(standIn.write(QStringLiteral("answer"), output));
    Rig rig;
    rig.source.startRead();
    // Still 1 right after the start, as the end of the child is only noticed once the event loop
    // runs, in the wait below.
    QCOMPARE(rig.source.runningReads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

    QCOMPARE(rig.readings.size(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(rig.onlyReading(), (CounterPair{received, sent, adapters}));
    // The read has to take its timeout timer off the clock when it ends, not just ignore it later.
    QCOMPARE(rig.clock.activeTimers(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_platform.ended(standIn.pids().value(0)), WaitMs);
}

// Answers one after the other, a sampling tick apart, and the rates the gauge shows after each.
void PowerShellSourceCases::ratesFromAnswersInTurn_data()
{
    QTest::addColumn<QList<Turn>>("turns");

    constexpr double MiB = 1024 * 1024;
    constexpr double Down = 2 * MiB;
    constexpr double Up = MiB / 2;
    // An adapter with a long history, idle now, and one with steady traffic, t seconds on.
    const Counters idle{5000000000, 1000000000};
    // At t = 1 this gives 1000000 + 2097152 = 3097152 received and 200000 + 524288 = 724288 sent,
    // so one step apart means exactly the rates Down and Up.
    const auto busy = [=](int t) {
        return Counters{1000000 + qint64(t * Down), 200000 + qint64(t * Up)};
    };

    // The sum does not depend on the order, so a change of place must not show up as traffic.
    QTest::addRow("the same adapters, in another order")
        << QList<Turn>{{answer({idle, busy(0)}), 0, 0},
                       {answer({busy(1), idle}), Down, Up},
                       {answer({idle, busy(2)}), Down, Up}};
    // The total drops by 5000000000 when the idle adapter leaves and jumps by as much when it
    // returns. Taken as traffic, the step from busy(3) to busy(4) with idle would read 5002097152
    // instead of 2097152, so the rate is expected to stay as it was.
    QTest::addRow("an adapter that leaves and comes back starts anew each time")
        << QList<Turn>{{answer({idle, busy(0)}), 0, 0},     {answer({idle, busy(1)}), Down, Up},
                       {answer({busy(2)}), Down, Up},       {answer({busy(3)}), Down, Up},
                       {answer({idle, busy(4)}), Down, Up}, {answer({idle, busy(5)}), Down, Up}};
    // The form of the answer changes together with the adapter count, so this also covers the
    // switch between object and array.
    QTest::addRow("one object, an array of two, one object again")
        << QList<Turn>{{answer({busy(0)}), 0, 0},           {answer({busy(1)}), Down, Up},
                       {answer({busy(2), idle}), Down, Up}, {answer({busy(3), idle}), Down, Up},
                       {answer({busy(4)}), Down, Up},       {answer({busy(5)}), Down, Up}};
}

void PowerShellSourceCases::ratesFromAnswersInTurn()
{
    QFETCH(QList<Turn>, turns);

    StandIn standIn(m_platform, "answer");
    QVERIFY(standIn.isReady());
    FakeClock clock;
    // The state takes ownership, but the test still needs runningReads(). The reference is to the
    // source itself, not to the pointer moved from below, and holds as long as the state lives.
    auto owned = std::make_unique<PowerShellSource>(clock);
    const PowerShellSource &source = *owned;
    VantrelWidgetState state(std::move(owned), clock);
    state.attach();
    // Relative to the expected rate, with a floor of 1.0 so that an expected 0 still has a
    // tolerance. For 2097152 that allows about 0.002.
    const auto near = [](double actual, double expected) {
        return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
    };
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const Turn &turn = turns.at(i);
        // Safe to replace here because the turn before waited until no read was running. It must
        // come before the clock moves, as the tick starts the read.
        QVERIFY(standIn.write(QStringLiteral("answer"), turn.answer));
        clock.advance(VantrelWidgetState::SampleIntervalMs);
        // The tick must have started exactly one read; without this check, a tick that starts none
        // would pass the wait below at once.
        QCOMPARE(source.runningReads(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(source.runningReads(), 0, WaitMs);
        const QString shown = QStringLiteral("after answer %1: %2 down, %3 up; expected %4, %5")
                                  .arg(i)
                                  .arg(state.downloadRate(), 0, 'f', 1)
                                  .arg(state.uploadRate(), 0, 'f', 1)
                                  .arg(turn.download, 0, 'f', 1)
                                  .arg(turn.upload, 0, 'f', 1);
        QVERIFY2(near(state.downloadRate(), turn.download) && near(state.uploadRate(), turn.upload),
                 qPrintable(shown));
    }
}

void PowerShellSourceCases::runsPowerShellWithTheQuery()
{
    StandIn standIn(m_platform, "answer");
    QVERIFY(standIn.isReady());
    QVERIFY(standIn.write(QStringLiteral("answer"), OneAdapter));
    // Both sides go through comparable() because one file can be spelled in more than one way as a
    // path.
    QCOMPARE(m_platform.comparable(PowerShellSource::findProgram()),
             m_platform.comparable(standIn.program()));
    Rig rig;
    rig.source.startRead();
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

    // On Windows the arguments travel as one command line: the child's own parsing must give
    // them back exactly, spaces, pipes, dollar, braces and line feeds included.
    QList<QByteArray> arguments = standIn.read(QStringLiteral("arguments")).split('\0');
    // Each argument is closed by a zero byte, so the split leaves one empty piece at the end.
    // Anything else there means that the list was cut short.
    QCOMPARE(arguments.takeLast(), QByteArray());
    QCOMPARE(arguments, (QList<QByteArray>{"-NoProfile", "-Command",
                                           "Get-NetAdapterStatistics |\n"
                                           "Where-Object { $_.ReceivedBytes -gt 0 } |\n"
                                           "Select-Object ReceivedBytes, SentBytes |\n"
                                           "ConvertTo-Json\n"}));
    // The child runs where this process runs.
    QCOMPARE(m_platform.comparable(
                 QString::fromLocal8Bit(standIn.read(QStringLiteral("cwd")).trimmed())),
             m_platform.comparable(QDir::currentPath()));
    // Checks that the child which recorded these arguments is also the one whose output became the
    // reading.
    QCOMPARE(rig.onlyReading(), (CounterPair{1, 2, 1}));
}

// Entries parted by ';', the platform's separator on PATH: %1 is a folder holding powershell,
// %2 one without, %3 one holding a file by that name that is not a program; the working folder
// holds a powershell and another in its folder bin. Each copy of the stand-in records its own
// path, so the test sees which one ran.
void PowerShellSourceCases::lookupOnPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");

    QTest::addRow("not on PATH") << QStringLiteral("%2") << false;
    QTest::addRow("PATH empty") << QString() << false;
    QTest::addRow("empty entries (the working folder)") << QStringLiteral(";%2;;") << false;
    QTest::addRow("dot") << QStringLiteral(".;%2") << false;
    QTest::addRow("only relative entries") << QStringLiteral(".;bin") << false;
    QTest::addRow("relative entry") << QStringLiteral("bin;%2") << false;
    QTest::addRow("absolute entry after relative ones") << QStringLiteral(";.;bin;%2;%1") << true;
    QTest::addRow("a powershell that is not a program before it")
        << QStringLiteral("%3;%1") << true;
}

void PowerShellSourceCases::lookupOnPath()
{
    QFETCH(QString, path);
    QFETCH(bool, found);

    // Needed for STANDIN_DIR, where whichever copy runs leaves its record. The PATH it sets up is
    // replaced further down.
    StandIn standIn(m_platform, "answer");
    QVERIFY(standIn.isReady());
    QTemporaryDir work, withProgram, without, notAProgram;
    QVERIFY(work.isValid() && withProgram.isValid() && without.isValid() && notAProgram.isValid());
    // Windows cannot remove a working folder: leave it before the folders go.
    const auto leave = qScopeGuard([this] { QDir::setCurrent(m_cwd); });
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("bin")));
    m_platform.installStandIn(work.path());
    m_platform.installStandIn(work.filePath(QStringLiteral("bin")));
    const QString onPath = m_platform.installStandIn(withProgram.path());
    m_platform.installNonProgram(notAProgram.path());
    QVERIFY(QDir::setCurrent(work.path()));
    // The separators are swapped before the folder names go in, so that nothing inside a real path
    // is altered.
    path.replace(QLatin1Char(';'), QDir::listSeparator())
        .replace(QStringLiteral("%1"), QDir::toNativeSeparators(withProgram.path()))
        .replace(QStringLiteral("%2"), QDir::toNativeSeparators(without.path()))
        .replace(QStringLiteral("%3"), QDir::toNativeSeparators(notAProgram.path()));
    qputenv("PATH", path.toLocal8Bit());

    // Asks for the lookup alone first, then a real read below checks that the program found is
    // also the one started.
    QCOMPARE(m_platform.comparable(PowerShellSource::findProgram()),
             found ? m_platform.comparable(onPath) : QString());
    Rig rig;
    rig.source.startRead();
    // With no program there is nothing to wait for, so the count must be 0 as soon as startRead()
    // returns.
    QCOMPARE(rig.source.runningReads(), found ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
    // Stays empty when no copy ran, which for the rows that find nothing shows that the one in the
    // working folder was not picked up.
    const QByteArray ran = standIn.read(QStringLiteral("program"));
    QCOMPARE(ran.isEmpty() ? QString() : m_platform.comparable(QString::fromUtf8(ran)),
             found ? m_platform.comparable(onPath) : QString());
}

void PowerShellSourceCases::programThatCannotStartEndsTheRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    m_platform.installUnstartable(dir.path());
    // The whole PATH is this one folder, so the lookup cannot fall back on another powershell.
    qputenv("PATH", QDir::toNativeSeparators(dir.path()).toLocal8Bit());

    Rig rig;
    rig.source.startRead();
    // The failure may arrive through the event loop, so the end is waited for. The fake clock
    // stands still, so it cannot be the timeout that ends this read.
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
    QCOMPARE(rig.readings.size(), 0);
    QCOMPARE(rig.clock.activeTimers(), 0);
}

void PowerShellSourceCases::hangingChildIsKilledAtTimeout_data()
{
    QTest::addColumn<QByteArray>("words");
    // How many processes the child starts itself; the test waits for this number before it moves
    // the clock.
    QTest::addColumn<int>("grandchildren");

    QTest::addRow("prints nothing") << QByteArray("sleep") << 0;
    QTest::addRow("prints an answer but never exits") << QByteArray("answer sleep") << 0;
    QTest::addRow("started a process that holds the output open")
        << QByteArray("child-output sleep") << 1;
    QTest::addRow("started a process writing elsewhere") << QByteArray("child-away sleep") << 1;
    QTest::addRow("started two, then waits for them")
        << QByteArray("child-output child-away wait") << 2;
}

void PowerShellSourceCases::hangingChildIsKilledAtTimeout()
{
    QFETCH(QByteArray, words);
    QFETCH(int, grandchildren);

    StandIn standIn(m_platform, words);
    QVERIFY(standIn.isReady());
    QVERIFY(standIn.write(QStringLiteral("answer"), OneAdapter));
    const qsizetype handlesBefore = m_platform.openHandles();
    Rig rig;
    rig.source.startRead();
    // The clock must not move before the child and its own children have recorded themselves, or
    // the read could be given up before there is anything to kill.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.pids().size(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(standIn.grandchildren().size(), grandchildren, WaitMs);
    const qint64 pid = standIn.pids().constFirst();

    // One millisecond short of the limit. Pending events are handled first, so an end that came
    // too early would be seen by the checks that follow.
    rig.clock.advance(PowerShellSource::TimeoutMs - 1);
    QCoreApplication::processEvents();
    QCOMPARE(rig.source.runningReads(), 1);
    QVERIFY(!m_platform.ended(pid));
    for (qint64 grandchild : standIn.grandchildren())
        QVERIFY(!m_platform.ended(grandchild));

    // The last millisecond reaches the timeout, and the whole tree has to go, including processes
    // that do not hold the pipe.
    rig.clock.advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_platform.ended(pid), WaitMs);
    for (qint64 grandchild : standIn.grandchildren())
        QTRY_VERIFY2_WITH_TIMEOUT(m_platform.ended(grandchild),
                                  qPrintable(QString::number(grandchild)), WaitMs);
    // Waited for, since handles may be closed a little after the read has stopped counting as
    // running.
    QTRY_COMPARE_WITH_TIMEOUT(m_platform.openHandles(), handlesBefore, WaitMs);
    QCOMPARE(rig.readings.size(), 0);
    QCOMPARE(rig.clock.activeTimers(), 0);
}

// PowerShell slower than the timeout, read after read, as the gauge meets it: a read started
// every second, each given up while the next ones still wait. Giving up a read cancels the
// read of its pipe while the event loop may be about to hear of that read; done many times
// over, a race there would show.
void PowerShellSourceCases::hangingChildrenTimeOutReadAfterRead()
{
    constexpr int Reads = 1000;
    StandIn standIn(m_platform, "sleep");
    QVERIFY(standIn.isReady());
    const qsizetype handlesBefore = m_platform.openHandles();
    Rig rig;
    // How many children had recorded themselves when last looked at; the wait in the loop ends as
    // soon as the file holds more.
    qsizetype started = 0;
    for (int i = 0; i < Reads; ++i) {
        rig.source.startRead();
        // Looked at often, so that a read is given up while the last child still starts up. A
        // child that cannot start (as under Wine for a moment, while it ends many) ends its read,
        // and the next tick tries again, as in the gauge.
        QDeadlineTimer deadline(WaitMs);
        while (standIn.pids().size() == started && !deadline.hasExpired())
            QTest::qWait(1);
        started = standIn.pids().size();
        // Several reads hang at once, as between the gauge's sampling ticks.
        rig.clock.advance(VantrelWidgetState::SampleIntervalMs);
    }
    // The last reads are still waiting after the loop. A full timeout on from the latest start
    // brings all of them to their end.
    rig.clock.advance(PowerShellSource::TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
    // Read once and kept, so that the loop below does not parse the file again for each process.
    const QList<qint64> pids = standIn.pids();
    // Nearly every read timed out with its child hanging.
    QVERIFY2(started > Reads * 9 / 10, qPrintable(QString::number(started)));
    for (qint64 pid : pids)
        QTRY_VERIFY2_WITH_TIMEOUT(m_platform.ended(pid), qPrintable(QString::number(pid)), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_platform.openHandles(), handlesBefore, WaitMs);
    QCOMPARE(rig.readings.size(), 0);
    QCOMPARE(rig.clock.activeTimers(), 0);
}

void PowerShellSourceCases::floodingChildIsKilled_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("answered");

    // A valid answer padded with white space to the given size.
    const auto padded = [](qint64 size) {
        // JSON allows white space after the value, so the answer stays valid and only its size
        // decides. The size must not be below that of OneAdapter.
        return OneAdapter + QByteArray(size - OneAdapter.size(), ' ');
    };
    // Together with the next row this fixes the limit as inclusive: MaxOutputBytes passes, one
    // byte more does not.
    QTest::addRow("exactly the limit is read")
        << QByteArray("answer") << padded(PowerShellSource::MaxOutputBytes) << true;
    QTest::addRow("one byte over the limit")
        << QByteArray("answer") << padded(PowerShellSource::MaxOutputBytes + 1) << false;
    // The number counts KiB, so this is 2 MiB, twice the limit of 1048576 bytes. The sleep after
    // it shows that the source kills the child instead of waiting for its exit.
    QTest::addRow("output over the limit, then no exit")
        << QByteArray("flood 2048 sleep") << QByteArray() << false;
    QTest::addRow("output over the limit from a child that started one of its own")
        << QByteArray("child-output flood 2048 sleep") << QByteArray() << false;
    QTest::addRow("output without end") << QByteArray("flood 0") << QByteArray() << false;
}

void PowerShellSourceCases::floodingChildIsKilled()
{
    QFETCH(QByteArray, words);
    QFETCH(QByteArray, answer);
    QFETCH(bool, answered);

    StandIn standIn(m_platform, words);
    QVERIFY(standIn.isReady());
    QVERIFY(standIn.write(QStringLiteral("answer"), answer));
    Rig rig;
    rig.source.startRead();
    // The clock is not advanced in this test, so a read that ends without a reading was ended by
    // the size of its output and not by the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(m_platform.ended(standIn.pids().value(0)), WaitMs);
    for (qint64 grandchild : standIn.grandchildren())
        QTRY_VERIFY2_WITH_TIMEOUT(m_platform.ended(grandchild),
                                  qPrintable(QString::number(grandchild)), WaitMs);
    QCOMPARE(rig.readings.size(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(rig.onlyReading(), (CounterPair{1, 2, 1}));
}

// A child that writes 50 MiB as fast as it can: what is read of it is bounded as it arrives, so
// a read of it takes about as much memory as a read of an answer.
void PowerShellSourceCases::floodLeavesMemoryAlone()
{
    // Room for noise between two runs, yet far below the 50 MiB that a source keeping the whole
    // flood would add.
    constexpr qint64 Allowance = 8 * 1024 * 1024;
    const qint64 answering = peakMemoryOfOneRead("answer");
    const qint64 flooded = peakMemoryOfOneRead("flood 51200");
    // -1 stands for a measurement that failed; without this check two failures would differ by 0
    // and pass.
    QVERIFY(answering > 0 && flooded > 0);
    qInfo("peak memory of a read: %lld KiB of an answer, %lld KiB of a flood of 50 MiB",
          answering / 1024, flooded / 1024);
    QVERIFY2(flooded - answering < Allowance,
             qPrintable(QStringLiteral("%1 KiB more").arg((flooded - answering) / 1024)));
}

qint64 PowerShellSourceCases::peakMemoryOfOneRead(const QByteArray &words)
{
    StandIn standIn(m_platform, words);
    if (!standIn.isReady() || !standIn.write(QStringLiteral("answer"), OneAdapter))
        return -1;
    QProcess read;
    read.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one-read")});
    if (!read.waitForFinished(WaitMs)) {
        // QProcess warns when it is destroyed with its process still running, and init() turns
        // warnings into failures, so the end is waited for after the kill.
        read.kill();
        read.waitForFinished();
        return -1;
    }
    const QByteArray output = read.readAllStandardOutput();
    const qsizetype at = output.indexOf("peak ");
    // Skips the five characters of "peak ": "peak 12345\n" gives 12345.
    return at < 0 ? -1 : output.mid(at + 5).trimmed().toLongLong();
}

// A well-behaved powershell leaves nothing running when it exits; anything a stand-in leaves is
// killed as its read ends, and the answer still counts.
void PowerShellSourceCases::childrenOfAnAnsweringChildEndWithTheRead_data()
{
    QTest::addColumn<QByteArray>("words");

    QTest::addRow("holding the output open") << QByteArray("child-output answer");
    QTest::addRow("writing elsewhere") << QByteArray("child-away answer");
}

void PowerShellSourceCases::childrenOfAnAnsweringChildEndWithTheRead()
{
    QFETCH(QByteArray, words);

    StandIn standIn(m_platform, words);
    QVERIFY(standIn.isReady());
    QVERIFY(standIn.write(QStringLiteral("answer"), OneAdapter));
    Rig rig;
    rig.source.startRead();
    // The process left behind may still hold the output open and the clock stands still, so the
    // exit of the child itself must be enough to end the read.
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);

    QCOMPARE(rig.onlyReading(), (CounterPair{1, 2, 1}));
    QTRY_VERIFY_WITH_TIMEOUT(m_platform.ended(standIn.pids().value(0)), WaitMs);
    // Makes sure that there was a process to kill; with none recorded, the check below would have
    // nothing to show.
    QCOMPARE(standIn.grandchildren().size(), 1);
    const qint64 pid = standIn.grandchildren().constFirst();
    QTRY_VERIFY2_WITH_TIMEOUT(m_platform.ended(pid), qPrintable(QString::number(pid)), WaitMs);
}

void PowerShellSourceCases::overlappingReadsKeepTheirOwnOutput()
{
    // In this mode each child answers with its own process id as the received count, which ties a
    // reading to the child it came from.
    StandIn standIn(m_platform, "pid");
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
    // The two may finish in either order, so both lists are sorted before they are compared. Mixed
    // or doubled output would leave a number that belongs to no child.
    std::sort(received.begin(), received.end());
    std::sort(pids.begin(), pids.end());
    QCOMPARE(received, pids);
}

void PowerShellSourceCases::deletingSourceKillsChildrenAndWhatTheyStarted_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<int>("grandchildren");

    QTest::addRow("children that hang") << QByteArray("sleep") << 0;
    // Two reads are started, and each child starts one process, hence 2.
    QTest::addRow("children that started one of their own each")
        << QByteArray("child-output sleep") << 2;
}

void PowerShellSourceCases::deletingSourceKillsChildrenAndWhatTheyStarted()
{
    QFETCH(QByteArray, words);
    QFETCH(int, grandchildren);

    StandIn standIn(m_platform, words);
    QVERIFY(standIn.isReady());
    const qsizetype handlesBefore = m_platform.openHandles();
    FakeClock clock;
    auto source = std::make_unique<PowerShellSource>(clock);
    source->startRead();
    source->startRead();
    // Both children must be up before the deletion, otherwise the test could pass with nothing to
    // kill.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.pids().size(), 2, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(standIn.grandchildren().size(), grandchildren, WaitMs);

    source.reset();
    for (qint64 pid : standIn.pids() + standIn.grandchildren())
        QTRY_VERIFY2_WITH_TIMEOUT(m_platform.ended(pid), qPrintable(QString::number(pid)), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_platform.openHandles(), handlesBefore, WaitMs);
    // The clock outlives the source, so a deleted source must not leave its timeouts there.
    QCOMPARE(clock.activeTimers(), 0);
}

void PowerShellSourceCases::saysWhyAReadEndedWithoutAReading_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QByteArray>("answer");
    // Set where only the timeout ends the read, so the test has to move the clock itself.
    QTest::addColumn<bool>("hangs");
    QTest::addColumn<QString>("reason");

    QTest::addRow("not on PATH") << Program::Missing << QByteArray() << QByteArray() << false
                                 << QStringLiteral("not on PATH");
    QTest::addRow("failed to start") << Program::Unstartable << QByteArray() << QByteArray()
                                     << false << QStringLiteral("failed to start");
    // The 5000 here and the 1048576 in the next row are written out, so they have to follow
    // TimeoutMs and MaxOutputBytes if those change.
    QTest::addRow("timed out") << Program::StandIn << QByteArray("sleep") << QByteArray() << true
                               << QStringLiteral("timed out after 5000 ms");
    QTest::addRow("flooded") << Program::StandIn << QByteArray("flood 0") << QByteArray() << false
                             << QStringLiteral("flooded, more than 1048576 bytes");
    // The log quotes the answer with its quotation marks and line feed escaped, which keeps it on
    // one line; the expected text therefore has backslashes of its own.
    QTest::addRow("unparsable answer")
        << Program::StandIn << QByteArray("answer") << QByteArray("{\"ReceivedBytes\": 1}\n")
        << false << QStringLiteral("unparsable answer \"{\\\"ReceivedBytes\\\": 1}\\n\"");
    QTest::addRow("empty answer") << Program::StandIn << QByteArray("answer") << QByteArray("\n")
                                  << false << QStringLiteral("empty answer");
}

void PowerShellSourceCases::saysWhyAReadEndedWithoutAReading()
{
    QFETCH(Program, program);
    QFETCH(QByteArray, words);
    QFETCH(QByteArray, answer);
    QFETCH(bool, hangs);
    QFETCH(QString, reason);

    StandIn standIn(m_platform, words);
    QVERIFY(standIn.isReady());
    QVERIFY(standIn.write(QStringLiteral("answer"), answer));
    if (program == Program::Missing) {
        // Wine has a powershell of its own on the system's PATH.
        QVERIFY(QFile::remove(standIn.program()));
        qputenv("PATH",
                QDir::toNativeSeparators(QFileInfo(standIn.program()).path()).toLocal8Bit());
    }
    if (program == Program::Unstartable) {
        QVERIFY(QFile::remove(standIn.program()));
        m_platform.installUnstartable(QFileInfo(standIn.program()).path());
    }
    // The reason is logged at debug level, and the message expected below would not come with the
    // category off.
    QLoggingCategory::setFilterRules(QStringLiteral("net-vantrel.sampling.debug=true"));
    // QTest fails the test if this message does not appear. It is set before startRead(), which
    // may log at once when no program is found. The reason is escaped because it can hold braces
    // and backslashes, and the pattern is open at the end, so more text may follow.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^no reading from powershell: ") +
                                            QRegularExpression::escape(reason)));
    Rig rig;
    rig.source.startRead();
    if (hangs) {
        // The child is up before the time runs out, so the reason logged is the timeout of a
        // running program.
        QTRY_COMPARE_WITH_TIMEOUT(standIn.pids().size(), 1, WaitMs);
        rig.clock.advance(PowerShellSource::TimeoutMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.source.runningReads(), 0, WaitMs);
    QCOMPARE(rig.readings.size(), 0);
}

int runPowerShellSourceTests(int argc, char **argv, const PowerShellPlatform &platform)
{
    // Checked first because oneRead() makes its own QCoreApplication, of which there can be only
    // one at a time, and because QTest does not know the option. The view compares the text, not
    // the pointers.
    if (argc >= 2 && QByteArrayView(argv[1]) == "--one-read")
        return oneRead(argc, argv, platform);
    QCoreApplication app(argc, argv);
    PowerShellSourceCases cases(platform);
    // Gives 0 when all tests pass, so it can serve directly as the exit code.
    return QTest::qExec(&cases, argc, argv);
}
