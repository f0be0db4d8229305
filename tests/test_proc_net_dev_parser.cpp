/*
 * Feeds texts in the form of /proc/net/dev to ProcNetDev::parse() and compares the names, the two
 * byte counters and their order. An expected value that is empty means the text was not recognised
 * at all, while an empty list means a good header without interfaces. A recognised text then goes
 * through scan() and dropRepeatedNames() as well, which together must give what parse() gave; the
 * number of skipped lines comes from that second pass. Names are compared as bytes, since they
 * need not be UTF-8.
 */
#include "proc_net_dev_parser.h"

#include <QTest>

#include <limits>
#include <optional>

namespace {

// 9223372036854775807, held unsigned so that Max63 + 1 is an ordinary value and not a signed
// overflow.
constexpr quint64 Max63 = quint64(std::numeric_limits<qint64>::max());
constexpr quint64 Max64 = std::numeric_limits<quint64>::max();

// An interface as a test expects it: the name's bytes and the two counters.
struct Row
{
    QByteArray name;
    quint64 received = 0;
    quint64 sent = 0;
};

using Rows = QList<Row>;
using Expected = std::optional<Rows>;

const QByteArray Header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// A line as the kernel prints it.
QByteArray lineOf(const Row &r)
{
    // Names shorter than six bytes are padded on the left, "lo" by four spaces; qMax() keeps the
    // count from going negative for longer ones. The packet columns hold 12 and 34 rather than 0,
    // so reading one of them by mistake gives a wrong number.
    return QByteArray(qMax(0, 6 - int(r.name.size())), ' ') + r.name + ": " +
           QByteArray::number(r.received).rightJustified(7) +
           "      12    0    0    0     0          0         0 " +
           QByteArray::number(r.sent).rightJustified(8) +
           "      34    0    0    0     0       0          0\n";
}

} // namespace

// Lets Expected travel through the data table as a column type. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Expected)

class ProcNetDevParserTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Expected>("expected");
        // What scan() must count. It has no effect in rows without an expected value, because the
        // test returns before scanning there.
        QTest::addColumn<int>("skipped");

        // The name wlp3s0 fills the six columns, so its line starts without a space, and its byte
        // counters need more than 32 bits.
        const QByteArray host =
            Header +
            "    lo:    3267      29    0    0    0     0          0         0     3267      29 "
            "   0    0    0     0       0          0\n"
            "  eth0: 57365554    2275    0    0    0     0          0         0   152714    "
            "2109    0    0    0     0       0          0\n"
            "wlp3s0: 1234567890123  991234    0   12    0     0          0      7781 "
            "98765432101  551234    0    0    0     0       0          0\n";
        QTest::addRow("a host's file") << host
                                       << Expected(Rows{{"lo", 3267, 3267},
                                                        {"eth0", 57365554, 152714},
                                                        {"wlp3s0", 1234567890123, 98765432101}})
                                       << 0;
        QTest::addRow("name touching the first number, as old kernels print it")
            << Header + "  eth0:123 4 0 0 0 0 0 0 456 7 0 0 0 0 0 0\n"
            << Expected(Rows{{"eth0", 123, 456}}) << 0;
        // The header gets CRLF too and must still be recognised, and the carriage return must not
        // spoil the sixteenth number.
        QTest::addRow("tabs and CRLF line ends")
            << QByteArray(Header).replace("\n", "\r\n") +
                   "\teth0:\t10 1 0 0 0 0 0 0\t20 2 0 0 0 0 0 0\r\n"
            << Expected(Rows{{"eth0", 10, 20}}) << 0;
        QTest::addRow("last line without a line end")
            << Header + "  eth0: 10 1 0 0 0 0 0 0 20 2 0 0 0 0 0 0"
            << Expected(Rows{{"eth0", 10, 20}}) << 0;
        QTest::addRow("header only: no interfaces") << Header << Expected(Rows{}) << 0;
        // Ten malformed lines and the blank one make the 11 skipped. Good lines stand at both
        // ends, so a bad line must not end the scan.
        QTest::addRow("malformed lines skipped, the rest kept")
            << Header + lineOf({"eth0", 100, 200}) +
                   "  bad1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"        // 15 numbers
                   + "  bad3: 1 2 3 x 5 6 7 8 9 10 11 12 13 14 15 16\n"   // not a number
                   + "  bad4: -1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"  // negative
                   + "  bad5  1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"   // no colon
                   + "      : 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"   // no name
                   + "  a/b: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"    // '/' in the name
                   + "  bad6: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16x\n"  // trailing junk
                   + "  bad7: 1 2 3 4 5 6 7 8 1.5 10 11 12 13 14 15 16\n" // fraction
                   + "     .: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"   // the directory itself
                   + "    ..: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"   // the one above
                   + "\n" + lineOf({"wlan0", 300, 400})
            << Expected(Rows{{"eth0", 100, 200}, {"wlan0", 300, 400}}) << 11;
        // A later kernel may append counters; the ones read keep their places.
        QTest::addRow("more columns than sixteen, as a later kernel may print")
            << Header + "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n" +
                   "  usb0: 10 0 0 0 0 0 0 0 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" +
                   "  wwan0: 30 0 0 0 0 0 0 0 40 0 0 0 0 0 0 0 99999999999999999999999\n" +
                   "  bad: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17x\n" +
                   "  bad2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 -17\n"
            << Expected(Rows{{"eth0", 1, 9}, {"usb0", 10, 20}, {"wwan0", 30, 40}}) << 2;
        // The repeat is a proper interface line, so it is dropped without being counted as
        // skipped.
        QTest::addRow("a repeated name keeps its first line")
            << Header + lineOf({"eth0", 100, 200}) + lineOf({"eth0", 999, 999})
            << Expected(Rows{{"eth0", 100, 200}}) << 0;
        // The first line of a name has 1 as its sent counter and the repeats have 7 or 8, so
        // keeping a wrong line shows. The text ends up with 5000 first lines, 4900 repeats and 5
        // more for veth0: 9905 lines that come down to 5000.
        QByteArray crowded = Header;
        Rows firsts;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray name = "veth" + QByteArray::number(i);
            crowded += lineOf({name, quint64(i), 1});
            firsts.append({name, quint64(i), 1});
            // Each name again further down, and a few of them a third time.
            if (i >= 100)
                crowded += lineOf({"veth" + QByteArray::number(i - 100), 7, 7});
            if (i % 1000 == 0)
                crowded += lineOf({"veth0", 8, 8});
        }
        QTest::addRow("many names, each repeated later: the first of each, in order")
            << crowded << Expected(firsts) << 0;
        // The kernel allows any bytes but white space, ':' and '/' in a name.
        QTest::addRow("names that are not UTF-8 keep their bytes, even where they decode alike")
            << Header + lineOf({"\xb4\x8d", 100, 200}) + lineOf({"\x94\x8d", 999, 999}) +
                   lineOf({"\xb4\x8d", 5, 5}) + lineOf({"eth0", 5, 6})
            << Expected(Rows{{"\xb4\x8d", 100, 200}, {"\x94\x8d", 999, 999}, {"eth0", 5, 6}}) << 0;
        QTest::addRow("largest qint64 counters")
            << Header +
                   "  eth0: 9223372036854775807 1 0 0 0 0 0 0 9223372036854775807 1 0 0 0 0 0 0\n"
            << Expected(Rows{{"eth0", Max63, Max63}}) << 0;
        // The kernel's counters are unsigned 64-bit: what they mean is for the reader to judge.
        QTest::addRow("counters beyond qint64 read as printed")
            << Header + lineOf({"lo", 1, 1}) +
                   "  eth0: 9223372036854775808 1 0 0 0 0 0 0 18446744073709551615 1 0 0 0 0 0 0\n"
            << Expected(Rows{{"lo", 1, 1}, {"eth0", Max63 + 1, Max64}}) << 0;
        // 18446744073709551616 is one more than 64 bits hold. It is read as Max64 and the line is
        // kept, not skipped.
        QTest::addRow("counters beyond 64 bits read as the largest")
            << Header + "  eth0: 18446744073709551616 1 0 0 0 0 0 0 99999999999999999999999 1 "
                        "0 0 0 0 0 0\n"
            << Expected(Rows{{"eth0", Max64, Max64}}) << 0;
        // Just the first and ninth counters are turned into values; the second has to be a number,
        // but its size does not matter.
        QTest::addRow("an unused counter beyond 64 bits is fine")
            << Header + "  eth0: 5 99999999999999999999999 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
            << Expected(Rows{{"eth0", 5, 6}}) << 0;
        QTest::addRow("empty text") << QByteArray() << Expected() << 0;
        // Keeps the line end, so what is missing is the second header line and nothing before it.
        QTest::addRow("first header line only")
            << Header.left(Header.indexOf('\n') + 1) << Expected() << 0;
        // Two lines, so they fill the place of the two header lines and must not be taken for
        // them.
        QTest::addRow("interface lines without the header")
            << lineOf({"eth0", 100, 200}) + lineOf({"eth0", 100, 200}) << Expected() << 0;
        QTest::addRow("another /proc file")
            << QByteArray("Inter-|   Receive\n  sl  local_address rem_address   st tx_queue\n")
            << Expected() << 0;
        QTest::addRow("JSON") << QByteArray("[{\"ReceivedBytes\": 1, \"SentBytes\": 2}]")
                              << Expected() << 0;
        // The literal is split because the E of ELF would be read as part of the hex escape. The
        // length is given because the bytes hold NULs, at which the array would otherwise end.
        QTest::addRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\n\n\xff",
                                              14)
                                << Expected() << 0;
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(Expected, expected);
        QFETCH(int, skipped);

        const std::optional<std::vector<ProcNetDev::InterfaceCounters>> parsed =
            ProcNetDev::parse(text);
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (!expected)
            return;
        // Checked before the loop, which uses the same index in both lists.
        QCOMPARE(qsizetype(parsed->size()), expected->size());
        for (std::size_t i = 0; i < parsed->size(); ++i) {
            const Row &row = (*expected)[qsizetype(i)];
            QCOMPARE((*parsed)[i].name.toByteArray(), row.name);
            QCOMPARE((*parsed)[i].received, row.received);
            QCOMPARE((*parsed)[i].sent, row.sent);
        }

        // The scan alone: every interface line, repeats included, and the count of the others.
        std::vector<ProcNetDev::InterfaceCounters> scanned;
        // Starts at a count no scan can give, so a value left unset fails the comparison.
        qsizetype skippedLines = -1;
        QVERIFY(ProcNetDev::scan(text, scanned, skippedLines));
        QCOMPARE(skippedLines, qsizetype(skipped));
        // scan() keeps repeats, so they have to be dropped before the result can equal that of
        // parse().
        ProcNetDev::dropRepeatedNames(scanned);
        QVERIFY(scanned == *parsed);
    }
};

QTEST_GUILESS_MAIN(ProcNetDevParserTest)
#include "test_proc_net_dev_parser.moc"
