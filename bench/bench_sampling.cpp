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

// A host crowded with container links (or a desktop's few, at 8), as a fixture tree: proc/net/dev
// and sys/class/net for loopback, two adapters and the rest veth links, all with traffic, each with
// its kernel index. Three versions of the host: as made, with one more link, and with two links'
// names swapped.
class CrowdedHost
{
public:
    enum class Version { AsMade, OneMoreLink, TwoNamesSwapped };

    explicit CrowdedHost(int interfaces)
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("proc/net"));
        const QByteArray header = "Inter-|   Receive                                           "
                                  "     |  Transmit\n"
                                  " face |bytes    packets errs drop fifo frame compressed "
                                  "multicast|bytes    packets errs drop fifo colls carrier "
                                  "compressed\n";
        QList<QByteArray> names;
        const auto add = [&](const QByteArray &name, QByteArrayView type, bool device) {
            const QString dir = QStringLiteral("sys/class/net/") + QString::fromLatin1(name);
            root.mkpath(device ? dir + QStringLiteral("/device") : dir);
            write(dir + QStringLiteral("/type"), type.toByteArray() + '\n');
            write(dir + QStringLiteral("/ifindex"), QByteArray::number(names.size() + 1) + '\n');
            names.append(name);
        };
        add("lo", "772", false);
        add("eth0", "1", true);
        add("wlan0", "1", true);
        for (int i = 3; i < interfaces; ++i)
            add("veth" + QByteArray::number(i), "1", false);
        const auto file = [&](const QList<QByteArray> &lines) {
            QByteArray text = header;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                text += lines[i].rightJustified(6) + ": " + QByteArray::number(1000000 + i * 7) +
                        "    2275    0    0    0     0          0         0 " +
                        QByteArray::number(500000 + i * 3) +
                        "    2109    0    0    0     0       0          0\n";
            }
            return text;
        };
        m_files[int(Version::AsMade)] = file(names);
        QList<QByteArray> swapped = names;
        swapped.swapItemsAt(3, 4);
        m_files[int(Version::TwoNamesSwapped)] = file(swapped);
        add("vethextra", "1", false);
        m_files[int(Version::OneMoreLink)] = file(names);
        use(Version::AsMade);
    }

    QString root() const { return m_dir.path(); }

    // Writes one version of the file over the one in place, which a source keeps open as it
    // does the kernel's, and puts the links' folders in sysfs under their names in it.
    void use(Version version)
    {
        const std::filesystem::path base = m_dir.path().toStdString();
        if ((version == Version::TwoNamesSwapped) != m_swapped) {
            const std::filesystem::path sys = base / "sys/class/net";
            std::filesystem::rename(sys / "veth3", sys / "veth-swap");
            std::filesystem::rename(sys / "veth4", sys / "veth3");
            std::filesystem::rename(sys / "veth-swap", sys / "veth4");
            m_swapped = !m_swapped;
        }
        write(QStringLiteral("proc/net/dev"), m_files[int(version)]);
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
    QByteArray m_files[3];
    bool m_swapped = false;
};

// A read on a crowded host: "steady" where the interfaces stay (the cost every second),
// "changing" where a link comes or goes between every two reads, as while containers start and
// stop, and "renaming" where two links swap names between every two reads.
void crowdedHostRead(benchmark::State &state, CrowdedHost::Version other)
{
    CrowdedHost &host = CrowdedHost::of(int(state.range(0)));
    host.use(CrowdedHost::Version::AsMade);
    ProcNetDevSource source(host.root());
    qint64 received = 0;
    QObject::connect(&source, &CounterSource::readingReady,
                     [&](CounterPair pair) { received = pair.received; });
    source.startRead();
    bool asMade = true;
    for (auto _ : state) {
        if (other != CrowdedHost::Version::AsMade) {
            state.PauseTiming();
            asMade = !asMade;
            host.use(asMade ? CrowdedHost::Version::AsMade : other);
            state.ResumeTiming();
        }
        source.startRead();
        benchmark::DoNotOptimize(received);
    }
    host.use(CrowdedHost::Version::AsMade);
    if (received == 0)
        state.SkipWithError("no reading from the fixture");
}
BENCHMARK_CAPTURE(crowdedHostRead, steady, CrowdedHost::Version::AsMade)
    ->Arg(8)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(crowdedHostRead, changing, CrowdedHost::Version::OneMoreLink)
    ->Arg(8)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(crowdedHostRead, renaming, CrowdedHost::Version::TwoNamesSwapped)
    ->Arg(8)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);

// The first read on a crowded host, which learns what every interface is: the cost at start-up.
void crowdedHostFirstRead(benchmark::State &state)
{
    CrowdedHost &host = CrowdedHost::of(int(state.range(0)));
    host.use(CrowdedHost::Version::AsMade);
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
