#include "fake_clock.h"
#include "powershell_source.h"
#include "proc_net_dev_source.h"
#include "vantrel_widget_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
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

// A host crowded with container links, as a fixture tree: proc/net/dev and sys/class/net for
// loopback, two adapters and the rest veth links, all with traffic. Two versions of the file: the
// second has one more link, so switching between them changes the set of interfaces.
class CrowdedHost
{
public:
    explicit CrowdedHost(int interfaces)
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("proc/net"));
        QByteArray text = "Inter-|   Receive                                                |  "
                          "Transmit\n"
                          " face |bytes    packets errs drop fifo frame compressed multicast|bytes "
                          "   packets errs drop fifo colls carrier compressed\n";
        const auto add = [&](const QByteArray &name, QByteArrayView type, bool device, int i) {
            const QString dir = QStringLiteral("sys/class/net/") + QString::fromLatin1(name);
            root.mkpath(device ? dir + QStringLiteral("/device") : dir);
            write(dir + QStringLiteral("/type"), type.toByteArray() + '\n');
            text += name.rightJustified(6) + ": " + QByteArray::number(1000000 + i * 7) +
                    "    2275    0    0    0     0          0         0 " +
                    QByteArray::number(500000 + i * 3) +
                    "    2109    0    0    0     0       0          0\n";
        };
        add("lo", "772", false, 0);
        add("eth0", "1", true, 1);
        add("wlan0", "1", true, 2);
        for (int i = 3; i < interfaces; ++i)
            add("veth" + QByteArray::number(i), "1", false, i);
        write(QStringLiteral("dev-a"), text);
        add("vethextra", "1", false, interfaces);
        write(QStringLiteral("dev-b"), text);
        use(false);
    }

    QString root() const { return m_dir.path(); }

    // Puts one version of the file in place, in one rename.
    void use(bool second)
    {
        const std::filesystem::path net =
            (m_dir.path() + QStringLiteral("/proc/net")).toStdString();
        std::filesystem::remove(net / "dev.next");
        std::filesystem::create_symlink(m_dir.path().toStdString() + (second ? "/dev-b" : "/dev-a"),
                                        net / "dev.next");
        std::filesystem::rename(net / "dev.next", net / "dev");
    }

    // One fixture per size for the whole run: making one takes seconds.
    static CrowdedHost &of(int interfaces)
    {
        static std::map<int, std::unique_ptr<CrowdedHost>> hosts;
        auto &host = hosts[interfaces];
        if (!host)
            host = std::make_unique<CrowdedHost>(interfaces);
        return *host;
    }

private:
    void write(const QString &relative, const QByteArray &content)
    {
        QFile file(m_dir.filePath(relative));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(relative));
    }

    QTemporaryDir m_dir;
};

// A read on a crowded host: "steady" where the interfaces stay (the cost every second),
// "changing" where a link comes or goes between every two reads, as while containers start and
// stop.
void crowdedHostRead(benchmark::State &state, bool linksChange)
{
    CrowdedHost &host = CrowdedHost::of(int(state.range(0)));
    host.use(false);
    ProcNetDevSource source(host.root());
    qint64 received = 0;
    QObject::connect(&source, &CounterSource::readingReady,
                     [&](CounterPair pair) { received = pair.received; });
    source.startRead();
    bool second = false;
    for (auto _ : state) {
        if (linksChange) {
            state.PauseTiming();
            second = !second;
            host.use(second);
            state.ResumeTiming();
        }
        source.startRead();
        benchmark::DoNotOptimize(received);
    }
    if (received == 0)
        state.SkipWithError("no reading from the fixture");
}
BENCHMARK_CAPTURE(crowdedHostRead, steady, false)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(crowdedHostRead, changing, true)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);

// The first read on a crowded host, which learns what every interface is: the cost at start-up.
void crowdedHostFirstRead(benchmark::State &state)
{
    CrowdedHost &host = CrowdedHost::of(int(state.range(0)));
    host.use(false);
    qint64 received = 0;
    for (auto _ : state) {
        ProcNetDevSource source(host.root());
        QObject::connect(&source, &CounterSource::readingReady,
                         [&](CounterPair pair) { received = pair.received; });
        source.startRead();
        benchmark::DoNotOptimize(received);
    }
    if (received == 0)
        state.SkipWithError("no reading from the fixture");
}
BENCHMARK(crowdedHostFirstRead)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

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
