#include "single_instance.h"

#include "shell_log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
constexpr int ConnectTimeoutMs = 500;
constexpr qint64 MaxRequestBytes = 64;
// How often a later start looks again while the first one is still coming up.
constexpr int RetryMs = 50;

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("net-vantrel.socket"));
    // Elsewhere the socket goes to the shared temporary folder: the user's name keeps gauges of
    // different users apart, and the server allows only this user in.
    QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    user.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
    return QStringLiteral("net-vantrel-%1").arg(user);
}

QString SingleInstance::lockPath() const
{
    // Beside the socket where the name is a path; a bare name is a socket in the temporary
    // folder, and so is its lock.
    const QString lock = m_name + QStringLiteral(".lock");
    return QDir::isAbsolutePath(m_name) ? lock : QDir::temp().filePath(lock);
}

bool SingleInstance::claim(int waitMs)
{
    // Of several gauges started at once, the one that takes the lock first listens; the others
    // wait for it to answer, or take over if it ended meanwhile.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (listen())
            return true;
        if (askRunningToShow())
            return false;
        if (deadline.hasExpired()) {
            qCDebug(lcShell) << "another gauge holds" << lockPath() << "but does not answer";
            return false;
        }
        QThread::msleep(RetryMs);
    }
}

bool SingleInstance::askRunningToShow()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write(ShowRequest);
    // Asked only once the request is written. A Windows pipe buffers nothing: the write ends when
    // the running gauge reads it, and one still pending when this socket goes is lost.
    socket.waitForBytesWritten(ConnectTimeoutMs);
    const bool written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(lockPath());
        // Only a lock whose gauge has ended is stale, however old it is.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0))
        return false;
    // The lock is ours, so a socket still there was left by a gauge that died.
    QLocalServer::removeServer(m_name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        qCDebug(lcShell) << "cannot listen on" << m_name << server->errorString();
        m_lock->unlock();
        return false;
    }
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            const auto take = [this, client] {
                // A request is one short line; anything longer or different is dropped.
                if (client->bytesAvailable() > MaxRequestBytes) {
                    client->abort();
                    return;
                }
                if (!client->canReadLine())
                    return;
                if (client->readLine(MaxRequestBytes) == ShowRequest)
                    emit showRequested();
                client->disconnectFromServer();
            };
            connect(client, &QLocalSocket::readyRead, this, take);
            // On Windows a request can come with the connection, read and announced before
            // anything here listened.
            if (client->bytesAvailable() > 0)
                take();
        }
    });
    return true;
}
