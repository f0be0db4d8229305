#pragma once

#include "instance_places.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// One gauge per user: a later start asks the running one to show itself and exits. The two
// talk over a local socket only this user can open; a lock file beside it decides, atomically,
// which of several gauges started at once is the one. Nothing is stored: the socket and the lock
// go when the application quits, whatever asked it to.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultWaitMs = 5000;

    // Where this user's gauges meet (instancePlaces()).
    explicit SingleInstance(QObject *parent = nullptr);
    // At a socket of this name, with its lock beside it.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    // At the first of these places where a gauge can listen.
    explicit SingleInstance(QList<InstancePlace> places, QObject *parent = nullptr);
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
    enum class Outcome { Listening, HeldByAnother, NowhereToMeet };
    Outcome takePlace();
    // Makes the place ready; false, with the reason noted, where it cannot be used.
    bool prepare(const InstancePlace &place, QStringList &problems) const;
    bool listenAt(const InstancePlace &place);
    void answer();

    QList<InstancePlace> m_places;
    // The place whose lock another gauge was last found to hold, where it answers; -1: none yet.
    qsizetype m_heldAt = -1;
    // Why the places that are not used would not do, for the log.
    QStringList m_problems;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
