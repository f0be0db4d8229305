// The Windows sampler soaked on any host: the sampler with the PowerShell source, reading once a
// second against whatever `powershell` comes first on PATH (the soak puts a misbehaving stand-in
// there), for SECONDS. Prints a status line every 10 s, then stops sampling, waits for the reads
// still running to end and prints a last line. Exit status 0 when every read ended.
// Usage: soak_powershell SECONDS
#include "clock.h"
#include "powershell_source.h"
#include "vantrel_widget_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qsizetype openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: soak_powershell SECONDS\n");
        return 2;
    }
    if (PowerShellSource::findProgram().isEmpty()) {
        std::fprintf(stderr, "soak_powershell: no powershell on PATH\n");
        return 2;
    }

    Clock &clock = SteadyClock::instance();
    auto owned = std::make_unique<PowerShellSource>(clock);
    PowerShellSource *source = owned.get();
    VantrelWidgetState sampler(std::move(owned), clock);

    qint64 readings = 0;
    qint64 rates = 0;
    QObject::connect(source, &CounterSource::readingReady, [&readings] { ++readings; });
    QObject::connect(&sampler, &VantrelWidgetState::ratesChanged, [&rates] { ++rates; });

    QElapsedTimer elapsed;
    elapsed.start();
    const auto status = [&](const char *what) {
        std::printf("%s t=%llds readings=%lld rates=%lld running=%d rss_kB=%lld fds=%lld\n", what,
                    static_cast<long long>(elapsed.elapsed() / 1000),
                    static_cast<long long>(readings), static_cast<long long>(rates),
                    source->runningReads(), static_cast<long long>(residentKiB()),
                    static_cast<long long>(openFiles()));
        std::fflush(stdout);
    };

    QTimer report;
    report.setInterval(10000);
    QObject::connect(&report, &QTimer::timeout, [&] { status("status"); });

    // Stop sampling, then give the reads under way their whole timeout and a little to end.
    QTimer drain;
    drain.setInterval(100);
    QElapsedTimer draining;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        if (source->runningReads() == 0 || draining.elapsed() > PowerShellSource::TimeoutMs + 3000)
            app.exit(source->runningReads() == 0 ? 0 : 1);
    });
    QTimer::singleShot(seconds * 1000, [&] {
        sampler.detach();
        report.stop();
        draining.start();
        drain.start();
    });

    status("start");
    sampler.attach();
    report.start();
    const int result = app.exec();
    // Deferred deletions of the ended reads run before the last count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    status("end");
    return result;
}
