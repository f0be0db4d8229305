#include "local_server.h"

#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>

#include <deque>

class LocalConnection::Channel
{
public:
    // A child of the connection, which it goes with.
    QLocalSocket *socket = nullptr;
};

LocalConnection::LocalConnection(QObject *parent)
    : QObject(parent)
    , m_channel(std::make_unique<Channel>())
{}

LocalConnection::~LocalConnection() = default;

qint64 LocalConnection::bytesAvailable() const
{
    return m_channel->socket->bytesAvailable();
}

bool LocalConnection::canReadLine() const
{
    return m_channel->socket->canReadLine();
}

QByteArray LocalConnection::readLine(qint64 maxSize)
{
    return m_channel->socket->readLine(maxSize);
}

void LocalConnection::abort()
{
    m_channel->socket->disconnect(this);
    m_channel->socket->abort();
}

// Qt's server, and the one sign it gives of having stopped on its own.
class LocalServer::Listener : public QObject
{
public:
    explicit Listener(LocalServer &owner)
        : m_owner(owner)
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_server.installEventFilter(this);
        QObject::connect(&m_server, &QLocalServer::newConnection, &owner,
                         &LocalServer::newConnection);
    }
    ~Listener() override
    {
        // Closing as it goes is no stop to tell.
        m_server.removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt stops listening without a word where it cannot take a connection (out of
        // descriptors): it drops its listener then. Told once the server is done with it.
        if (event->type() == QEvent::ChildRemoved && watched == &m_server && m_listened &&
            !m_server.isListening()) {
            m_listened = false;
            QMetaObject::invokeMethod(&m_owner, &LocalServer::stoppedListening,
                                      Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    LocalServer &m_owner;
    QLocalServer m_server;
    bool m_listened = false;
};

LocalServer::LocalServer(QObject *parent)
    : QObject(parent)
    , m_listener(std::make_unique<Listener>(*this))
{}

LocalServer::~LocalServer() = default;

void LocalServer::removeServer(const QString &name)
{
    QLocalServer::removeServer(name);
}

bool LocalServer::listen(const QString &name)
{
    m_listener->m_listened = m_listener->m_server.listen(name);
    return m_listener->m_listened;
}

bool LocalServer::isListening() const
{
    return m_listener->m_server.isListening();
}

QString LocalServer::errorString() const
{
    return m_listener->m_server.errorString();
}

LocalConnection *LocalServer::nextPendingConnection()
{
    QLocalSocket *socket = m_listener->m_server.nextPendingConnection();
    if (!socket)
        return nullptr;
    auto *connection = new LocalConnection(this);
    socket->setParent(connection);
    connection->m_channel->socket = socket;
    connect(socket, &QLocalSocket::readyRead, connection, &LocalConnection::readyRead);
    connect(socket, &QLocalSocket::disconnected, connection, &LocalConnection::disconnected);
    return connection;
}

bool sendToLocalServer(const QString &name, const QByteArray &request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request);
    // Written only once it has left. A Windows pipe buffers nothing: the write ends when the
    // server reads it, and one still pending when this socket goes is lost.
    socket.waitForBytesWritten(timeoutMs);
    const bool written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}
