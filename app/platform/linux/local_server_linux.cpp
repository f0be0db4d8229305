#include "local_server.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

// A Unix socket of our own: Qt's local server would bring in Qt Network and, with it, the
// libraries of Kerberos and a proxy resolver, whose data the gauge would carry for nothing.

namespace {

// Connections taken and not handed out yet; more wait in the socket's backlog meanwhile.
constexpr std::size_t MaxPending = 30;
constexpr int Backlog = 50;
// What one read takes at most; a request is a short line.
constexpr std::size_t ReadChunk = 1024;

QString errorText(const char *call, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

// A name that is no path names a socket in the temporary folder, as Qt's does.
QByteArray socketPath(const QString &name)
{
    return QFile::encodeName(QDir::isAbsolutePath(name) ? name
                                                        : QDir(QDir::tempPath()).filePath(name));
}

// The address of the socket at path; false where it does not fit one.
bool toAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

const sockaddr *asAddress(const sockaddr_un &address)
{
    return reinterpret_cast<const sockaddr *>(&address);
}

// Linux closes the descriptor even where close() is interrupted: it is never closed twice.
void closeDescriptor(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

class LocalConnection::Channel
{
public:
    Channel(LocalConnection &owner, int fd)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &owner,
                         [this, &owner] { read(owner); });
    }
    ~Channel() { close(); }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    void close()
    {
        // The notifier lets go of the descriptor before it is closed, and maybe reused.
        m_notifier.setEnabled(false);
        closeDescriptor(m_fd);
        m_buffer.clear();
    }

    void read(LocalConnection &owner)
    {
        char chunk[ReadChunk];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            m_buffer.append(chunk, got);
            emit owner.readyRead();
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // The other end has gone (nothing more to read), or the connection broke.
        close();
        emit owner.disconnected();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

LocalConnection::LocalConnection(QObject *parent)
    : QObject(parent)
{}

LocalConnection::~LocalConnection() = default;

qint64 LocalConnection::bytesAvailable() const
{
    return m_channel->m_buffer.size();
}

bool LocalConnection::canReadLine() const
{
    return m_channel->m_buffer.contains('\n');
}

QByteArray LocalConnection::readLine(qint64 maxSize)
{
    QByteArray &buffer = m_channel->m_buffer;
    const qsizetype end = buffer.indexOf('\n');
    const qsizetype length = std::min<qsizetype>(end < 0 ? buffer.size() : end + 1, maxSize);
    QByteArray line = buffer.left(length);
    buffer.remove(0, length);
    return line;
}

void LocalConnection::abort()
{
    m_channel->close();
}

class LocalServer::Listener
{
public:
    explicit Listener(LocalServer &owner)
        : m_owner(owner)
    {}
    ~Listener()
    {
        stop();
        for (int fd : m_pending)
            ::close(fd);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool listen(const QString &name)
    {
        stop();
        m_error.clear();
        const QByteArray path = socketPath(name);
        sockaddr_un address;
        if (!toAddress(path, address)) {
            m_error = QStringLiteral("%1: too long a path for a socket").arg(name);
            return false;
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_error = errorText("socket", errno);
            return false;
        }
        // The socket is made with its descriptor's mode (less the umask), so no one else can
        // connect from the moment it exists; the mode is set again where the system does not
        // do that.
        struct stat made = {};
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 ||
            ::bind(fd, asAddress(address), sizeof address) != 0) {
            m_error = errorText("bind", errno);
            closeDescriptor(fd);
            return false;
        }
        if (::lstat(path.constData(), &made) != 0 ||
            ((made.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
             ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0) ||
            ::listen(fd, Backlog) != 0) {
            m_error = errorText("listen", errno);
            ::unlink(path.constData());
            closeDescriptor(fd);
            return false;
        }
        m_fd = fd;
        m_path = path;
        m_device = made.st_dev;
        m_inode = made.st_ino;
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &m_owner);
        QObject::connect(m_notifier, &QSocketNotifier::activated, &m_owner, [this] { take(); });
        return true;
    }

    // Closes the socket and removes its file, unless another has been made in its place.
    void stop()
    {
        if (m_fd < 0)
            return;
        m_notifier->setEnabled(false);
        // It may be the one that called.
        m_notifier->deleteLater();
        m_notifier = nullptr;
        closeDescriptor(m_fd);
        struct stat now = {};
        if (::lstat(m_path.constData(), &now) == 0 && now.st_dev == m_device &&
            now.st_ino == m_inode)
            ::unlink(m_path.constData());
    }

    void take()
    {
        int error = 0;
        while (m_pending.size() < MaxPending) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                m_pending.push_back(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                error = errno;
            break;
        }
        const QPointer<LocalServer> alive(&m_owner);
        // Out of descriptors (or memory) the connection stays in the backlog and the socket
        // would wake this at once again, for as long as it lasts: the server stops instead, and
        // its owner listens again once it can.
        if (error != 0) {
            m_error = errorText("accept", error);
            stop();
        }
        if (!m_pending.empty())
            emit m_owner.newConnection();
        if (error != 0 && alive)
            emit m_owner.stoppedListening();
        else if (alive && m_notifier && m_pending.size() >= MaxPending)
            // Until the queue has room again.
            m_notifier->setEnabled(false);
    }

    LocalServer &m_owner;
    int m_fd = -1;
    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QSocketNotifier *m_notifier = nullptr;
    std::deque<int> m_pending;
    QString m_error;
};

LocalServer::LocalServer(QObject *parent)
    : QObject(parent)
    , m_listener(std::make_unique<Listener>(*this))
{}

LocalServer::~LocalServer() = default;

void LocalServer::removeServer(const QString &name)
{
    ::unlink(socketPath(name).constData());
}

bool LocalServer::listen(const QString &name)
{
    return m_listener->listen(name);
}

bool LocalServer::isListening() const
{
    return m_listener->m_fd >= 0;
}

QString LocalServer::errorString() const
{
    return m_listener->m_error;
}

LocalConnection *LocalServer::nextPendingConnection()
{
    std::deque<int> &pending = m_listener->m_pending;
    if (pending.empty())
        return nullptr;
    auto *connection = new LocalConnection(this);
    connection->m_channel =
        std::make_unique<LocalConnection::Channel>(*connection, pending.front());
    pending.pop_front();
    if (m_listener->m_notifier)
        m_listener->m_notifier->setEnabled(true);
    return connection;
}

bool sendToLocalServer(const QString &name, const QByteArray &request, int timeoutMs)
{
    sockaddr_un address;
    if (!toAddress(socketPath(name), address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A server whose backlog is full keeps a connection waiting, and a full socket a write:
    // each for so long at most.
    // (None at all would be no limit.)
    const int limitMs = std::max(timeoutMs, 1);
    const timeval timeout{limitMs / 1000, (limitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int connected = -1;
    do {
        connected = ::connect(fd, asAddress(address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    qsizetype sent = 0;
    while (connected == 0 && sent < request.size()) {
        const ssize_t wrote = ::send(fd, request.constData() + sent,
                                     std::size_t(request.size() - sent), MSG_NOSIGNAL);
        if (wrote > 0)
            sent += wrote;
        else if (wrote == 0 || errno != EINTR)
            break;
    }
    closeDescriptor(fd);
    return connected == 0 && sent == request.size();
}
