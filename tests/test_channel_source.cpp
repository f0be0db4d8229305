/*
 * Plays scripted replies into a ChannelSource and checks which of them turn into a reading. The
 * path is the same for each reply: startRead() puts a call on the fake channel, nothing is emitted
 * while that call is pending, and answer() then hands over the reply, after which readingReady has
 * either fired once with a CounterPair or stayed silent. The reply table sets the rule: a list of
 * exactly two integers, both within qint64, and nothing else.
 */
#include "channel_source.h"
#include "counter_pair_to_string.h"

#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <limits>

namespace {

// A channel whose calls stay pending until the test answers them, oldest first.
class FakeStatsChannel final : public StatsChannel
{
public:
    void invokeMethod(const QString &method, std::function<void(const QVariant &)> onReply) override
    {
        m_methods.append(method);
        // Keeping the callback instead of calling it lets a test look at the source while the read
        // is still in flight.
        m_pending.push_back(std::move(onReply));
    }

    QStringList methods() const { return m_methods; }

    // Needs a call still pending: front() on an empty deque is undefined, so startRead() has to
    // come first.
    void answer(const QVariant &reply)
    {
        // Taken off the queue before it runs, so a callback that invokes another method adds to a
        // queue that is already up to date.
        auto onReply = std::move(m_pending.front());
        m_pending.pop_front();
        onReply(reply);
    }

private:
    QStringList m_methods;
    std::deque<std::function<void(const QVariant &)>> m_pending;
};

} // namespace

class ChannelSourceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void replies_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("sent");

        constexpr qint64 max = std::numeric_limits<qint64>::max();
        const auto list = [](QVariant a, QVariant b) { return QVariant(QVariantList{a, b}); };

        QTest::addRow("two ints") << list(123, 456) << true << qint64(123) << qint64(456);
        // Both are past 2147483647, so a conversion through int would lose them.
        QTest::addRow("qlonglong beyond int") << list(qlonglong(5000000000), qlonglong(1) << 40)
                                              << true << qint64(5000000000) << (qint64(1) << 40);
        QTest::addRow("uint and qulonglong")
            << list(uint(4000000000u), qulonglong(max)) << true << qint64(4000000000) << max;
        // The sum is done unsigned, giving 9223372036854775808, one more than qint64 holds. The
        // valid 0 beside it does not save the pair.
        QTest::addRow("qulonglong beyond qint64")
            << list(0, qulonglong(max) + 1) << false << qint64(0) << qint64(0);
        QTest::addRow("list of one")
            << QVariant(QVariantList{1}) << false << qint64(0) << qint64(0);
        QTest::addRow("list of three")
            << QVariant(QVariantList{1, 2, 3}) << false << qint64(0) << qint64(0);
        QTest::addRow("empty list") << QVariant(QVariantList{}) << false << qint64(0) << qint64(0);
        QTest::addRow("string list")
            << QVariant(QStringList{QStringLiteral("1"), QStringLiteral("2")}) << false << qint64(0)
            << qint64(0);
        QTest::addRow("string element")
            << list(1, QStringLiteral("2")) << false << qint64(0) << qint64(0);
        // 1.0 is a whole number, yet it is refused: the element's type decides, not its value.
        QTest::addRow("double element") << list(1.0, 2) << false << qint64(0) << qint64(0);
        QTest::addRow("bool element") << list(1, true) << false << qint64(0) << qint64(0);
        QTest::addRow("map") << QVariant(QVariantMap{{QStringLiteral("received"), 1},
                                                     {QStringLiteral("sent"), 2}})
                             << false << qint64(0) << qint64(0);
        QTest::addRow("bare integer") << QVariant(7) << false << qint64(0) << qint64(0);
        QTest::addRow("invalid") << QVariant() << false << qint64(0) << qint64(0);
    }

    void replies()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, answered);
        QFETCH(qint64, received);
        QFETCH(qint64, sent);

        auto owned = std::make_unique<FakeStatsChannel>();
        // Taken before ownership moves into the source, as owned is null afterwards.
        FakeStatsChannel &channel = *owned;
        ChannelSource source(std::move(owned));
        QSignalSpy readings(&source, &ChannelSource::readingReady);

        source.startRead();
        QCOMPARE(channel.methods(), QStringList{QStringLiteral("getTrafficStats")});
        QCOMPARE(readings.size(), 0);

        // The callback runs inside this call, so the count can be checked without an event loop.
        channel.answer(reply);
        QCOMPARE(readings.size(), answered ? 1 : 0);
        if (answered)
            QCOMPARE(readings.at(0).at(0).value<CounterPair>(), (CounterPair{received, sent}));
    }

    void channelWithoutNativeHandlerGivesNoReading()
    {
        ChannelSource source(std::make_unique<NullStatsChannel>());
        QSignalSpy readings(&source, &ChannelSource::readingReady);
        source.startRead();
        QCoreApplication::processEvents();
        QCOMPARE(readings.size(), 0);
    }

    // The native side listens on this name; it must not drift.
    void channelName()
    {
        QCOMPARE(StatsChannel::channelName(), QStringLiteral("com.kivozant.netvantrel/stats"));
    }
};

QTEST_GUILESS_MAIN(ChannelSourceTest)
#include "test_channel_source.moc"
