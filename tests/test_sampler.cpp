#include "fake_clock.h"
#include "fake_source.h"
#include "vantrel_widget_state.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// One step of a scripted run: advance the clock, then complete a reading (or not).
struct Step
{
    qint64 afterMs;
    CounterPair reading;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class SamplerTest : public QObject
{
    Q_OBJECT

private:
    struct Rig
    {
        FakeClock clock;
        FakeSource *source = nullptr;
        std::unique_ptr<VantrelWidgetState> state;

        Rig()
        {
            auto owned = std::make_unique<FakeSource>();
            source = owned.get();
            state = std::make_unique<VantrelWidgetState>(std::move(owned), clock);
            state->attach();
        }
    };

private slots:
    void rateStep_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<double>>("expectedDownload");
        QTest::addColumn<QList<double>>("expectedUpload");

        QTest::addRow("first reading is only the baseline")
            << QList<Step>{{1000, {5000, 700}}} << QList<double>{0} << QList<double>{0};
        QTest::addRow("second reading gives the rate")
            << QList<Step>{{1000, {5000, 700}}, {1000, {7048, 1724}}} << QList<double>{0, 2048}
            << QList<double>{0, 1024};
        QTest::addRow("uneven interval scales to per second")
            << QList<Step>{{1000, {1000, 1000}}, {1250, {2000, 1500}}} << QList<double>{0, 800}
            << QList<double>{0, 400};
        QTest::addRow("reading 300 ms after the last is dropped; next covers the whole interval")
            << QList<Step>{{1000, {1000, 1000}}, {300, {999999, 999999}}, {700, {3000, 2000}}}
            << QList<double>{0, 0, 2000} << QList<double>{0, 0, 1000};
        QTest::addRow("counter that drops gives 0, then normal")
            << QList<Step>{{1000, {10000, 10000}},
                           {1000, {12000, 11000}},
                           {1000, {500, 300}},
                           {1000, {1500, 800}}}
            // 2000, then 0 -> 0.88*2000, then 0.88*1760 + 0.12*1000
            << QList<double>{0, 2000, 1760, 1668.8} << QList<double>{0, 1000, 880, 834.4};
        QTest::addRow("both-zero readings leave no baseline")
            << QList<Step>{{1000, {0, 0}}, {1000, {4000, 2000}}, {1000, {6000, 3000}}}
            << QList<double>{0, 0, 2000} << QList<double>{0, 0, 1000};
        QTest::addRow("smoothing r, r, 0.88r, 0.88^2 r")
            << QList<Step>{{1000, {1, 1}},
                           {1000, {10001, 1}},
                           {1000, {20001, 1}},
                           {1000, {20001, 1}},
                           {1000, {20001, 1}}}
            << QList<double>{0, 10000, 10000, 8800, 7744} << QList<double>{0, 0, 0, 0, 0};
        QTest::addRow("burst above 5 GiB/s is clamped")
            << QList<Step>{{1000, {1, 1}}, {1000, {Q_INT64_C(1) << 40, 1}}}
            << QList<double>{0, 5368709120.0} << QList<double>{0, 0};
        QTest::addRow("counter jump across the whole 64-bit range does not wrap")
            << QList<Step>{{1000, {std::numeric_limits<qint64>::min() + 1, 1}},
                           {1000, {std::numeric_limits<qint64>::max(), 1}}}
            << QList<double>{0, 5368709120.0} << QList<double>{0, 0};
    }

    void rateStep()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<double>, expectedDownload);
        QFETCH(QList<double>, expectedUpload);

        Rig rig;
        QSignalSpy published(rig.state.get(), &VantrelWidgetState::ratesChanged);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            rig.clock.advance(steps[i].afterMs);
            rig.source->complete(steps[i].reading);
            QCOMPARE(rig.state->downloadRate(), expectedDownload[i]);
            QCOMPARE(rig.state->uploadRate(), expectedUpload[i]);
        }
        if (!published.isEmpty()) {
            const auto last = published.constLast();
            QCOMPARE(last.at(0).toDouble(), expectedDownload.constLast());
            QCOMPARE(last.at(1).toDouble(), expectedUpload.constLast());
        }
    }

    void firstTickComesOneSecondAfterAttach()
    {
        Rig rig;
        rig.clock.advance(999);
        QCOMPARE(rig.source->readsStarted(), 0);
        rig.clock.advance(1);
        QCOMPARE(rig.source->readsStarted(), 1);
        rig.clock.advance(3000);
        QCOMPARE(rig.source->readsStarted(), 4);
    }

    void overlappingReadsCompleteOutOfOrder()
    {
        Rig rig;
        rig.clock.advance(1000);
        rig.source->complete({1000, 100}); // baseline
        // Two slow reads started at 2 s and 3 s finish together, newest first: the second
        // completion is within 500 ms of the first and is dropped, so no doubled rate.
        rig.clock.advance(2000);
        QCOMPARE(rig.source->readsStarted(), 3);
        rig.clock.advance(400);
        rig.source->complete({5000, 300}); // read started at 3 s
        rig.source->complete({3000, 200}); // read started at 2 s, arrives late
        QCOMPARE(rig.state->downloadRate(), 4000.0 / 2400.0 * 1000.0);
        QCOMPARE(rig.state->baseline(), (CounterPair{5000, 300}));
        // The next reading measures from the accepted one, not from the dropped one.
        rig.clock.advance(1000);
        rig.source->complete({6000, 300});
        QCOMPARE(rig.state->downloadRate(), 4000.0 / 2400.0 * 1000.0 * 0.88 + 1000.0 * 0.12);
    }

    void detachStopsTimerAndPublishing()
    {
        Rig rig;
        rig.clock.advance(1000);
        rig.source->complete({1000, 1000});
        rig.clock.advance(1000);
        QCOMPARE(rig.source->readsStarted(), 2);

        rig.state->detach();
        QCOMPARE(rig.clock.activeTimers(), 0);
        QVERIFY(!rig.state->isSampling());

        // The read in flight completes: it updates the numbers but publishes nothing.
        QSignalSpy published(rig.state.get(), &VantrelWidgetState::ratesChanged);
        rig.source->complete({3000, 2000});
        QCOMPARE(published.count(), 0);
        QCOMPARE(rig.state->downloadRate(), 0.0);
        QCOMPARE(rig.state->smoothedDownload(), 2000.0);
        QCOMPARE(rig.state->baseline(), (CounterPair{3000, 2000}));

        rig.clock.advance(5000);
        QCOMPARE(rig.source->readsStarted(), 2);
    }
};

QTEST_GUILESS_MAIN(SamplerTest)
#include "test_sampler.moc"
