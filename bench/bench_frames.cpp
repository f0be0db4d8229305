// How many frames the meter paints a minute under the traffic of bench/gauge_vs_conky.sh: no
// traffic, steady traffic, bursts of 2 s on and 3 s off. Time is simulated, so the counts are the
// same on every run and machine; multiplied by what one frame costs (that script's run time per
// wake-up) they say where the gauge's CPU time goes. Beside the wake-ups of the meter's own
// scheduling (a timer set for the next frame that changes a pixel) it counts those a plain 60 Hz
// tick would cost while anything moves. Run by hand: build/bench/bench_frames
#include "fake_clock.h"
#include "fake_source.h"
#include "paint_counter.h"
#include "vantrel_widget.h"

#include <QApplication>

#include <cstdio>
#include <functional>

namespace {

constexpr double DownloadRate = 3670016; // bytes per second, as the whole-gauge benchmark sends
constexpr int PhaseS = 60;

struct Phase
{
    const char *name;
    std::function<bool(int second)> sending; // second counted from the phase's start
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    FakeClock clock;
    auto owned = std::make_unique<FakeSource>();
    FakeSource *source = owned.get();
    VantrelWidget meter(true, std::move(owned), clock);
    PaintCounter counter;
    meter.installEventFilter(&counter);
    meter.show();
    meter.attach();

    CounterPair counters{1000, 1000};
    int completed = 0;
    int ticks = 0; // of a 60 Hz timer running while anything moves
    // Runs for seconds of simulated time, a millisecond at a time, painting as the window would.
    const auto run = [&](int seconds, const std::function<bool(int)> &sending) {
        const qint64 start = clock.nowMs();
        while (clock.nowMs() - start < seconds * 1000) {
            clock.advance(1);
            if (clock.nowMs() % 16 == 0 && clock.nowMs() < meter.animation().settledMs())
                ++ticks;
            if (source->readsStarted() > completed) {
                ++completed;
                if (sending(int((clock.nowMs() - start - 1) / 1000))) {
                    counters.received += qint64(DownloadRate);
                    counters.sent += qint64(DownloadRate / 2);
                }
                source->complete(counters);
            }
            QCoreApplication::processEvents();
        }
    };

    const Phase phases[] = {
        {"idle", [](int) { return false; }},
        {"steady", [](int) { return true; }},
        {"bursts", [](int second) { return second % 5 < 2; }},
    };
    run(10, phases[0].sending); // the start's fade-in, out of the count
    std::printf("%-8s %12s %14s %14s %16s\n", "phase", "paints/min", "samples/min", "wake-ups/min",
                "60 Hz tick/min");
    for (const Phase &phase : phases) {
        // Painted frames: Qt's paint events and the frames put into the backing store past them.
        const int before = counter.paints + meter.framesPut();
        const int readsBefore = completed;
        const int firedBefore = clock.timersFired();
        const int ticksBefore = ticks;
        run(PhaseS, phase.sending);
        const int samples = (completed - readsBefore) * 60 / PhaseS;
        std::printf("%-8s %12d %14d %14d %16d\n", phase.name,
                    (counter.paints + meter.framesPut() - before) * 60 / PhaseS, samples,
                    (clock.timersFired() - firedBefore) * 60 / PhaseS,
                    (ticks - ticksBefore) * 60 / PhaseS + samples);
    }
    return 0;
}
