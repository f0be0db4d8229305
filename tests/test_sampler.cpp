/*
 * Drives the widget state with a fake clock and hand-completed readings, so the timing of ticks,
 * rates and smoothing is checked without real waiting. A rig joins the three and attaches the
 * state, which starts the one-second ticks. Most cases are scripted rows: each step moves the
 * clock, completes a reading, then compares the emitted signal and the rates the state reports.
 * The remaining tests steer the rig by hand for tick timing, overlapping reads and detaching.
 */
#include "fake_clock.h"
#include "fake_source.h"
#include "vantrel_widget_state.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// One step of a scripted run: advance the clock, then complete a reading.
struct Step
{
    // Counted from the previous step, or from attach for the first one, not from the start of the
    // run.
    qint64 afterMs;
    CounterPair reading;
};

// The download and upload rates a step publishes.
struct Rates
{
    double download = 0;
    double upload = 0;
};

// None when the step publishes nothing.
using Published = std::optional<Rates>;

} // namespace

// Lets addColumn and QFETCH carry these lists. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Published>)

class SamplerTest : public QObject
{
    Q_OBJECT

private:
    // A fresh attached state for one test or one data row, so no baseline or smoothed rate leaks
    // into the next.
    struct Rig
    {
        FakeClock clock;
        // Not owned: the state holds the source, so this pointer is good only as long as the state
        // lives.
        FakeSource *source = nullptr;
        // Declared after the clock, so it is destroyed first and its clock outlives it.
        std::unique_ptr<VantrelWidgetState> state;

        Rig()
        {
            auto owned = std::make_unique<FakeSource>();
            // Taken before the move below, which leaves the unique_ptr empty.
            source = owned.get();
            state = std::make_unique<VantrelWidgetState>(std::move(owned), clock);
            state->attach();
        }
    };

private slots:
    // Runs before each test and each data row; the pattern matches any text, so a single Qt
    // warning fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // Each step's expected rates, or none where the step publishes nothing: a reading that only
    // sets the baseline, or one dropped for coming too soon.
    void rateStep_data()
    {
        // Both lists need the same length, because rateStep() indexes the expected list by step
        // number.
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<Published>>("expected");

        const Published none;
        QTest::addRow("first reading is only the baseline")
            << QList<Step>{{1000, {5000, 700}}} << QList<Published>{none};
        QTest::addRow("second reading gives the rate")
            << QList<Step>{{1000, {5000, 700}}, {1000, {7048, 1724}}}
            << QList<Published>{none, Rates{2048, 1024}};
        // 1000 bytes in 1250 ms is 800 per second, and 500 bytes is 400.
        QTest::addRow("uneven interval scales to per second")
            << QList<Step>{{1000, {1000, 1000}}, {1250, {2000, 1500}}}
            << QList<Published>{none, Rates{800, 400}};
        QTest::addRow("reading 300 ms after the last is dropped; next covers the whole interval")
            << QList<Step>{{1000, {1000, 1000}}, {300, {999999, 999999}}, {700, {3000, 2000}}}
            << QList<Published>{none, none, Rates{2000, 1000}};
        // The last step counts from the accepted reading: 5000 - 3000 over 300 + 700 ms is 2000
        // per second. Timed from the dropped one, it would be about 2857 before smoothing.
        QTest::addRow("reading 300 ms after a rate is dropped and changes nothing")
            << QList<Step>{{1000, {1000, 1000}},
                           {1000, {3000, 2000}},
                           {300, {999999, 999999}},
                           {700, {5000, 3000}}}
            << QList<Published>{none, Rates{2000, 1000}, none, Rates{2000, 1000}};
        QTest::addRow("counter that drops gives 0, then normal")
            << QList<Step>{{1000, {10000, 10000}},
                           {1000, {12000, 11000}},
                           {1000, {500, 300}},
                           {1000, {1500, 800}}}
            // 2000, then 0 -> 0.88*2000, then 0.88*1760 + 0.12*1000
            << QList<Published>{none, Rates{2000, 1000}, Rates{1760, 880}, Rates{1668.8, 834.4}};
        // A source that cannot match adapters says how many it summed over.
        QTest::addRow("reading over another number of adapters is a new baseline, rates kept")
            << QList<Step>{{1000, {5000, 700, 2}},     {1000, {7048, 1724, 2}},
                           {1000, {2000, 300, 1}},     {1000, {4048, 1324, 1}},
                           {1000, {999999, 99999, 2}}, {1000, {1002047, 100511, 2}}}
            << QList<Published>{none, Rates{2048, 1024},
                                none, Rates{2048, 1024},
                                none, Rates{2048, 0.88 * 1024 + 0.12 * 512}};
        // If the dropped reading's adapter count were kept, the last step would look like a change
        // of adapters and publish nothing.
        QTest::addRow("dropped reading over other adapters leaves the last accepted one's")
            << QList<Step>{{1000, {5000, 700, 2}},
                           {1000, {7048, 1724, 2}},
                           {300, {2000, 300, 1}},
                           {700, {9096, 2748, 2}}}
            << QList<Published>{none, Rates{2048, 1024}, none, Rates{2048, 1024}};
        // Were the zeros a baseline, the second step would publish 4000 and 2000; instead it only
        // sets the baseline for the third.
        QTest::addRow("both-zero readings leave no baseline")
            << QList<Step>{{1000, {0, 0}}, {1000, {4000, 2000}}, {1000, {6000, 3000}}}
            << QList<Published>{none, none, Rates{2000, 1000}};
        // The first rate is taken whole; later ones are 0.88 of the old plus 0.12 of the new.
        // Counters start at 1 because a reading of two zeros sets no baseline.
        QTest::addRow("smoothing r, r, 0.88r, 0.88^2 r")
            << QList<Step>{{1000, {1, 1}},
                           {1000, {10001, 1}},
                           {1000, {20001, 1}},
                           {1000, {20001, 1}},
                           {1000, {20001, 1}}}
            << QList<Published>{none, Rates{10000, 0}, Rates{10000, 0}, Rates{8800, 0},
                                Rates{7744, 0}};
        // About 2^40 bytes in one second, cut to 5 * 2^30 = 5368709120. It is the first rate, so
        // no smoothing blurs the limit.
        QTest::addRow("burst above 5 GiB/s is clamped")
            << QList<Step>{{1000, {1, 1}}, {1000, {Q_INT64_C(1) << 40, 1}}}
            << QList<Published>{none, Rates{5368709120.0, 0}};
        // The true difference is 2^64 - 2, which as a wrapped signed number is -2. That would pass
        // for a counter that dropped and publish 0 instead of the limit.
        QTest::addRow("counter jump across the whole 64-bit range does not wrap")
            << QList<Step>{{1000, {std::numeric_limits<qint64>::min() + 1, 1}},
                           {1000, {std::numeric_limits<qint64>::max(), 1}}}
            << QList<Published>{none, Rates{5368709120.0, 0}};
    }

    void rateStep()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<Published>, expected);

        Rig rig;
        // Watches from before the first step, so a signal sent for a mere baseline is caught too.
        QSignalSpy published(rig.state.get(), &VantrelWidgetState::ratesChanged);
        Rates shown;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const qsizetype before = published.size();
            // The clock moves first because a rate's interval ends when the reading completes, not
            // when its read started.
            rig.clock.advance(steps[i].afterMs);
            rig.source->complete(steps[i].reading);
            if (!expected[i]) {
                QVERIFY2(published.size() == before, qPrintable(QStringLiteral("step %1").arg(i)));
            } else {
                // Exactly one signal per accepted reading. The comparisons of doubles below are
                // fuzzy, so rounding in the smoothing does not fail them.
                QCOMPARE(published.size(), before + 1);
                shown = *expected[i];
                QCOMPARE(published.constLast().at(0).toDouble(), shown.download);
                QCOMPARE(published.constLast().at(1).toDouble(), shown.upload);
            }
            // What the panel reads is the last rates published, 0 before any.
            QCOMPARE(rig.state->downloadRate(), shown.download);
            QCOMPARE(rig.state->uploadRate(), shown.upload);
        }
    }

    void firstTickComesOneSecondAfterAttach()
    {
        Rig rig;
        rig.clock.advance(999);
        QCOMPARE(rig.source->readsStarted(), 0);
        rig.clock.advance(1);
        QCOMPARE(rig.source->readsStarted(), 1);
        // No read has been completed here, so this also shows that a pending read does not hold
        // back the next tick.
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
        // The baseline came at 1000 ms and this reading at 3400 ms, so 4000 bytes are spread over
        // 2400 ms, about 1667 per second.
        QCOMPARE(rig.state->downloadRate(), 4000.0 / 2400.0 * 1000.0);
        QCOMPARE(rig.state->baseline(), (CounterPair{5000, 300}));
        // The next reading measures from the accepted one, not from the dropped one.
        rig.clock.advance(1000);
        // 6000 - 5000 over 1000 ms gives 1000, smoothed to about 1587. Measured from the dropped
        // reading it would be 3000 bytes.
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

        // The read in flight completes: it updates the numbers but publishes nothing.
        QSignalSpy published(rig.state.get(), &VantrelWidgetState::ratesChanged);
        rig.source->complete({3000, 2000});
        QCOMPARE(published.count(), 0);
        // The published rate stays at 0 while the smoothed one moves to (3000 - 1000) per second,
        // so the two are separate values.
        QCOMPARE(rig.state->downloadRate(), 0.0);
        QCOMPARE(rig.state->smoothedDownload(), 2000.0);
        QCOMPARE(rig.state->baseline(), (CounterPair{3000, 2000}));

        // Five seconds would bring five more ticks if the timer still ran.
        rig.clock.advance(5000);
        QCOMPARE(rig.source->readsStarted(), 2);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SamplerTest)
#include "test_sampler.moc"
