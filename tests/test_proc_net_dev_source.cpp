/*
 * Runs ProcNetDevSource on a temporary directory laid out like /proc/net/dev and /sys/class/net,
 * and checks the cumulative pair that comes out of its reads. Tree writes the files, lineOf() and
 * fileOf() print the counters, and readOnce() starts a read and fetches its reading, if there is
 * one. The pair depends on earlier reads, so most tests keep one source and change the files
 * between reads: the first read gives the sum of the counted interfaces, later ones add the growth
 * since the last good read. The last test puts the source into VantrelWidgetState and drives it
 * with a FakeClock.
 */
#include "fake_clock.h"
#include "proc_net_dev_source.h"
#include "vantrel_widget_state.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

namespace {

// The most that either half of a CounterPair may reach. A counted interface or a sum above it ends
// the read without a reading.
constexpr qint64 Max = std::numeric_limits<qint64>::max();
constexpr quint64 Max64 = std::numeric_limits<quint64>::max();

// One interface line of /proc/net/dev; the kernel's counters are unsigned 64-bit.
struct Counters
{
    QByteArray name;
    quint64 received = 0;
    quint64 sent = 0;
};

// How an interface shows in sysfs.
enum class Kind {
    Device,     // sys/class/net/NAME/device exists, type 1 (an Ethernet or Wi-Fi adapter)
    Virtual,    // no device, type 1 (bridge, veth, VPN)
    Tunnel,     // no device, type 65534 (tun)
    Loopback,   // no device, type 772
    Ppp,        // no device, type 512 (a modem on a serial line)
    NoSysEntry, // nothing in sysfs at all
};

// What sysfs tells of an interface. It is kept apart from Counters so that a row can have an
// adapter in sysfs without a line in the file, or a line without a sysfs entry.
struct Interface
{
    QByteArray name;
    Kind kind;
};

using Snapshot = QList<Counters>;

// An adapter as the kernel knows it: its name now, its index for life, and its counters.
struct Link
{
    QByteArray name;
    // Given to addInterface(), where 0 would mean the next free number instead of this one.
    int index = 0;
    quint64 received = 0;
    quint64 sent = 0;
};

const QByteArray Header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// A line as the kernel prints it: today sixteen counters, the bytes first in each direction.
QByteArray lineOf(const Counters &c, int columns = 16)
{
    // Column widths for the sixteen counters. The index wraps at 16, so a seventeenth column is
    // printed eight wide like the first.
    static constexpr int Widths[] = {8, 7, 4, 4, 4, 5, 10, 9, 8, 7, 4, 4, 4, 5, 7, 10};
    // Pads short names to six bytes and leaves longer ones such as veth1a2b whole.
    QByteArray line = c.name.rightJustified(6) + ':';
    for (int i = 0; i < columns; ++i) {
        // Column 0 is the received bytes and column 8 the sent ones. The others hold their own
        // index, so a read that is off by a column gives small wrong numbers: 1 in place of the
        // received bytes, 9 in place of the sent.
        const quint64 value = i == 0 ? c.received : i == 8 ? c.sent : quint64(i);
        line += QByteArray::number(value).rightJustified(Widths[i % 16]) + ' ';
    }
    // Drops the space after the last counter, so the line ends in a digit.
    line.chop(1);
    return line + '\n';
}

// Lines keep the snapshot's order, which some rows change between reads. An empty snapshot gives
// the header alone, which is still a valid file.
QByteArray fileOf(const Snapshot &snapshot, int columns = 16)
{
    QByteArray text = Header;
    for (const Counters &c : snapshot)
        text += lineOf(c, columns);
    return text;
}

// Turns on the source's debug lines and expects the one saying why a read gave nothing.
void expectWhy(const QString &why)
{
    // Call it before the read it is meant for. The rule stays on until cleanup() takes it back.
    QLoggingCategory::setFilterRules(QStringLiteral("net-vantrel.sampling.debug=true"));
    // The test fails if no such message arrives. The pattern is anchored at the start and open at
    // the end, and why is escaped so that its characters are matched as they are; a row can thus
    // give just the beginning of a reason.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^no reading from /proc/net/dev: ") +
                                            QRegularExpression::escape(why)));
}

// A root directory with proc/net/dev and sys/class/net, as the source sees them on a host.
class Tree
{
public:
    // Makes the folder but not the file in it: until setDev() is called, a read finds no
    // proc/net/dev.
    Tree() { QDir(m_dir.path()).mkpath(QStringLiteral("proc/net")); }

    // By the bytes of its names: QTemporaryDir cannot remove a name that is not UTF-8.
    ~Tree()
    {
        // The overload with an error code is used because an exception must not leave a
        // destructor. This body runs before m_dir is destroyed, so QTemporaryDir finds the odd
        // names already gone.
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), error);
    }

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // The directory is named with exactly the name's bytes, UTF-8 or not, as the kernel does.
    // Each interface gets the kernel's next index unless one is given, as one made anew does.
    void addInterface(const Interface &interface, int index = 0)
    {
        // sysClassNet() ends in a slash, so the name's bytes are appended directly and pass
        // through no decoding.
        const std::filesystem::path dir =
            std::filesystem::path(sysClassNet() + interface.name.toStdString());
        const auto writeType = [&](const char *type) {
            // Makes sys/class/net itself too, which the constructor leaves out. A tree with
            // nothing but NoSysEntry interfaces therefore has no such folder.
            std::filesystem::create_directories(dir);
            std::ofstream(dir / "type") << type << '\n';
            // Automatic indexes start at 2 and go up by one. An interface removed and added again
            // under its old name gets a fresh index, and by that the source can tell it from the
            // old one. A given index leaves the running number as it is.
            std::ofstream(dir / "ifindex") << (index > 0 ? index : ++m_lastIndex) << '\n';
        };
        switch (interface.kind) {
        case Kind::Device:
            // An empty folder will do: what marks an adapter is that device exists. Without it the
            // same type 1 is a virtual link.
            std::filesystem::create_directories(dir / "device");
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
        case Kind::Ppp:
            writeType("512");
            break;
        // Writes nothing, so neither type, device nor index can be looked up.
        case Kind::NoSysEntry:
            break;
        }
    }

    // Replaces the whole file. The source sees it at its next read.
    void setDev(const QByteArray &text) { writeFile(QStringLiteral("proc/net/dev"), text); }

    // The host as it is now: these adapters in sysfs, under their names with their indexes, and
    // their lines in the file in the order of their indexes, as the kernel lists them.
    void setLinks(QList<Link> links)
    {
        std::error_code error;
        // Clears the folder first, or an adapter that was renamed or went away would still be
        // found under its old name.
        std::filesystem::remove_all(sysClassNet(), error);
        // Sorts the copy taken as parameter. After a swap of names the line of index 2 stays
        // first, now with the other name.
        std::sort(links.begin(), links.end(),
                  [](const Link &a, const Link &b) { return a.index < b.index; });
        Snapshot counters;
        for (const Link &link : std::as_const(links)) {
            addInterface({link.name, Kind::Device}, link.index);
            counters.append({link.name, link.received, link.sent});
        }
        setDev(fileOf(counters));
    }

    // Removes what sysfs tells of each interface's index, as where it cannot be read.
    void forgetIndexes()
    {
        // Leaves type and device in place, so an interface can still be told to be an adapter but
        // not to be the same one as before.
        for (const auto &entry : std::filesystem::directory_iterator(sysClassNet()))
            std::filesystem::remove(entry.path() / "ifindex");
    }

    void writeFile(const QString &relative, const QByteArray &content)
    {
        QFile file(path(relative));
        // A failed check marks the test as failed but returns from this helper alone; the calling
        // test goes on.
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(relative));
        QCOMPARE(file.write(content), content.size());
    }

private:
    // Goes by encodeName() because the std::filesystem calls take the path as bytes. The closing
    // slash is relied on by addInterface().
    std::string sysClassNet() const
    {
        return QFile::encodeName(m_dir.path() + QStringLiteral("/sys/class/net/")).toStdString();
    }

    QTemporaryDir m_dir;
    // The index given last. The first automatic one is 2, since it is raised before use.
    int m_lastIndex = 1;
};

// The one reading a read produced, or nullopt when it ended silently.
std::optional<CounterPair> readOnce(ProcNetDevSource &source)
{
    // Has to be connected before startRead(), which emits the signal before it returns.
    QSignalSpy readings(&source, &ProcNetDevSource::readingReady);
    source.startRead();
    // The read is synchronous: whatever it gives, it has given by now.
    if (readings.isEmpty())
        return std::nullopt;
    // Ends the program, because a helper that returns a value cannot use QCOMPARE, and picking one
    // of several readings would hide the fault.
    if (readings.size() != 1)
        qFatal("one read gave %d readings", int(readings.size()));
    return readings.constFirst().constFirst().value<CounterPair>();
}

using Expected = std::optional<CounterPair>;

} // namespace

// The macros let these types be columns of the data tables. They have to stand outside any
// namespace and ahead of the tests that fetch the types.
Q_DECLARE_METATYPE(QList<Interface>)
Q_DECLARE_METATYPE(QList<QList<Link>>)
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(QList<Snapshot>)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(QList<Expected>)

namespace QTest {
// Makes a failed QCOMPARE print both pairs, such as {1500, 300}, or "no reading". QTest frees the
// result with delete[], which is why the plain text goes through qstrdup().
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

    // Takes back the rule set by expectWhy() and by skippedLinesToldOnce(). It runs after a failed
    // test as well, so debug output does not leak into the next one.
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    // Each row is the first read of a new source, so the expected pair is the plain sum over the
    // interfaces that count. Adapters that received something count; if there are none, the other
    // interfaces except loopback do.
    void countedInterfaces_data()
    {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<Snapshot>("counters");
        QTest::addColumn<CounterPair>("expected");

        // Shared by several rows. Interfaces that a row's counters do not name are in sysfs but
        // have no line in the file.
        const QList<Interface> laptop = {{"lo", Kind::Loopback},      {"eth0", Kind::Device},
                                         {"wlan0", Kind::Device},     {"br0", Kind::Virtual},
                                         {"veth1a2b", Kind::Virtual}, {"tun0", Kind::Tunnel},
                                         {"docker0", Kind::Virtual},  {"wwan0", Kind::Device}};
        // 1000 + 2000 + 0 received and 500 + 700 + 0 sent, from eth0, wlan0 and wwan0.
        QTest::addRow("adapters only: loopback, bridges, veth and tun left out")
            << laptop << Snapshot{{"lo", 5000, 5000},  {"eth0", 1000, 500},  {"wlan0", 2000, 700},
                                  {"br0", 3000, 3000}, {"veth1a2b", 40, 40}, {"tun0", 600, 600},
                                  {"docker0", 70, 70}, {"wwan0", 0, 0}}
            << CounterPair{3000, 1200};
        // eth0 received 0, so its 300 sent bytes stay out: the pair is wlan0's 100 and 50, not 100
        // and 350.
        QTest::addRow("an adapter that received nothing is left out, even if it sent")
            << laptop << Snapshot{{"lo", 5000, 5000}, {"eth0", 0, 300}, {"wlan0", 100, 50}}
            << CounterPair{100, 50};
        // 700 + 400 received and 300 + 100 sent. eth0 and br0 received nothing, so their 40 and 20
        // sent bytes are not added here either.
        QTest::addRow("no adapter received: every non-loopback interface that received")
            << laptop
            << Snapshot{{"lo", 9, 9},
                        {"eth0", 0, 40},
                        {"br0", 0, 20},
                        {"veth1a2b", 700, 300},
                        {"tun0", 400, 100}}
            << CounterPair{1100, 400};
        // The veth counts because there is no adapter at all; with one in use it would be left
        // out.
        QTest::addRow("container: loopback and a veth named eth0")
            << QList<Interface>{{"lo", Kind::Loopback}, {"eth0", Kind::Virtual}}
            << Snapshot{{"lo", 800, 800}, {"eth0", 12345, 678}} << CounterPair{12345, 678};
        // "lo" has type 1 here and counts, while loop7 with type 772 does not.
        QTest::addRow("the type, not the name, tells loopback")
            << QList<Interface>{{"lo", Kind::Virtual}, {"loop7", Kind::Loopback}}
            << Snapshot{{"lo", 10, 20}, {"loop7", 5000, 5000}} << CounterPair{10, 20};
        // With no type to read, the name "lo" is what keeps those 800 bytes out.
        QTest::addRow("without sysfs, loopback is known by its name")
            << QList<Interface>{{"lo", Kind::NoSysEntry}, {"eth0", Kind::NoSysEntry}}
            << Snapshot{{"lo", 800, 800}, {"eth0", 30, 40}} << CounterPair{30, 40};
        // If the adapter on the last line were missed, the links would count in its place and give
        // 344850 received instead of 777.
        QList<Interface> crowded = {{"eth0", Kind::Device}};
        Snapshot crowdedCounters;
        for (int i = 0; i < 300; ++i) {
            const QByteArray name = "veth" + QByteArray::number(i);
            crowded.append({name, Kind::Virtual});
            crowdedCounters.append({name, quint64(1000 + i), quint64(2000 + i)});
        }
        crowdedCounters.append({"eth0", 777, 888});
        QTest::addRow("a long file: three hundred container links, the adapter last")
            << crowded << crowdedCounters << CounterPair{777, 888};
        // The kernel's counters are unsigned 64-bit; only a counted interface's must fit the pair.
        QTest::addRow("loopback's counters past 63 bits are left alone")
            << laptop << Snapshot{{"lo", Max64, Max64 - 1}, {"eth0", 1000, 500}}
            << CounterPair{1000, 500};
        // veth1a2b is over the limit in what it received, docker0 in what it sent. eth0 is in use,
        // so neither is counted and neither ends the read.
        QTest::addRow("container links past 63 bits are left alone")
            << laptop
            << Snapshot{{"veth1a2b", quint64(Max) + 1, 5},
                        {"eth0", 1000, 500},
                        {"docker0", 70, Max64}}
            << CounterPair{1000, 500};
        // ppp0 has no device folder; its type 512 is what sets it apart from the veth.
        const QList<Interface> modem = {{"lo", Kind::Loopback},
                                        {"eth0", Kind::Device},
                                        {"ppp0", Kind::Ppp},
                                        {"veth0", Kind::Virtual}};
        QTest::addRow("a PPP link without a device counts with the adapters")
            << modem
            << Snapshot{{"lo", 5, 5}, {"eth0", 1000, 500}, {"ppp0", 300, 100}, {"veth0", 70, 70}}
            << CounterPair{1300, 600};
        // eth0 received nothing, yet ppp0 is enough to keep the fallback away: with veth0 added
        // the pair would be 1000 and 800.
        QTest::addRow("a PPP link the only adapter used: container links still left out")
            << modem
            << Snapshot{{"lo", 5, 5}, {"eth0", 0, 0}, {"ppp0", 300, 100}, {"veth0", 700, 700}}
            << CounterPair{300, 100};
        // The lookup in sysfs has to use the name's own bytes. A name changed by decoding would
        // lead to no folder, and the adapter would not be known as one.
        QTest::addRow("an adapter whose name is not UTF-8")
            << QList<Interface>{{"lo", Kind::Loopback},
                                {"\xb4\x8d", Kind::Device},
                                {"veth0", Kind::Virtual}}
            << Snapshot{{"lo", 5, 5}, {"\xb4\x8d", 500, 50}, {"veth0", 900, 900}}
            << CounterPair{500, 50};
        // 500 + 70 and 50 + 7. Taken for the same name, the second line would be dropped as a
        // repeat and its 70 and 7 would be lost.
        QTest::addRow("two adapters whose names are not UTF-8 and decode alike")
            << QList<Interface>{{"\xb4\x8d", Kind::Device},
                                {"\x94\x8d", Kind::Device},
                                {"veth0", Kind::Virtual}}
            << Snapshot{{"\xb4\x8d", 500, 50}, {"\x94\x8d", 70, 7}, {"veth0", 900, 900}}
            << CounterPair{570, 57};
        // All zero is a reading and not a failure. The 10 and 5 sent bytes do not count, because
        // those interfaces received nothing.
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
        // Made anew for the row, so no earlier read plays into the sum.
        ProcNetDevSource source(tree.root());
        QCOMPARE(readOnce(source), Expected(expected));
    }

    // Each row is a run of reads on one host; after each, the cumulative pair it must give.
    void interfacesComeAndGo_data()
    {
        // In these rows an interface comes and goes by its line in the file; sysfs stays as it was
        // set up, and so do the indexes.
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
        // usb0's 50000 is where its count starts, not growth, so the second read adds eth0's 100
        // alone. The third adds 100 + 500 received and 0 + 100 sent.
        QTest::addRow("a new adapter counts from its second read")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}},
                               {{"eth0", 1100, 100}, {"usb0", 50000, 9000}},
                               {{"eth0", 1200, 100}, {"usb0", 50500, 9100}}}
            << QList<CounterPair>{{1000, 100}, {1100, 100}, {1700, 200}};
        // The 80000 that wlan0 brought in stay in the total, which does not go down when an
        // interface leaves: 81000 + 100, then + 200.
        QTest::addRow("a vanished adapter simply stops counting")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}, {"wlan0", 80000, 20000}},
                               {{"eth0", 1100, 150}},
                               {{"eth0", 1300, 250}}}
            << QList<CounterPair>{{81000, 20100}, {81100, 20150}, {81300, 20250}};
        // usb0 is missing from the second read, so in the third its 300 is a new start, although
        // it has the same index. The fourth adds 400 - 300 and 50 - 30.
        QTest::addRow("an adapter that comes back with fresh counters")
            << host
            << QList<Snapshot>{{{"eth0", 1000, 100}, {"usb0", 70000, 7000}},
                               {{"eth0", 1000, 100}},
                               {{"eth0", 1000, 100}, {"usb0", 300, 30}},
                               {{"eth0", 1000, 100}, {"usb0", 400, 50}}}
            << QList<CounterPair>{{71000, 7100}, {71000, 7100}, {71000, 7100}, {71100, 7120}};
        // usb0 has the line where eth0 was. Matching lines by place would take 90000 - 1000 for
        // growth.
        QTest::addRow("another adapter in the vanished one's place is new")
            << host
            << QList<Snapshot>{{{"lo", 5, 5}, {"eth0", 1000, 100}},
                               {{"lo", 5, 5}, {"usb0", 90000, 9000}},
                               {{"lo", 5, 5}, {"usb0", 90030, 9010}}}
            << QList<CounterPair>{{1000, 100}, {1000, 100}, {1030, 110}};
        // With 0 received wlan0 is not counted at first. Its 300 in the second read is a starting
        // point, and the third adds 100 received and 10 sent.
        QTest::addRow("an adapter's first byte: it joins on the next read")
            << host
            << QList<Snapshot>{{{"eth0", 100, 10}, {"wlan0", 0, 5}},
                               {{"eth0", 100, 10}, {"wlan0", 300, 20}},
                               {{"eth0", 100, 10}, {"wlan0", 400, 30}}}
            << QList<CounterPair>{{100, 10}, {100, 10}, {200, 20}};
        // Falling from 5000 to 100 adds nothing and makes 100 the new start, so the next read adds
        // 300 - 100 and 80 - 50.
        QTest::addRow("a counter reset adds nothing, then counting goes on")
            << host
            << QList<Snapshot>{{{"eth0", 5000, 5000}}, {{"eth0", 100, 50}}, {{"eth0", 300, 80}}}
            << QList<CounterPair>{{5000, 5000}, {5000, 5000}, {5200, 5030}};
        // The directions are judged apart: the second read adds 600 received although sent fell
        // from 5000 to 40, and the third adds 100 and 50.
        QTest::addRow("a reset in one direction only")
            << host
            << QList<Snapshot>{{{"eth0", 5000, 5000}}, {{"eth0", 5600, 40}}, {{"eth0", 5700, 90}}}
            << QList<CounterPair>{{5000, 5000}, {5600, 5000}, {5700, 5050}};
        // Once eth0 has received something, veth0 no longer counts and its growth of 1000 is
        // dropped. eth0 itself starts at 200, so the pair stands still for one read before 500 and
        // 200 are added.
        QTest::addRow("from the fallback to an adapter: no jump")
            << host
            << QList<Snapshot>{{{"veth0", 10000, 5000}, {"eth0", 0, 0}},
                               {{"veth0", 11000, 5500}, {"eth0", 200, 100}},
                               {{"veth0", 12000, 6000}, {"eth0", 700, 300}}}
            << QList<CounterPair>{{10000, 5000}, {10000, 5000}, {10500, 5200}};
        // The same the other way round: tun0 was present but not counted, so its 91000 is a start
        // and just the 500 and 200 after it are added.
        QTest::addRow("from an adapter back to the fallback: no jump")
            << host
            << QList<Snapshot>{{{"eth0", 700, 300}, {"tun0", 90000, 40000}},
                               {{"tun0", 91000, 40500}},
                               {{"tun0", 91500, 40700}}}
            << QList<CounterPair>{{700, 300}, {700, 300}, {1200, 500}};
        QTest::addRow("loopback past 63 bits never stops the count")
            << host
            << QList<Snapshot>{{{"lo", quint64(Max) + 1, quint64(Max) + 1}, {"eth0", 100, 10}},
                               {{"lo", Max64, Max64}, {"eth0", 150, 30}}}
            << QList<CounterPair>{{100, 10}, {150, 30}};
        // The wrap from Max64 - 5 to 20 is not looked at while eth0 counts; the pair grows by
        // eth0's 200 and 10.
        QTest::addRow("a container link wrapping past 64 bits leaves the count alone")
            << host
            << QList<Snapshot>{{{"veth0", Max64 - 5, 10}, {"eth0", 100, 10}},
                               {{"veth0", 20, 30}, {"eth0", 300, 20}}}
            << QList<CounterPair>{{100, 10}, {300, 20}};
        // There are no indexes here, and the lines change places after the first read. The name
        // still finds eth0's earlier counters; the third read is a reset, and the fourth adds 400
        // - 200 and 60 - 50.
        QTest::addRow("without sysfs, lines are matched by name")
            << QList<Interface>{{"lo", Kind::NoSysEntry}, {"eth0", Kind::NoSysEntry}}
            << QList<Snapshot>{{{"lo", 5, 5}, {"eth0", 1000, 100}},
                               {{"eth0", 1500, 300}, {"lo", 9, 9}},
                               {{"eth0", 200, 50}, {"lo", 9, 9}},
                               {{"eth0", 400, 60}, {"lo", 9, 9}}}
            << QList<CounterPair>{{1000, 100}, {1500, 300}, {1500, 300}, {1700, 310}};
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
        // One source for the whole run: it carries the total and the last counters from one read
        // to the next.
        ProcNetDevSource source(tree.root());
        for (qsizetype i = 0; i < reads.size(); ++i) {
            tree.setDev(fileOf(reads[i]));
            QCOMPARE(readOnce(source), Expected(expected[i]));
        }
    }

    // The debug line says why.
    void failedReadGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The start of the reason, matched right after the fixed opening of the debug line.
        QTest::addColumn<QString>("why");

        QTest::addRow("empty file") << QByteArray() << QStringLiteral("not the expected header");
        QTest::addRow("garbage") << QByteArray("no such thing\nat all\n")
                                 << QStringLiteral("not the expected header");
        // One more than a qint64 holds. The parser accepts it, so it is the source that turns it
        // down, because eth0 is counted.
        QTest::addRow("a counter beyond qint64")
            << Header + "  eth0: 9223372036854775808 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n"
            << QStringLiteral("counters of \"eth0\" beyond 63 bits");
        // The parser reads this as the largest 64-bit value, so the reason is the same as for a
        // counter just past 63 bits.
        QTest::addRow("a counter beyond 64 bits")
            << Header + "  eth0: 5 1 0 0 0 0 0 0 99999999999999999999999 1 0 0 0 0 0 0\n"
            << QStringLiteral("counters of \"eth0\" beyond 63 bits");
        // veth0 has no adapter beside it and so is counted, which makes its size matter.
        QTest::addRow("without an adapter used, a container link past 63 bits")
            << Header + lineOf({"veth0", quint64(Max) + 1, 1})
            << QStringLiteral("counters of \"veth0\" beyond 63 bits");
        // Each counter fits by itself, but Max - 10 + 11 is one more than Max.
        QTest::addRow("a sum beyond qint64")
            << Header + lineOf({"eth0", Max - 10, 1}) + lineOf({"wlan0", 11, 1})
            << QStringLiteral("the sum beyond 63 bits");
        // The header is good and 9 MiB of spaces follow, so it is the size that ends this read.
        QTest::addRow("a file too large to be the one")
            << Header + QByteArray(9 * 1024 * 1024, ' ') << QStringLiteral("larger than");
    }

    void failedReadGivesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);

        // Set before the read, which logs its reason while it runs.
        expectWhy(why);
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
        expectWhy(QStringLiteral("cannot open"));
        QCOMPARE(readOnce(noFile), Expected());

        Tree directory;
        // The name exists but is a directory. The row asks just that no reading comes; which
        // reason is logged is left open.
        QVERIFY(QDir(directory.root()).mkpath(QStringLiteral("proc/net/dev")));
        ProcNetDevSource notAFile(directory.root());
        QCOMPARE(readOnce(notAFile), Expected());

        // Here even the root is missing, not just the file.
        ProcNetDevSource nowhere(QStringLiteral("/nonexistent-vantrel-root"));
        expectWhy(QStringLiteral("cannot open"));
        QCOMPARE(readOnce(nowhere), Expected());
    }

    // A failed read, whatever the cause, leaves the source as it was: the next good read counts
    // from the last good one. Raw file contents; an empty entry in expected means no reading.
    void failedReadChangesNothing_data()
    {
        // A null entry means the file is removed before that read, which is not the same as an
        // empty file.
        QTest::addColumn<QList<QByteArray>>("files");
        QTest::addColumn<QList<Expected>>("expected");

        // The third read adds the 500 and 200 since the first one, so nothing is lost over the
        // failed read.
        QTest::addRow("garbage between two good reads")
            << QList<QByteArray>{fileOf({{"eth0", 1000, 100}}), "garbage\n",
                                 fileOf({{"eth0", 1500, 300}})}
            << QList<Expected>{CounterPair{1000, 100}, {}, CounterPair{1500, 300}};
        QTest::addRow("a missing file between two good reads")
            << QList<QByteArray>{fileOf({{"eth0", 1000, 100}}), {}, fileOf({{"eth0", 1500, 300}})}
            << QList<Expected>{CounterPair{1000, 100}, {}, CounterPair{1500, 300}};
        // The usb0 line makes the second read fail, and wlan0's 9000 must go with it. Had they
        // been kept, the third read would add 100; as it is, 9100 is wlan0's start and the pair
        // stays.
        QTest::addRow("an interface appearing in a failed read is still new afterwards")
            << QList<QByteArray>{fileOf({{"eth0", 1000, 100}}),
                                 fileOf({{"eth0", 1000, 100}, {"wlan0", 9000, 900}}) +
                                     "  usb0: 99999999999999999999 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n",
                                 fileOf({{"eth0", 1000, 100}, {"wlan0", 9100, 950}})}
            << QList<Expected>{CounterPair{1000, 100}, {}, CounterPair{1000, 100}};
        // The sum starts at Max - 5, and 95 more would pass Max, so the second read fails. The
        // third is counted from wlan0's 5 and not from 100: it adds 1 received and 2 sent.
        QTest::addRow("growth that would overflow the sum, then growth that fits")
            << QList<QByteArray>{fileOf({{"eth0", Max - 10, 100}, {"wlan0", 5, 5}}),
                                 fileOf({{"eth0", Max - 10, 100}, {"wlan0", 100, 5}}),
                                 fileOf({{"eth0", Max - 10, 100}, {"wlan0", 6, 7}})}
            << QList<Expected>{CounterPair{Max - 5, 105}, {}, CounterPair{Max - 4, 107}};
        // No real counter gets there; while one does, no difference from it can be trusted.
        QTest::addRow("an adapter's counter past 63 bits, then wrapped: a pause, no burst")
            << QList<QByteArray>{fileOf({{"eth0", quint64(Max) - 1000, 100}}),
                                 fileOf({{"eth0", quint64(Max) + 50, 150}}),
                                 fileOf({{"eth0", 200, 160}}), fileOf({{"eth0", 300, 170}})}
            << QList<Expected>{CounterPair{Max - 1000, 100},
                               {},
                               CounterPair{Max - 1000, 160},
                               CounterPair{Max - 900, 170}};
    }

    // In the row past 63 bits the second read fails and the third is compared with the first:
    // received fell, so it adds nothing, while sent adds 160 - 100. The fourth adds 100 and 10 as
    // usual.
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
            // Once removed, the file stays away until a later entry writes it again.
            if (files[i].isNull())
                QFile::remove(tree.path(QStringLiteral("proc/net/dev")));
            else
                tree.setDev(files[i]);
            QCOMPARE(readOnce(source), expected[i]);
        }
    }

    // Whether an interface is an adapter is looked up again for one that is new, under a new
    // name or under one that another had.
    void interfaceKindsFollowTheSetOfNames()
    {
        Tree tree;
        // wlan0 is in sysfs from the start but has no line yet, so the source meets it as new in
        // the second read.
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"wlan0", Kind::Device});
        ProcNetDevSource source(tree.root());

        tree.setDev(fileOf({{"eth0", 1000, 100}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1000, 100}));
        // eth0 goes away and a virtual link takes its name; wlan0 appears meanwhile.
        QVERIFY(QDir(tree.path(QStringLiteral("sys/class/net/eth0"))).removeRecursively());
        // The new eth0 gets index 4, after 2 and 3 for the first two, and has no device folder.
        tree.addInterface({"eth0", Kind::Virtual});
        // Both lines are new to the source in this read, so neither adds anything.
        tree.setDev(fileOf({{"eth0", 50, 50}, {"wlan0", 400, 40}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1000, 100}));
        // The new eth0 is no adapter, so only wlan0 counts from here on.
        tree.setDev(fileOf({{"eth0", 80050, 80050}, {"wlan0", 700, 90}}));
        // wlan0 adds 700 - 400 and 90 - 40. The 80000 that the virtual eth0 gained stay out.
        QCOMPARE(readOnce(source), Expected(CounterPair{1300, 150}));
    }

    // Unlike the test above, the names in the file are the same before and after. What changes
    // there is that eth0's counters fall from 1000 and 100 to 50 and 50.
    void interfaceReplacedUnderItsName()
    {
        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"wlan0", Kind::Device});
        ProcNetDevSource source(tree.root());

        tree.setDev(fileOf({{"eth0", 1000, 100}, {"wlan0", 400, 40}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1400, 140}));
        // Between two reads eth0 goes and a virtual link takes its name; nothing else changes.
        QVERIFY(QDir(tree.path(QStringLiteral("sys/class/net/eth0"))).removeRecursively());
        tree.addInterface({"eth0", Kind::Virtual});
        tree.setDev(fileOf({{"eth0", 50, 50}, {"wlan0", 500, 50}}));
        // wlan0's 100 and 10 are added in the very read in which eth0 turns out to be another
        // interface.
        QCOMPARE(readOnce(source), Expected(CounterPair{1500, 150}));
        tree.setDev(fileOf({{"eth0", 80050, 80050}, {"wlan0", 700, 90}}));
        // Had eth0 still been held for an adapter, its 80000 would show up here; wlan0's 200 and
        // 40 are all that is added.
        QCOMPARE(readOnce(source), Expected(CounterPair{1700, 190}));
    }

    // Interfaces renamed between reads: an interface is the same while its index is, whatever
    // its name, so the counters that come with a name never count as growth. Each row is a run
    // of reads of adapters; after each, the cumulative pair it must give.
    void renamedInterfaces_data()
    {
        QTest::addColumn<QList<QList<Link>>>("reads");
        QTest::addColumn<QList<CounterPair>>("expected");

        // qa has carried much, qb little.
        const QList<Link> before = {{"qa", 2, 400000000, 4000000}, {"qb", 3, 2000000, 1000000}};
        // The sums of the two: 400000000 + 2000000 and 4000000 + 1000000.
        const CounterPair start{402000000, 5000000};
        // Matched by name, qb would seem to grow by 398000000. By index nothing has changed in the
        // second read, and the third adds 1000 + 500 and 100 + 50.
        QTest::addRow("two names swapped")
            << QList<QList<Link>>{before,
                                  {{"qb", 2, 400000000, 4000000}, {"qa", 3, 2000000, 1000000}},
                                  {{"qb", 2, 400001000, 4000100}, {"qa", 3, 2000500, 1000050}}}
            << QList<CounterPair>{start, start, {402001500, 5000150}};
        // Each name moves on by one, so no line has the index its name had before. The counters
        // stay, and so must the pair.
        QTest::addRow("three names rotated")
            << QList<QList<Link>>{{{"qa", 2, 400000000, 4000000},
                                   {"qb", 3, 2000000, 1000000},
                                   {"qc", 4, 90000000, 9000000}},
                                  {{"qb", 2, 400000000, 4000000},
                                   {"qc", 3, 2000000, 1000000},
                                   {"qa", 4, 90000000, 9000000}}}
            << QList<CounterPair>{{492000000, 14000000}, {492000000, 14000000}};
        // The growth of 1000 and 100 counts in the same read as the rename. Taken for a new
        // interface, qc would add nothing there.
        QTest::addRow("renamed to a new name: still the same interface")
            << QList<QList<Link>>{before,
                                  {{"qc", 2, 400001000, 4000100}, {"qb", 3, 2000000, 1000000}},
                                  {{"qc", 2, 400002000, 4000200}, {"qb", 3, 2000000, 1000000}}}
            << QList<CounterPair>{start, {402001000, 5000100}, {402002000, 5000200}};
        // Index 3 is gone and index 2 now bears its name. The pair goes on from index 2's
        // counters, not from qb's 2000000.
        QTest::addRow("renamed to the name of one that went away")
            << QList<QList<Link>>{before,
                                  {{"qb", 2, 400001000, 4000100}},
                                  {{"qb", 2, 400002000, 4000200}}}
            << QList<CounterPair>{start, {402001000, 5000100}, {402002000, 5000200}};
        // qa is index 4 now and starts at 500 and 50, while index 2 goes on growing as qc. The
        // third read adds qa's 300 and 10.
        QTest::addRow("renamed, and a new one under the old name")
            << QList<QList<Link>>{before,
                                  {{"qc", 2, 400001000, 4000100},
                                   {"qb", 3, 2000000, 1000000},
                                   {"qa", 4, 500, 50}},
                                  {{"qc", 2, 400001000, 4000100},
                                   {"qb", 3, 2000000, 1000000},
                                   {"qa", 4, 800, 60}}}
            << QList<CounterPair>{start, {402001000, 5000100}, {402001300, 5000110}};
        // Index 3 is now on the first line and called qa, so both place and name point to the old
        // 1000. By index there is no growth until 2500 - 2000.
        QTest::addRow("one went away and another moved into its place on the list")
            << QList<QList<Link>>{{{"qa", 2, 1000, 100}, {"qb", 3, 2000, 200}},
                                  {{"qa", 3, 2000, 200}},
                                  {{"qa", 3, 2500, 300}}}
            << QList<CounterPair>{{3000, 300}, {3000, 300}, {3500, 400}};
    }

    void renamedInterfaces()
    {
        QFETCH(QList<QList<Link>>, reads);
        QFETCH(QList<CounterPair>, expected);

        Tree tree;
        ProcNetDevSource source(tree.root());
        for (qsizetype i = 0; i < reads.size(); ++i) {
            // Writes sysfs anew as well as the file, so the indexes the source looks up belong to
            // this read's names.
            tree.setLinks(reads[i]);
            QCOMPARE(readOnce(source), Expected(expected[i]));
        }
    }

    // A read that finds the interfaces as they were asks sysfs nothing: the indexes it has are
    // still the interfaces'. Without them a read would take every line for a new interface.
    void steadyReadsAskSysfsNothing()
    {
        Tree tree;
        ProcNetDevSource source(tree.root());
        tree.setLinks({{"eth0", 2, 1000, 100}, {"wlan0", 3, 500, 50}});
        QCOMPARE(readOnce(source), Expected(CounterPair{1500, 150}));
        // From here on a lookup would find no index, so the two pairs below can be right just if
        // the source goes by those it already has.
        tree.forgetIndexes();
        tree.setDev(fileOf({{"eth0", 3000, 300}, {"wlan0", 500, 50}}));
        // eth0 grew by 2000 and 200 on top of 1500 and 150.
        QCOMPARE(readOnce(source), Expected(CounterPair{3500, 350}));
        tree.setDev(fileOf({{"eth0", 3000, 300}, {"wlan0", 900, 90}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{3900, 390}));
    }

    // The same text as the last good read, as every second on an idle host, gives the same
    // pair, whatever happened between; growth afterwards counts from it.
    void repeatedTextGivesTheSamePair()
    {
        Tree tree;
        ProcNetDevSource source(tree.root());
        // The same bytes that setLinks() writes below, since the adapters are listed there in the
        // order of their indexes.
        const QByteArray steady = fileOf({{"eth0", 1000, 100}, {"wlan0", 500, 50}});
        tree.setLinks({{"eth0", 2, 1000, 100}, {"wlan0", 3, 500, 50}});
        QCOMPARE(readOnce(source), Expected(CounterPair{1500, 150}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1500, 150}));
        tree.setDev("garbage\n");
        QCOMPARE(readOnce(source), Expected());
        tree.setDev(steady);
        // The failed read between them does not make the known text count again or start afresh.
        QCOMPARE(readOnce(source), Expected(CounterPair{1500, 150}));
        tree.setDev(fileOf({{"eth0", 1200, 100}, {"wlan0", 500, 60}}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1700, 160}));
        QCOMPARE(readOnce(source), Expected(CounterPair{1700, 160}));
        // Back to text seen two reads ago: the counters went back, which is no growth.
        tree.setDev(steady);
        // The counters fell by 200 and 10, which adds nothing but sets a new start. The pair of
        // the first read, 1500 and 150, must not come back with its text.
        QCOMPARE(readOnce(source), Expected(CounterPair{1700, 160}));
        tree.setDev(fileOf({{"eth0", 1300, 100}, {"wlan0", 500, 60}}));
        // Counted from the steady text: 1300 - 1000 received and 60 - 50 sent.
        QCOMPARE(readOnce(source), Expected(CounterPair{2000, 170}));
    }

    // A later kernel may print more than sixteen counters a line; a line with fewer is not an
    // interface's.
    void countersPerLine_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<CounterPair>("expected");

        QTest::addRow("sixteen, as today") << 16 << CounterPair{1500, 600};
        QTest::addRow("seventeen") << 17 << CounterPair{1500, 600};
        QTest::addRow("twenty-four") << 24 << CounterPair{1500, 600};
        // The header is still good, so there is a reading, of zero, and not a failed read.
        QTest::addRow("fifteen: no interfaces") << 15 << CounterPair{0, 0};
    }

    void countersPerLine()
    {
        QFETCH(int, columns);
        QFETCH(CounterPair, expected);

        Tree tree;
        tree.addInterface({"lo", Kind::Loopback});
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"wlan0", Kind::Device});
        // lo's 50 stays out, which leaves 1000 + 500 and 500 + 100 whenever the lines have enough
        // columns.
        tree.setDev(fileOf({{"lo", 50, 50}, {"eth0", 1000, 500}, {"wlan0", 500, 100}}, columns));
        ProcNetDevSource source(tree.root());
        QCOMPARE(readOnce(source), Expected(expected));
    }

    // Lines that are not interface lines are told about when their number changes, not on every
    // read.
    void skippedLinesToldOnce()
    {
        // Static because the handler is a plain function pointer: its lambda can capture nothing,
        // but it may use a static local.
        static QList<QString> told;
        told.clear();
        // While this handler is in place, messages without that phrase are dropped and do not
        // reach the test library.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                if (text.contains(QLatin1String("not interface lines")))
                    told.append(text);
            });
        QLoggingCategory::setFilterRules(QStringLiteral("net-vantrel.sampling.debug=true"));

        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        ProcNetDevSource source(tree.root());
        // Has no colon, so it cannot be an interface line.
        const QByteArray junk = "  junk line\n";
        tree.setDev(fileOf({{"eth0", 100, 10}}) + junk);
        // Three reads with one skipped line each; the first is the one to tell of it.
        for (int i = 0; i < 3; ++i)
            readOnce(source);
        tree.setDev(fileOf({{"eth0", 200, 10}}) + junk + junk);
        for (int i = 0; i < 3; ++i)
            readOnce(source);
        // Put back before the checks, since a failing check returns at once and would leave the
        // handler installed for the tests after it.
        qInstallMessageHandler(previous);

        QCOMPARE(told.size(), 2);
        // The spaces around the digit keep a number such as 10 from matching.
        QVERIFY2(told[0].contains(QLatin1String(" 1 ")), qPrintable(told[0]));
        QVERIFY2(told[1].contains(QLatin1String(" 2 ")), qPrintable(told[1]));
    }

    // The source in the sampler: an interface that appears between two ticks is no burst.
    void samplerSeesNoBurst()
    {
        Tree tree;
        tree.addInterface({"eth0", Kind::Device});
        tree.addInterface({"usb0", Kind::Device});
        // Declared before state, which is given it, so it is destroyed after it.
        FakeClock clock;
        VantrelWidgetState state(std::make_unique<ProcNetDevSource>(tree.root()), clock);
        state.attach();

        tree.setDev(fileOf({{"eth0", 10000, 2000}}));
        // One second of the clock: 1000 with a growth of 2048 bytes gives a rate of 2048.
        clock.advance(1000);
        QCOMPARE(state.baseline(), (CounterPair{10000, 2000}));
        // usb0 shows up with a gigabyte already received. eth0 grew by 2048 and 1024, and that
        // alone may show in the rates.
        tree.setDev(fileOf({{"eth0", 12048, 3024}, {"usb0", 1 << 30, 1 << 29}}));
        clock.advance(1000);
        QCOMPARE(state.downloadRate(), 2048.0);
        QCOMPARE(state.uploadRate(), 1024.0);
        // Now usb0 counts as well: both received 2048 more, 4096 together, while just eth0 sent
        // more, again 1024.
        tree.setDev(fileOf({{"eth0", 14096, 4048}, {"usb0", (1 << 30) + 2048, 1 << 29}}));
        clock.advance(1000);
        // The earlier rate weighs 0.88 and the new one 0.12: 1802.24 + 491.52 = 2293.76. The
        // upload rate stays at 1024 because old and new are equal.
        QCOMPARE(state.downloadRate(), 2048.0 * 0.88 + 4096.0 * 0.12);
        QCOMPARE(state.uploadRate(), 1024.0);
    }
};

// No window is made, so a QCoreApplication is enough and the tests run without a desktop.
QTEST_GUILESS_MAIN(ProcNetDevSourceTest)
#include "test_proc_net_dev_source.moc"
