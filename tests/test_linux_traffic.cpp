// The Linux counter source on a real kernel: two network namespaces of the test's own, joined by
// a veth pair on link-local addresses, carry a known amount of paced TCP traffic while the
// sampler runs inside one of them. The test binary re-runs itself under `ip netns exec` in one of
// three child modes: the sampler, the serving end and the connecting end of the traffic.

#include "clock.h"
#include "proc_net_dev_source.h"
#include "vantrel_widget_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Link-local only: 169.254.213.0/30, one address in each namespace.
constexpr const char *ServingAddress = "169.254.213.1";
constexpr const char *ConnectingAddress = "169.254.213.2";
constexpr int Prefix = 30;
constexpr quint16 WarmUpPort = 47011;
constexpr quint16 TrafficPort = 47012;

// The traffic the sampler measures, seen from the serving namespace: 6 MiB in at 2 MiB/s and
// 3 MiB out at 1 MiB/s, both over three seconds.
constexpr qint64 InBytes = 6 * 1024 * 1024;
constexpr qint64 InRate = 2 * 1024 * 1024;
constexpr qint64 OutBytes = 3 * 1024 * 1024;
constexpr qint64 OutRate = 1024 * 1024;

// Every child stops by itself after this, whatever happens to the test.
constexpr unsigned ChildLifetimeS = 60;
constexpr int SocketTimeoutS = 20;

// ---- Child modes --------------------------------------------------------------------------

void printLine(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Sends bytes at bytesPerSecond (0: as fast as it goes), then closes the sending half.
bool sendPaced(int fd, qint64 bytes, qint64 bytesPerSecond)
{
    using namespace std::chrono;
    const std::vector<char> chunk(16 * 1024, 'v');
    const auto start = steady_clock::now();
    qint64 sent = 0;
    while (sent < bytes) {
        if (bytesPerSecond > 0) {
            // Each chunk has its due time from the start, so a late wake-up is caught up.
            const auto due = start + duration_cast<steady_clock::duration>(
                                         duration<double>(double(sent) / double(bytesPerSecond)));
            std::this_thread::sleep_until(due);
        }
        const size_t size = size_t(std::min<qint64>(qint64(chunk.size()), bytes - sent));
        const ssize_t written = ::send(fd, chunk.data(), size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += written;
    }
    return ::shutdown(fd, SHUT_WR) == 0;
}

// Reads until the peer closes its sending half; -1 on an error or a timeout.
qint64 receiveAll(int fd, qint64 already)
{
    std::vector<char> buffer(64 * 1024);
    qint64 received = already;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            return received;
        received += got;
    }
}

void setTimeouts(int fd)
{
    const timeval timeout{SocketTimeoutS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

sockaddr_in addressOf(const char *ip, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// Both ends run the same exchange: send theirs while receiving the peer's, print the counts.
int exchange(int fd, qint64 already, qint64 sendBytes, qint64 sendRate)
{
    bool sentAll = false;
    std::thread sender([&] { sentAll = sendPaced(fd, sendBytes, sendRate); });
    const qint64 received = receiveAll(fd, already);
    sender.join();
    ::close(fd);
    printLine("received " + QByteArray::number(received) + " sent " +
              QByteArray::number(sentAll ? sendBytes : -1));
    return received >= 0 && sentAll ? 0 : 1;
}

// --serve PORT BYTES RATE: accepts one connection; starts sending once the peer's data arrives,
// so both directions start together.
int runServe(char **argv)
{
    const quint16 port = quint16(std::atoi(argv[2]));
    const qint64 bytes = std::atoll(argv[3]);
    const qint64 rate = std::atoll(argv[4]);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = addressOf(ServingAddress, port);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::perror("serve: bind/listen");
        return 2;
    }
    printLine("listening");
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, SocketTimeoutS * 1000) != 1)
        return 3;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0)
        return 4;
    setTimeouts(fd);
    char first[1];
    const ssize_t got = ::recv(fd, first, sizeof first, 0);
    if (got < 0)
        return 5;
    return exchange(fd, got, bytes, rate);
}

// --connect PORT BYTES RATE [--wait]: connects; with --wait, starts only once "go" comes on
// standard input.
int runConnect(int argc, char **argv)
{
    const quint16 port = quint16(std::atoi(argv[2]));
    const qint64 bytes = std::atoll(argv[3]);
    const qint64 rate = std::atoll(argv[4]);
    const bool wait = argc > 5 && std::strcmp(argv[5], "--wait") == 0;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setTimeouts(fd);
    const sockaddr_in address = addressOf(ServingAddress, port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 2;
    }
    printLine("connected");
    if (wait) {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "go", 2) != 0)
            return 3;
    }
    return exchange(fd, 0, bytes, rate);
}

// --sampler: the meter's sampler on this namespace's counters; prints every reading and every
// published rate until standard input closes.
int runSampler(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto owned = std::make_unique<ProcNetDevSource>();
    ProcNetDevSource *source = owned.get();
    VantrelWidgetState sampler(std::move(owned), SteadyClock::instance());
    QObject::connect(source, &CounterSource::readingReady, [](CounterPair pair) {
        printLine("reading " + QByteArray::number(pair.received) + ' ' +
                  QByteArray::number(pair.sent));
    });
    QObject::connect(&sampler, &VantrelWidgetState::ratesChanged, [](double down, double up) {
        printLine("rate " + QByteArray::number(down, 'f', 1) + ' ' +
                  QByteArray::number(up, 'f', 1));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    sampler.attach();
    return app.exec();
}

// ---- The test's side ----------------------------------------------------------------------

struct Reading
{
    qint64 received;
    qint64 sent;
};

struct Rate
{
    double download;
    double upload;
};

// A child process in a namespace whose standard output is read line by line; killed by its
// process id when it goes out of scope, whatever happened.
class Child
{
public:
    Child(const QString &ns, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                    QCoreApplication::applicationFilePath()} +
                            arguments);
    }

    ~Child() { stop(); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            const qint64 pid = m_process.processId();
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }

    // Waits for the next line that starts with prefix; the lines on the way are kept too.
    std::optional<QByteArray> waitForLine(QByteArrayView prefix, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_next < m_lines.size()) {
                const QByteArray &line = m_lines[m_next++];
                if (line.startsWith(prefix))
                    return line;
            }
            if (deadline.hasExpired() || !readMore(deadline))
                return std::nullopt;
        }
    }

    // Closes standard input and waits for a clean exit; everything printed is kept.
    bool finish(int timeoutMs)
    {
        m_process.closeWriteChannel();
        const bool finished = m_process.waitForFinished(timeoutMs);
        collect();
        return finished && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    void write(const QByteArray &data)
    {
        m_process.write(data);
        m_process.waitForBytesWritten(1000);
    }

    // Takes in what has been printed so far and passes over it: waitForLine then waits for new
    // lines only.
    void skipPrinted()
    {
        // QProcess only takes from the pipe when waiting or in the event loop.
        while (m_process.waitForReadyRead(0)) {
        }
        collect();
        m_next = m_lines.size();
    }

    const QList<QByteArray> &lines() const { return m_lines; }

private:
    bool readMore(const QDeadlineTimer &deadline)
    {
        if (m_process.state() == QProcess::NotRunning) {
            collect();
            return false;
        }
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        collect();
        return true;
    }

    void collect()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
};

QString namespaceName(char side)
{
    return QStringLiteral("vantrel-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(side);
}

// Runs ip with arguments and waits for it; the error output when it fails.
bool runIp(const QStringList &arguments, QString *error = nullptr)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(10000)) {
        if (ip.processId() > 0)
            ::kill(pid_t(ip.processId()), SIGKILL);
        ip.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("ip did not finish: ") + ip.errorString();
        return false;
    }
    if (error)
        *error = QString::fromLocal8Bit(ip.readAllStandardError()).trimmed();
    return ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

void deleteNamespaces()
{
    runIp({QStringLiteral("netns"), QStringLiteral("del"), namespaceName('a')});
    runIp({QStringLiteral("netns"), QStringLiteral("del"), namespaceName('b')});
}

// Deletes the test's namespaces when the test ends, pass or fail.
struct NamespaceGuard
{
    ~NamespaceGuard() { deleteNamespaces(); }
};

std::optional<Reading> readingOf(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "reading")
        return std::nullopt;
    return Reading{parts[1].toLongLong(), parts[2].toLongLong()};
}

std::optional<Rate> rateOf(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "rate")
        return std::nullopt;
    return Rate{parts[1].toDouble(), parts[2].toDouble()};
}

QByteArray receivedLine(qint64 received, qint64 sent)
{
    return "received " + QByteArray::number(received) + " sent " + QByteArray::number(sent);
}

} // namespace

class LinuxTrafficTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("Real traffic needs root to create network namespaces; run the test as root.");
        QString error;
        if (!runIp({QStringLiteral("netns"), QStringLiteral("list")}, &error))
            QSKIP(qPrintable(QStringLiteral("`ip netns` is unusable here: ") + error));
        deleteNamespaces();
    }

    void cleanupTestCase() { deleteNamespaces(); }

    void ratesFollowRealTraffic()
    {
        NamespaceGuard guard;
        const QString a = namespaceName('a');
        const QString b = namespaceName('b');
        QString error;
        if (!runIp({QStringLiteral("netns"), QStringLiteral("add"), a}, &error))
            QSKIP(qPrintable(QStringLiteral("cannot create a network namespace: ") + error));
        QVERIFY2(runIp({QStringLiteral("netns"), QStringLiteral("add"), b}, &error),
                 qPrintable(error));
        // No IPv6 chatter (router and neighbour solicitations) on the link: only the test's
        // traffic moves the counters. Kernels without IPv6 have nothing to silence.
        for (const QString &ns : {a, b})
            runIp({QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("sysctl"),
                   QStringLiteral("-qw"), QStringLiteral("net.ipv6.conf.all.disable_ipv6=1"),
                   QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")});
        const QList<QStringList> setup = {
            {"-n", a, "link", "add", "vtr-a", "type", "veth", "peer", "name", "vtr-b", "netns", b},
            {"-n", a, "addr", "add", QStringLiteral("%1/%2").arg(ServingAddress).arg(Prefix), "dev",
             "vtr-a"},
            {"-n", b, "addr", "add", QStringLiteral("%1/%2").arg(ConnectingAddress).arg(Prefix),
             "dev", "vtr-b"},
            {"-n", a, "link", "set", "vtr-a", "up"},
            {"-n", b, "link", "set", "vtr-b", "up"},
        };
        for (const QStringList &step : setup)
            QVERIFY2(runIp(step, &error),
                     qPrintable(step.join(' ') + QStringLiteral(": ") + error));

        // A short exchange first: the link learns its neighbour, and the veth has received
        // bytes before the sampler takes its baseline (all-zero counters are no baseline).
        {
            Child server(a, {"--serve", QString::number(WarmUpPort), "2000", "0"});
            QVERIFY(server.waitForLine("listening", 10000));
            Child client(b, {"--connect", QString::number(WarmUpPort), "3000", "0"});
            QVERIFY(client.finish(10000));
            QVERIFY(server.finish(10000));
            QVERIFY(client.lines().contains(receivedLine(2000, 3000)));
            QVERIFY(server.lines().contains(receivedLine(3000, 2000)));
        }

        // The measured run: connected and waiting before the sampler starts; the traffic starts
        // right after the sampler's first reading, so it fills whole sampling intervals.
        Child server(a, {"--serve", QString::number(TrafficPort), QString::number(OutBytes),
                         QString::number(OutRate)});
        QVERIFY(server.waitForLine("listening", 10000));
        Child client(b, {"--connect", QString::number(TrafficPort), QString::number(InBytes),
                         QString::number(InRate), "--wait"});
        QVERIFY(client.waitForLine("connected", 10000));
        Child sampler(a, {"--sampler"});
        const std::optional<QByteArray> baselineLine = sampler.waitForLine("reading", 10000);
        QVERIFY2(baselineLine, "the sampler gave no reading inside the namespace");
        client.write("go\n");

        QVERIFY(client.finish(20000));
        QVERIFY(server.finish(20000));
        QVERIFY2(server.lines().contains(receivedLine(InBytes, OutBytes)),
                 qPrintable(server.lines().join('\n')));
        QVERIFY2(client.lines().contains(receivedLine(OutBytes, InBytes)),
                 qPrintable(client.lines().join('\n')));
        // Two more readings after the traffic: its last interval and an idle one.
        sampler.skipPrinted();
        QVERIFY(sampler.waitForLine("reading", 5000));
        QVERIFY(sampler.waitForLine("reading", 5000));
        QVERIFY(sampler.finish(5000));

        QList<Reading> readings;
        QList<Rate> rates;
        for (const QByteArray &line : sampler.lines()) {
            if (const auto reading = readingOf(line))
                readings.append(*reading);
            else if (const auto rate = rateOf(line))
                rates.append(*rate);
        }
        const QByteArray output = sampler.lines().join('\n');
        QVERIFY2(readings.size() >= 5, output.constData());
        QVERIFY2(!rates.isEmpty(), output.constData());

        // The counters: the veth's bytes, found through the fallback since a veth has no device,
        // grew by the payload plus TCP/IP headers and acknowledgements: at least the payload,
        // at most 6 % more (headers are 1.5 % with segmentation offload, 4.6 % per 1500-byte
        // frame without) and a few KiB of handshake.
        const qint64 in = readings.constLast().received - readings.constFirst().received;
        const qint64 out = readings.constLast().sent - readings.constFirst().sent;
        qInfo("payload in %lld, counted %lld (+%.2f %%); payload out %lld, counted %lld (+%.2f %%)",
              InBytes, in, 100.0 * double(in - InBytes) / double(InBytes), OutBytes, out,
              100.0 * double(out - OutBytes) / double(OutBytes));
        QVERIFY2(in >= InBytes && in <= InBytes + InBytes * 6 / 100 + 8192, output.constData());
        QVERIFY2(out >= OutBytes && out <= OutBytes + OutBytes * 6 / 100 + 8192,
                 output.constData());

        // The published rates: the smoothed rates of whole intervals of paced traffic come
        // within 20 % of the pace, each direction its own.
        double peakDownload = 0;
        double peakUpload = 0;
        for (const Rate &rate : rates) {
            peakDownload = std::max(peakDownload, rate.download);
            peakUpload = std::max(peakUpload, rate.upload);
        }
        qInfo("peak download %.0f B/s at a pace of %lld; peak upload %.0f B/s at a pace of %lld",
              peakDownload, InRate, peakUpload, OutRate);
        QVERIFY2(peakDownload >= 0.8 * InRate && peakDownload <= 1.2 * InRate, output.constData());
        QVERIFY2(peakUpload >= 0.8 * OutRate && peakUpload <= 1.2 * OutRate, output.constData());
        // Once the traffic has stopped, the rates fall.
        QVERIFY2(rates.constLast().download < peakDownload, output.constData());
        QVERIFY2(rates.constLast().upload < peakUpload, output.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2) {
        const QByteArrayView mode(argv[1]);
        if (mode == "--sampler" || mode == "--serve" || mode == "--connect") {
            // A child never outlives the test by much, even if nobody stops it.
            ::alarm(ChildLifetimeS);
            if (mode == "--sampler")
                return runSampler(argc, argv);
            if (argc < 5)
                return 64;
            return mode == "--serve" ? runServe(argv) : runConnect(argc, argv);
        }
    }
    QCoreApplication app(argc, argv);
    LinuxTrafficTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_linux_traffic.moc"
