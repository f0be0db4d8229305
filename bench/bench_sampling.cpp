#include "fake_clock.h"
#include "powershell_source.h"
#include "proc_net_dev_source.h"
#include "vantrel_widget_state.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>

namespace {

// The floor: the bare system calls to get the file's text.
void bareRead(benchmark::State &state)
{
    std::array<char, 16384> buffer;
    for (auto _ : state) {
        const int fd = ::open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open /proc/net/dev");
            return;
        }
        ssize_t total = 0;
        for (ssize_t got;
             (got = ::read(fd, buffer.data() + total, buffer.size() - std::size_t(total))) > 0;)
            total += got;
        ::close(fd);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(bareRead);

// The source alone: read, parse, filter and sum.
void sourceRead(benchmark::State &state)
{
    ProcNetDevSource source;
    qint64 received = 0;
    QObject::connect(&source, &CounterSource::readingReady,
                     [&](CounterPair pair) { received = pair.received; });
    for (auto _ : state) {
        source.startRead();
        benchmark::DoNotOptimize(received);
    }
}
BENCHMARK(sourceRead);

// One whole sample as the meter runs it: the timer's tick, the source's read and the rate step.
void sampleWithRateStep(benchmark::State &state)
{
    FakeClock clock;
    VantrelWidgetState sampler(std::make_unique<ProcNetDevSource>(), clock);
    sampler.attach();
    for (auto _ : state) {
        clock.advance(VantrelWidgetState::SampleIntervalMs);
        benchmark::DoNotOptimize(sampler.smoothedDownload());
    }
    if (sampler.baseline() == CounterPair{})
        state.SkipWithError("no reading from /proc/net/dev");
}
BENCHMARK(sampleWithRateStep);

// The Windows source's parsing of a three-adapter answer, as PowerShell prints it.
void powerShellParseAnswer(benchmark::State &state)
{
    const QByteArray answer = "[\r\n"
                              "    {\r\n"
                              "        \"ReceivedBytes\":  1843758201,\r\n"
                              "        \"SentBytes\":  219873405\r\n"
                              "    },\r\n"
                              "    {\r\n"
                              "        \"ReceivedBytes\":  90231,\r\n"
                              "        \"SentBytes\":  45876\r\n"
                              "    },\r\n"
                              "    {\r\n"
                              "        \"ReceivedBytes\":  58231114455,\r\n"
                              "        \"SentBytes\":  3318845120\r\n"
                              "    }\r\n"
                              "]\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(PowerShellSource::parseAnswer(answer));
}
BENCHMARK(powerShellParseAnswer);

} // namespace

BENCHMARK_MAIN();
