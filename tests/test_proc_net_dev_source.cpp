#include "fake_clock.h"
#include "proc_net_dev_source.h"
#include "vantrel_widget_state.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <optional>

namespace {

constexpr qint64 Max = std::numeric_limits<qint64>::max();

// One interface line of /proc/net/dev.
struct Counters
{
    QByteArray name;
    qint64 received = 0;
    qint64 sent = 0;
};

// How an interface shows in sysfs.
enum class Kind {
    Device,     // sys/class/net/NAME/device exists, type 1 (an Ethernet or Wi-Fi adapter)
    Virtual,    // no device, type 1 (bridge, veth, VPN)
    Tunnel,     // no device, type 65534 (tun)
    Loopback,   // no device, type 772
    NoSysEntry, // nothing in sysfs at all
};

struct Interface
{
    QByteArray name;
    Kind kind;
};

using Snapshot = QList<Counters>;

const QByteArray Header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// A line as the kernel prints it.
QByteArray lineOf(const Counters &c)
{
    return QByteArray(qMax(0, 6 - int(c.name.size())), ' ') + c.name + ": " +
           QByteArray::number(c.received).rightJustified(7) +
           "      12    0    0    0     0          0         0 " +
           QByteArray::number(c.sent).rightJustified(8) +
           "      34    0    0    0     0       0          0\n";
}

QByteArray fileOf(const Snapshot &snapshot)
{
    QByteArray text = Header;
    for (const Counters &c : snapshot)
        text += lineOf(c);
    return text;
}

// A root directory with proc/net/dev and sys/class/net, as the source sees them on a host.
class Tree
{
public:
    Tree() { QDir(m_dir.path()).mkpath(QStringLiteral("proc/net")); }

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    void addInterface(const Interface &interface)
    {
        const QString dir = QStringLiteral("sys/class/net/") + QString::fromUtf8(interface.name);
        const auto writeType = [&](QByteArrayView type) {
            QDir(m_dir.path()).mkpath(dir);
            writeFile(dir + QStringLiteral("/type"), type.toByteArray() + '\n');
        };
        switch (interface.kind) {
        case Kind::Device:
            QDir(m_dir.path()).mkpath(dir + QStringLiteral("/device"));
            writeType("1");
            break;
        case Kind::Virtual:
            writeType("1");
            break;
        case Kind::Tunnel:
            writeType("65534");
            break;
        case Kind::Loopback:
            writeType("772");
            break;
        case Kind::NoSysEntry:
            break;
        }
    }

    void setDev(const QByteArray &text) { writeFile(QStringLiteral("proc/net/dev"), text); }

    void writeFile(const QString &relative, const QByteArray &content)
    {
        QFile file(path(relative));
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(relative));
        QCOMPARE(file.write(content), content.size());
    }

private:
    QTemporaryDir m_dir;
};

// The one reading a read produced, or nullopt when it ended silently.
std::optional<CounterPair> readOnce(ProcNetDevSource &source)
{
    QSignalSpy readings(&source, &ProcNetDevSource::readingReady);
    source.startRead();
    // The read is synchronous: whatever it gives, it has given by now.
    if (readings.isEmpty())
        return std::nullopt;
    if (readings.size() != 1)
        qFatal("one read gave %d readings", int(readings.size()));
    return readings.constFirst().constFirst().value<CounterPair>();
}

using Expected = std::optional<CounterPair>;

} // namespace

Q_DECLARE_METATYPE(std::optional<std::vector<ProcNetDevSource::InterfaceCounters>>)
Q_DECLARE_METATYPE(QList<Interface>)
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(QList<Snapshot>)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(QList<Expected>)

namespace QTest {
template<> char *toString(const Expected &value)
{
    return value ? QTest::toString(QStringLiteral("{%1, %2}").arg(value->received).arg(value->sent))
                 : qstrdup("no reading");
}
} // namespace QTest

class ProcNetDevSourceTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Failures end a read silently: any warning is a fault.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void parse_data()
    {
        using Result = std::optional<std::vector<ProcNetDevSource::InterfaceCounters>>;
        using List = std::vector<ProcNetDevSource::InterfaceCounters>;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Result>("expected");

        const QByteArray host =
            Header +
            "    lo:    3267      29    0    0    0     0          0         0     3267      29 "
            "   0    0    0     0       0          0\n"
            "  eth0: 57365554    2275    0    0    0     0          0         0   152714    "
            "2109    0    0    0     0       0          0\n"
            "wlp3s0: 1234567890123  991234    0   12    0     0          0      7781 "
            "98765432101  551234    0    0    0     0       0          0\n";
        QTest::addRow("a host's file") << host
                                       << Result(List{{"lo", 3267, 3267},
                                                      {"eth0", 57365554, 152714},
                                                      {"wlp3s0", 1234567890123, 98765432101}});
        QTest::addRow("name touching the first number, as old kernels print it")
            << Header + "  eth0:123 4 0 0 0 0 0 0 456 7 0 0 0 0 0 0\n"
            << Result(List{{"eth0", 123, 456}});
        QTest::addRow("tabs and CRLF line ends")
            << QByteArray(Header).replace("\n", "\r\n") +
                   "\teth0:\t10 1 0 0 0 0 0 0\t20 2 0 0 0 0 0 0\r\n"
            << Result(List{{"eth0", 10, 20}});
        QTest::addRow("last line without a line end")
            << Header + "  eth0: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0"
            << Result(List{{"eth0", 10, 20}});
        QTest::addRow("header only: no interfaces") << Header << Result(List{});
        QTest::addRow("malformed lines skipped, the rest kept")
            << Header + lineOf({"eth0", 100, 200}) +
                   "  bad1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"         // 15 numbers
                   + "  bad2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n" // 17 numbers
                   + "  bad3: 1 2 3 x 5 6 7 8 9 10 11 12 13 14 15 16\n"    // not a number
                   + "  bad4: -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"   // negative
                   + "  bad5  1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"    // no colon
                   + "      : 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"    // no name
                   + "  a/b: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"     // '/' in the name
                   + "  bad6: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16x\n"   // trailing junk
                   + "  bad7: 1 2 3 4 5 6 7 8 1.5 10 11 12 13 14 15 16\n"  // fraction
                   + "\n" + lineOf({"wlan0", 300, 400})
            << Result(List{{"eth0", 100, 200}, {"wlan0", 300, 400}});
        QTest::addRow("a repeated name keeps its first line")
            << Header + lineOf({"eth0", 100, 200}) + lineOf({"eth0", 999, 999})
            << Result(List{{"eth0", 100, 200}});
        // The kernel allows any bytes but white space, ':' and '/' in a name.
        QTest::addRow("names that are not UTF-8 and decode alike: the first kept")
            << Header + lineOf({"\xb4\x8d", 100, 200}) + lineOf({"\x94\x8d", 999, 999}) +
                   lineOf({"eth0", 5, 6})
            << Result(List{{QStringLiteral("\uFFFD\uFFFD"), 100, 200}, {"eth0", 5, 6}});
        QTest::addRow("largest qint64 counters")
            << Header +
                   "  eth0: 9223372036854775807 1 0 0 0 0 0 0 9223372036854775807 1 0 0 0 0 0 0\n"
            << Result(List{{"eth0", Max, Max}});
        QTest::addRow("an unused counter beyond qint64 is fine")
            << Header + "  eth0: 5 18446744073709551615 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
            << Result(List{{"eth0", 5, 6}});
        QTest::addRow("received beyond qint64")
            << Header + lineOf({"lo", 1, 1}) +
                   "  eth0: 9223372036854775808 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n"
            << Result();
        QTest::addRow("sent beyond qint64")
            << Header + "  eth0: 5 1 0 0 0 0 0 0 99999999999999999999999 1 0 0 0 0 0 0\n"
            << Result();
        QTest::addRow("empty text") << QByteArray() << Result();
        QTest::addRow("first header line only")
            << Header.left(Header.indexOf('\n') + 1) << Result();
        QTest::addRow("interface lines without the header")
            << lineOf({"eth0", 100, 200}) + lineOf({"eth0", 100, 200}) << Result();
        QTest::addRow("another /proc file")
            << QByteArray("Inter-|   Receive\n  sl  local_address rem_address   st tx_queue\n")
            << Result();
        QTest::addRow("JSON") << QByteArray("[{\"ReceivedBytes\": 1, \"SentBytes\": 2}]")
                              << Result();
        QTest::addRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\n\n\xff",
                                              14)
                                << Result();
    }

    void parse()
    {
        using Result = std::optional<std::vector<ProcNetDevSource::InterfaceCounters>>;
        QFETCH(QByteArray, text);
        QFETCH(Result, expected);

        const Result parsed = ProcNetDevSource::parse(text);
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (!expected)
            return;
        QCOMPARE(parsed->size(), expected->size());
        for (std::size_t i = 0; i < expected->size(); ++i) {
            QCOMPARE((*parsed)[i].name, (*expected)[i].name);
            QCOMPARE((*parsed)[i].received, (*expected)[i].received);
            QCOMPARE((*parsed)[i].sent, (*expected)[i].sent);
        }
    }

    void countedInterfaces_data()
    {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<Snapshot>("counters");
        QTest::addColumn<CounterPair>("expected");

        const QList<Interface> laptop = {{"lo", Kind::Loopback},      {"eth0", Kind::Device},
                                         {"wlan0", Kind::Device},     {"br0", Kind::Virtual},
                                         {"veth1a2b", Kind::Virtual}, {"tun0", Kind::Tunnel},
                                         {"docker0", Kind::Virtual},  {"wwan0", Kind::Device}};
        QTest::addRow("adapters only: loopback, bridges, veth and tun left out")
            << laptop << Snapshot{{"lo", 5000, 5000},  {"eth0", 1000, 500},  {"wlan0", 2000, 700},
                                  {"br0", 3000, 3000}, {"veth1a2b", 40, 40}, {"tun0", 600, 600},
                                  {"docker0", 70, 70}, {"wwan0", 0, 0}}
            << CounterPair{3000, 1200};
        QTest::addRow("an adapter that received nothing is left out, even if it sent")
            << laptop << Snapshot{{"lo", 5000, 5000}, {"eth0", 0, 300}, {"wlan0", 100, 50}}
            << CounterPair{100, 50};
        QTest::addRow("no adapter received: every non-loopback interface that received")
            << laptop
            << Snapshot{{"lo", 9, 9},
                        {"eth0", 0, 40},
                        {"br0", 0, 20},
                        {"veth1a2b", 700, 300},
                        {"tun0", 400, 100}}
            << CounterPair{1100, 400};
        QTest::addRow("container: loopback and a veth named eth0")
            << QList<Interface>{{"lo", Kind::Loopback}, {"eth0", Kind::Virtual}}
            << Snapshot{{"lo", 800, 800}, {"eth0", 12345, 678}} << CounterPair{12345, 678};
        QTest::addRow("the type, not the name, tells loopback")
            << QList<Interface>{{"lo", Kind::Virtual}, {"loop7", Kind::Loopback}}
            << Snapshot{{"lo", 10, 20}, {"loop7", 5000, 5000}} << CounterPair{10, 20};
        QTest::addRow("without sysfs, loopback is known by its name")
            << QList<Interface>{{"lo", Kind::NoSysEntry}, {"eth0", Kind::NoSysEntry}}
            << Snapshot{{"lo", 800, 800}, {"eth0", 30, 40}} << CounterPair{30, 40};
        QList<Interface> crowded = {{"eth0", Kind::Device}};
        Snapshot crowdedCounters;
        for (int i = 0; i < 300; ++i) {
            const QByteArray name = "veth" + QByteArray::number(i);
            crowded.append({name, Kind::Virtual});
            crowdedCounters.append({name, 1000 + i, 2000 + i});
        }
        crowdedCounters.append({"eth0", 777, 888});
        QTest::addRow("a long file: three hundred container links, the adapter last")
            << crowded << crowdedCounters << CounterPair{777, 888};
        QTest::addRow("nothing received anywhere")
            << laptop << Snapshot{{"lo", 0, 0}, {"eth0", 0, 10}, {"veth1a2b", 0, 5}}
            << CounterPair{0, 0};
    }

    void countedInterfaces()
    {
        QFETCH(QList<Interface>, interfaces);
        QFETCH(Snapshot, counters);
        QFETCH(CounterPair, expected);

        Tree tree;
        for (const Interface &interface : interfaces)
            tree.addInterface(interface);
        tree.setDev(fileOf(counters));
        ProcNetDevSource source(tree.root());
        QCOMPARE(readOnce(source), Expected(expected));
    }

    // Each row is a run of reads on one host; after each, the cumulative pair it must give.
    void interfacesComeAndGo_data()
    {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<QList<Snapshot>>("reads");
        QTest::addColumn<QList<CounterPair>>("expected");

        const QList<Interface> host = {{"lo", Kind::Loopback},   {"eth0", Kind::Device},
                                       {"wlan0", Kind::Device},  {"usb0", Kind::Device},
                                       {"veth0", Kind::Virtual}, {"tun0", Kind::Tunnel}};
        QTest::addRow("steady growth")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}}, {{"eth0", 1500, 300}}, {{"eth0", 2500, 400}}}
            << QList<CounterPair>{{1000, 100}, {1500, 300}, {2500, 400}};
        QTest::addRow("a new adapter counts from its second read")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}},
                               {{"eth0", 1100, 100}, {"usb0", 50000, 9000}},
                               {{"eth0", 1200, 100}, {"usb0", 50500, 9100}}}
            << QList<CounterPair>{{1000, 100}, {1100, 100}, {1700, 200}};
        QTest::addRow("a vanished adapter simply stops counting")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}, {"wlan0", 80000, 20000}},
                               {{"eth0", 1100, 150}},
                               {{"eth0", 1300, 250}}}
            << QList<CounterPair>{{81000, 20100}, {81100, 20150}, {81300, 20250}};
        QTest::addRow("an adapter that comes back with fresh counters")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}, {"usb0", 70000, 7000}},
                               {{"eth0", 1000, 100}},
                               {{"eth0", 1000, 100}, {"usb0", 300, 30}},
                               {{"eth0", 1000, 100}, {"usb0", 400, 50}}}
            << QList<CounterPair>{{71000, 7100}, {71000, 7100}, {71000, 7100}, {71100, 7120}};
        QTest::addRow("another adapter in the vanished one's place is new")
            << host
            << QList<Snapshot>{{{"lo", 5, 5}, {"eth0", 1000, 100}},
                               {{"lo", 5, 5}, {"usb0", 90000, 9000}},
                               {{"lo", 5, 5}, {"usb0", 90030, 9010}}}
            << QList<CounterPair>{{1000, 100}, {1000, 100}, {1030, 110}};
        QTest::addRow("an adapter's first byte: it joins on the next read")
            << host
            << QList<Snapshot>{{{"eth0", 100, 10}, {"wlan0", 0, 5}},
                               {{"eth0", 100, 10}, {"wlan0", 300, 20}},
                               {{"eth0", 100, 10}, {"wlan0", 400, 30}}}
            << QList<CounterPair>{{100, 10}, {100, 10}, {200, 20}};
        QTest::addRow("a counter reset adds nothing, then counting goes on")
            << host
            << QList<Snapshot>{{{"eth0", 5000, 5000}}, {{"eth0", 100, 50}}, {{"eth0", 300, 80}}}
            << QList<CounterPair>{{5000, 5000}, {5000, 5000}, {5200, 5030}};
        QTest::addRow("a reset in one direction only")
            << host
            << QList<Snapshot>{{{"eth0", 5000, 5000}}, {{"eth0", 5600, 40}}, {{"eth0", 5700, 90}}}
            << QList<CounterPair>{{5000, 5000}, {5600, 5000}, {5700, 5050}};
        QTest::addRow("from the fallback to an adapter: no jump")
            << host
            << QList<Snapshot>{{{"veth0", 10000, 5000}, {"eth0", 0, 0}},
                               {{"veth0", 11000, 5500}, {"eth0", 200, 100}},
                               {{"veth0", 12000, 6000}, {"eth0", 700, 300}}}
            << QList<CounterPair>{{10000, 5000}, {10000, 5000}, {10500, 5200}};
        QTest::addRow("from an adapter back to the fallback: no jump")
            << host
            << QList<Snapshot>{{{"eth0", 700, 300}, {"tun0", 90000, 40000}},
                               {{"tun0", 91000, 40500}},
                               {{"tun0", 91500, 40700}}}
            << QList<CounterPair>{{700, 300}, {700, 300}, {1200, 500}};
        QTest::addRow("loopback traffic never counts")
            << host
            << QList<Snapshot>{{{"lo", 100, 100}, {"eth0", 10, 10}},
                               {{"lo", 900000, 900000}, {"eth0", 20, 30}}}
            << QList<CounterPair>{{10, 10}, {20, 30}};
    }

    void interfacesComeAndGo()
    {
        QFETCH(QList<Interface>, interfaces);
        QFETCH(QList<Snapshot>, reads);
        QFETCH(QList<CounterPair>, expected);

        Tree tree;
        for (const Interface &interface : interfaces)
            tree.addInterface(interface);
        ProcNetDevSource source(tree.root());
        for (qsizetype i = 0; i < reads.size(); ++i) {
            tree.setDev(fileOf(reads[i]));
            QCOMPARE(readOnce(source), Expected(expected[i]));
        }
    }

    void failedReadGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");

        QTest::addRow("empty file") << QByteArray();
        QTest::addRow("garbage") << QByteArray("no such thing\nat all\n");
        QTest::addRow("a counter beyond qint64")
            << Header + "  eth0: 9223372036854775808 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n";
        QTest::addRow("a sum beyond qint64")
            << Header + lineOf({"eth0", Max - 10, 1}) + lineOf({"wlan0", 11, 1});
    }

    void failedReadGivesNothing()
    {
        QFETCH(QByteArray, content);

        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"wlan0", Kind::Device});
        tree.setDev(content);
        ProcNetDevSource source(tree.root());
        QCOMPARE(readOnce(source), Expected());
    }

    void missingOrUnreadableFileGivesNothing()
    {
        Tree missing;
        ProcNetDevSource noFile(missing.root());
        QCOMPARE(readOnce(noFile), Expected());

        Tree directory;
        QVERIFY(QDir(directory.root()).mkpath(QStringLiteral("proc/net/dev")));
        ProcNetDevSource notAFile(directory.root());
        QCOMPARE(readOnce(notAFile), Expected());

        ProcNetDevSource nowhere(QStringLiteral("/nonexistent-vantrel-root"));
        QCOMPARE(readOnce(nowhere), Expected());
    }

    // A failed read, whatever the cause, leaves the source as it was: the next good read counts
    // from the last good one. Raw file contents; an empty entry in expected means no reading.
    void failedReadChangesNothing_data()
    {
        QTest::addColumn<QList<QByteArray>>("files");
        QTest::addColumn<QList<Expected>>("expected");

        QTest::addRow("garbage between two good reads")
            << QList<QByteArray>{fileOf({{"eth0", 1000, 100}}), "garbage\n",
                                 fileOf({{"eth0", 1500, 300}})}
            << QList<Expected>{CounterPair{1000, 100}, {}, CounterPair{1500, 300}};
        QTest::addRow("a missing file between two good reads")
            << QList<QByteArray>{fileOf({{"eth0", 1000, 100}}), {}, fileOf({{"eth0", 1500, 300}})}
            << QList<Expected>{CounterPair{1000, 100}, {}, CounterPair{1500, 300}};
        QTest::addRow("an interface appearing in a failed read is still new afterwards")
            << QList<QByteArray>{fileOf({{"eth0", 1000, 100}}),
                                 fileOf({{"eth0", 1000, 100}, {"wlan0", 9000, 900}}) +
                                     "  usb0: 99999999999999999999 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n",
                                 fileOf({{"eth0", 1000, 100}, {"wlan0", 9100, 950}})}
            << QList<Expected>{CounterPair{1000, 100}, {}, CounterPair{1000, 100}};
        QTest::addRow("growth that would overflow the sum, then growth that fits")
            << QList<QByteArray>{fileOf({{"eth0", Max - 10, 100}, {"wlan0", 5, 5}}),
                                 fileOf({{"eth0", Max - 10, 100}, {"wlan0", 100, 5}}),
                                 fileOf({{"eth0", Max - 10, 100}, {"wlan0", 6, 7}})}
            << QList<Expected>{CounterPair{Max - 5, 105}, {}, CounterPair{Max - 4, 107}};
    }

    void failedReadChangesNothing()
    {
        QFETCH(QList<QByteArray>, files);
        QFETCH(QList<Expected>, expected);

        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"wlan0", Kind::Device});
        tree.addInterface({"usb0", Kind::Device});
        ProcNetDevSource source(tree.root());
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files[i].isNull())
                QFile::remove(tree.path(QStringLiteral("proc/net/dev")));
            else
                tree.setDev(files[i]);
            QCOMPARE(readOnce(source), expected[i]);
        }
    }

    // Whether an interface is an adapter is looked up again once the set of names changes.
    void interfaceKindsFollowTheSetOfNames()
    {
        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"wlan0", Kind::Device});
        ProcNetDevSource source(tree.root());

        tree.setDev(fileOf({{"eth0", 1000, 100}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1000, 100}));
        // eth0 goes away and a virtual link takes its name; wlan0 appears meanwhile.
        QVERIFY(QDir(tree.path(QStringLiteral("sys/class/net/eth0/device"))).removeRecursively());
        tree.setDev(fileOf({{"eth0", 50, 50}, {"wlan0", 400, 40}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1000, 100}));
        // The new eth0 is no adapter, so only wlan0 counts from here on.
        tree.setDev(fileOf({{"eth0", 80050, 80050}, {"wlan0", 700, 90}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1300, 150}));
    }

    // The source in the sampler: an interface that appears between two ticks is no burst.
    void samplerSeesNoBurst()
    {
        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"usb0", Kind::Device});
        FakeClock clock;
        VantrelWidgetState state(std::make_unique<ProcNetDevSource>(tree.root()), clock);
        state.attach();

        tree.setDev(fileOf({{"eth0", 10000, 2000}}));
        clock.advance(1000);
        QCOMPARE(state.baseline(), (CounterPair{10000, 2000}));
        tree.setDev(fileOf({{"eth0", 12048, 3024}, {"usb0", 1 << 30, 1 << 29}}));
        clock.advance(1000);
        QCOMPARE(state.downloadRate(), 2048.0);
        QCOMPARE(state.uploadRate(), 1024.0);
        tree.setDev(fileOf({{"eth0", 14096, 4048}, {"usb0", (1 << 30) + 2048, 1 << 29}}));
        clock.advance(1000);
        QCOMPARE(state.downloadRate(), 2048.0 * 0.88 + 4096.0 * 0.12);
        QCOMPARE(state.uploadRate(), 1024.0);
    }
};

QTEST_GUILESS_MAIN(ProcNetDevSourceTest)
#include "test_proc_net_dev_source.moc"
