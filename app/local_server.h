#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// A server on this machine that only this user can reach, which a later start talks to: a Unix
// socket at a path on Linux, of our own; elsewhere Qt's local server (a named pipe on Windows).
// One implementation per platform, chosen at build time.

// A connection the server took: what the other end says, read as it comes.
class LocalConnection : public QObject
{
    Q_OBJECT
public:
    ~LocalConnection() override;

    qint64 bytesAvailable() const;
    bool canReadLine() const;
    // Up to and with the next line's end, at most maxSize bytes.
    QByteArray readLine(qint64 maxSize);
    // Ends the connection at once, with whatever is unread; no signal follows.
    void abort();

signals:
    void readyRead();
    // The other end has gone, or the connection broke.
    void disconnected();

private:
    friend class LocalServer;
    explicit LocalConnection(QObject *parent);

    class Channel;
    std::unique_ptr<Channel> m_channel;
};

class LocalServer : public QObject
{
    Q_OBJECT
public:
    explicit LocalServer(QObject *parent = nullptr);
    // Stops listening, and removes the socket.
    ~LocalServer() override;

    // Removes what a server that ended without removing it left at name (a socket's file).
    static void removeServer(const QString &name);

    // Listens at name, for this user alone; false, with the reason in errorString(), where it
    // cannot.
    bool listen(const QString &name);
    bool isListening() const;
    QString errorString() const;
    // The oldest connection taken and not handed out yet, a child of the server; null when
    // there is none.
    LocalConnection *nextPendingConnection();

signals:
    void newConnection();
    // The server stopped listening on its own, as it could not take a connection (out of
    // descriptors, say); its socket is gone.
    void stoppedListening();

private:
    class Listener;
    std::unique_ptr<Listener> m_listener;
};

// Connects to the server listening at name and writes request to it; true once all of it is
// written, where the connection and then the write each take at most timeoutMs.
bool sendToLocalServer(const QString &name, const QByteArray &request, int timeoutMs);
