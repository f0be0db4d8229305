#include "session_bus_linux.h"
#include "session_bus.h"

#include "shell_log.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray AddressVariable = QByteArrayLiteral("DBUS_SESSION_BUS_ADDRESS");
// A bus that answers at all answers the first line of a connection at once.
constexpr int StartTimeoutMs = 300;
constexpr int RetryMs = 1000;
// Somewhere Qt's own connection fails at once, without starting a bus of its own.
const QByteArray Nowhere = QByteArrayLiteral("unix:path=/dev/null");

struct UnixSocket
{
    sockaddr_un address{};
    socklen_t length = 0;
};

// The socket of one entry of a bus address: unix:path=... or unix:abstract=...; nothing for
// the other transports, which are not looked into.
std::optional<UnixSocket> unixSocketOf(const QByteArray &entry)
{
    if (!entry.startsWith("unix:"))
        return std::nullopt;
    for (const QByteArray &pair : entry.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = pair.left(equals);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        const bool abstract = key == "abstract";
        if ((!abstract && key != "path") || value.isEmpty())
            continue;
        UnixSocket socket;
        socket.address.sun_family = AF_UNIX;
        const qsizetype offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
        if (value.size() + offset >= qsizetype(sizeof socket.address.sun_path))
            return std::nullopt;
        std::copy(value.cbegin(), value.cend(), socket.address.sun_path + offset);
        socket.length =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + value.size() + (abstract ? 0 : 1));
        return socket;
    }
    return std::nullopt;
}

// Connects to the first socket of the address that takes the connection and says the first
// line of the bus's handshake. -1 where none takes it, or there is none to try; -2 where one
// is there but cannot be connected to without waiting (its queue is full).
int openAndGreet(const QByteArray &address)
{
    for (const QByteArray &entry : address.split(';')) {
        const std::optional<UnixSocket> target = unixSocketOf(entry);
        if (!target)
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&target->address), target->length) !=
            0) {
            const bool full = errno == EAGAIN;
            ::close(fd);
            if (full)
                return -2;
            continue;
        }
        // A zero byte, then the first line of the authentication the bus expects from a local
        // client: who it is, by user id, in hexadecimal digits of its decimal form.
        const QByteArray greeting = QByteArray(1, '\0') + "AUTH EXTERNAL " +
                                    QByteArray::number(::getuid()).toHex() + "\r\n";
        if (::send(fd, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL) !=
            greeting.size()) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

bool answered(int fd, int timeoutMs)
{
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, timeoutMs) > 0 && (wait.revents & (POLLIN | POLLHUP | POLLERR));
}

struct Waiting
{
    QString name;
    QPointer<QObject> context;
    std::function<void(const QDBusConnection &)> onReady;
};

// The bus that did not answer at start, while it is waited for.
struct Unanswered
{
    QByteArray address;
    std::vector<Waiting> waiting;
    QTimer *retry = nullptr;
    int probe = -1;
};

Unanswered &unanswered()
{
    static Unanswered state;
    return state;
}

void connectWaiting()
{
    Unanswered &state = unanswered();
    qCDebug(lcShell) << "the session bus answers now";
    qputenv(AddressVariable.constData(), state.address);
    for (Waiting &w : std::exchange(state.waiting, {})) {
        if (w.context)
            w.onReady(QDBusConnection::connectToBus(QString::fromUtf8(state.address), w.name));
    }
    state.address.clear();
}

// Each second: did the bus answer the question asked a second ago? Then ask again.
void retry()
{
    Unanswered &state = unanswered();
    if (state.probe >= 0) {
        const bool yes = answered(state.probe, 0);
        ::close(state.probe);
        state.probe = -1;
        if (yes) {
            state.retry->stop();
            connectWaiting();
            return;
        }
    }
    state.probe = openAndGreet(state.address);
}

} // namespace

bool SessionBus::answers(const QByteArray &address, int timeoutMs)
{
    const int fd = openAndGreet(address);
    if (fd == -1)
        return true;
    if (fd == -2)
        return false;
    const bool yes = answered(fd, timeoutMs);
    ::close(fd);
    return yes;
}

void checkSessionBus()
{
    const QByteArray address = qgetenv(AddressVariable.constData());
    if (address.isEmpty() || SessionBus::answers(address, StartTimeoutMs))
        return;
    qCWarning(lcShell) << "the session bus at" << address
                       << "does not answer: the gauge starts "
                          "without it, and follows the desktop's theme and tray once it answers";
    unanswered().address = address;
    qputenv(AddressVariable.constData(), Nowhere);
}

bool SessionBus::connect(const QString &name, QObject *context,
                         std::function<void(const QDBusConnection &)> onReady)
{
    Unanswered &state = unanswered();
    if (state.address.isEmpty()) {
        onReady(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
        return true;
    }
    state.waiting.push_back({name, context, std::move(onReady)});
    if (!state.retry) {
        state.retry = new QTimer(QCoreApplication::instance());
        QObject::connect(state.retry, &QTimer::timeout, retry);
    }
    if (!state.retry->isActive()) {
        state.retry->start(RetryMs);
        retry();
    }
    return false;
}
