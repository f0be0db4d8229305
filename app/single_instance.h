#pragma once

#include "clock.h"
#include "instance_places.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class LocalConnection;
class LocalServer;
class QLockFile;

// One gauge per user: a later start asks the running one to show itself and exits. The two
// talk over a local socket only this user can open; a lock file beside it decides, atomically,
// which of several gauges started at once is the one. Nothing is stored: the socket and the lock
// go when the application quits, whatever asked it to. However the socket is misused, the
// running gauge keeps answering for as long as it runs: a connection that says nothing is
// closed after a while, only a few are kept open at once, and a server that stops listening
// (out of descriptors, say) listens again on a socket made again.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultWaitMs = 5000;
    // How long a connection may stay without asking anything; a later start asks at once.
    static constexpr int RequestTimeoutMs = 3000;
    // Connections kept open at once; the oldest gives way to a new one.
    static constexpr int MaxConnections = 16;
    // How soon a server that could not listen again tries once more.
    static constexpr int RelistenMs = 1000;

    // Where this user's gauges meet (instancePlaces()).
    explicit SingleInstance(QObject *parent = nullptr);
    // At a socket of this name, with its lock beside it.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    SingleInstance(const QString &name, Clock &clock, QObject *parent = nullptr);
    // At the first of these places where a gauge can listen.
    explicit SingleInstance(QList<InstancePlace> places, QObject *parent = nullptr);
    SingleInstance(QList<InstancePlace> places, Clock &clock, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's one gauge: it answers later starts, or, where no
    // place to meet can be made at all, it runs alone (a gauge that does not start is worse than
    // two). False when another one runs: it has been asked to show itself, or did not answer
    // within waitMs (starting up, or hung); either way this one must not start.
    bool claim(int waitMs = DefaultWaitMs);

    // One attempt: true when a gauge answered and has been asked to show itself.
    bool askRunningToShow();
    // Takes the lock and starts answering later starts; false while another gauge holds the
    // lock, or where none can be taken. A socket or lock left behind by a gauge that ended
    // without removing them is taken over.
    bool listen();
    // Stops answering and removes the socket and the lock; the application's quit does it too.
    void release();

signals:
    void showRequested();

private:
    struct Connection
    {
        LocalConnection *socket;
        qint64 openedMs;
    };

    enum class Outcome { Listening, HeldByAnother, NowhereToMeet };
    Outcome takePlace();
    // Makes the place ready; false, with the reason noted, where it cannot be used.
    bool prepare(const InstancePlace &place, QStringList &problems) const;
    bool listenAt(const InstancePlace &place);
    void answer();
    void take(LocalConnection *client);
    // Closes a connection and forgets it; one already forgotten is left alone.
    void close(LocalConnection *client);
    void closeConnections();
    // Closes the connections that have said nothing for too long, and waits for the next.
    void closeSilent();
    // Listens again soon where the server has stopped.
    void watchServer();
    void listenAgain();

    Clock &m_clock;
    QList<InstancePlace> m_places;
    // The place this gauge listens at; -1: none.
    qsizetype m_listeningAt = -1;
    // The place whose lock another gauge was last found to hold, where it answers; -1: none yet.
    qsizetype m_heldAt = -1;
    // Why the places that are not used would not do, for the log.
    QStringList m_problems;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<LocalServer> m_server;
    // Open connections, oldest first.
    std::deque<Connection> m_connections;
    std::unique_ptr<OneShotTimer> m_silenceTimer;
    std::unique_ptr<OneShotTimer> m_relistenTimer;
};
