#include "single_instance.h"

#include "local_server.h"
#include "shell_log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
constexpr int ConnectTimeoutMs = 500;
constexpr qint64 MaxRequestBytes = 64;
// How often a later start looks again while the first one is still coming up.
constexpr int RetryMs = 50;

// Takes the lock, or tells why not in its error(). A lock naming this very process on this
// machine (whose name Windows writes in capitals) is not one it holds, which it would know: its
// number was handed on by a gauge that ended without removing its lock (Wine gives the next
// process the last one's number at once). Removing it fails where the lock is in fact held, by
// another thread here.
bool takeLock(QLockFile &lock)
{
    if (lock.tryLock(0) || lock.error() != QLockFile::LockFailedError)
        return lock.isLocked();
    qint64 pid = 0;
    QString host;
    if (!lock.getLockInfo(&pid, &host, nullptr) || pid != QCoreApplication::applicationPid() ||
        (!host.isEmpty() && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0) ||
        !lock.removeStaleLockFile())
        return false;
    qCDebug(lcShell) << "a lock left with this process's number taken over:" << lock.fileName();
    return lock.tryLock(0);
}

QString lockProblem(const QLockFile &lock)
{
    return lock.error() == QLockFile::PermissionError
               ? QStringLiteral("%1: cannot be made here").arg(lock.fileName())
               : QStringLiteral("%1: cannot be taken").arg(lock.fileName());
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : SingleInstance(QList<InstancePlace>(), parent)
{
    m_places = instancePlaces(&m_problems);
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : SingleInstance(name, SteadyClock::instance(), parent)
{}

SingleInstance::SingleInstance(const QString &name, Clock &clock, QObject *parent)
    : SingleInstance(QList<InstancePlace>{{name, name + QStringLiteral(".lock"), nullptr}}, clock,
                     parent)
{}

SingleInstance::SingleInstance(QList<InstancePlace> places, QObject *parent)
    : SingleInstance(std::move(places), SteadyClock::instance(), parent)
{}

SingleInstance::SingleInstance(QList<InstancePlace> places, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_places(std::move(places))
    , m_silenceTimer(clock.createOneShot([this] { closeSilent(); }))
    , m_relistenTimer(clock.createOneShot([this] { listenAgain(); }))
{
    // However the application ends, as long as it quits: from the menu, on a signal, or with the
    // session, which on Windows gives nothing else a chance to run.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SingleInstance::release);
}

SingleInstance::~SingleInstance()
{
    release();
}

bool SingleInstance::claim(int waitMs)
{
    // Of several gauges started at once, the one that takes the lock first listens; the others
    // wait for it to answer, or take over if it ended meanwhile.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        const Outcome outcome = takePlace();
        // Each attempt finds the same problems again.
        m_problems.removeDuplicates();
        switch (outcome) {
        case Outcome::Listening:
            if (!m_problems.isEmpty())
                qCDebug(lcShell).noquote() << "places passed over:" << m_problems.join(u"; ");
            return true;
        case Outcome::NowhereToMeet:
            qCWarning(lcShell).noquote()
                << "no place for gauges to meet; starting without one:" << m_problems.join(u"; ");
            return true;
        case Outcome::HeldByAnother:
            break;
        }
        if (askRunningToShow())
            return false;
        if (deadline.hasExpired()) {
            qCDebug(lcShell) << "another gauge holds the lock but does not answer";
            return false;
        }
        QThread::msleep(RetryMs);
    }
}

bool SingleInstance::askRunningToShow()
{
    // Only where a gauge of this user's may answer: at the place whose lock it holds, or else at
    // any place that is ready for use.
    QStringList ignored;
    for (qsizetype i = 0; i < m_places.size(); ++i) {
        const InstancePlace &place = m_places.at(i);
        if (m_heldAt >= 0 ? i != m_heldAt : !prepare(place, ignored))
            continue;
        // Asked only once the request is written, which through a Windows pipe is once the
        // running gauge has read it.
        if (sendToLocalServer(place.serverName, ShowRequest, ConnectTimeoutMs))
            return true;
    }
    return false;
}

bool SingleInstance::listen()
{
    return takePlace() == Outcome::Listening;
}

SingleInstance::Outcome SingleInstance::takePlace()
{
    if (m_server)
        return Outcome::Listening;
    m_heldAt = -1;
    for (qsizetype i = 0; i < m_places.size(); ++i) {
        const InstancePlace &place = m_places.at(i);
        if (!prepare(place, m_problems))
            continue;
        auto lock = std::make_unique<QLockFile>(place.lockPath);
        // Only a lock whose gauge has ended is stale, however old it is.
        lock->setStaleLockTime(0);
        if (!takeLock(*lock)) {
            // Where the lock is held, the gauge that holds it answers there. A place whose lock
            // cannot be made at all is passed over, by the others too.
            if (lock->error() == QLockFile::LockFailedError) {
                m_heldAt = i;
                return Outcome::HeldByAnother;
            }
            m_problems.append(lockProblem(*lock));
            continue;
        }
        m_lock = std::move(lock);
        if (listenAt(place)) {
            m_listeningAt = i;
            return Outcome::Listening;
        }
        m_problems.append(QStringLiteral("%1: %2").arg(place.serverName, m_server->errorString()));
        m_server.reset();
        m_lock.reset();
    }
    return Outcome::NowhereToMeet;
}

bool SingleInstance::prepare(const InstancePlace &place, QStringList &problems) const
{
    const QString problem = place.prepare ? place.prepare() : QString();
    if (problem.isEmpty())
        return true;
    problems.append(problem);
    return false;
}

bool SingleInstance::listenAt(const InstancePlace &place)
{
    // The lock is ours, so a socket still there was left by a gauge that ended.
    LocalServer::removeServer(place.serverName);
    m_server = std::make_unique<LocalServer>();
    if (!m_server->listen(place.serverName))
        return false;
    connect(m_server.get(), &LocalServer::newConnection, this, &SingleInstance::answer);
    // Out of descriptors, say: it cannot take a connection, and has stopped.
    connect(m_server.get(), &LocalServer::stoppedListening, this, &SingleInstance::watchServer);
    return true;
}

void SingleInstance::watchServer()
{
    // Not at once: the server may be in the middle of something.
    if (m_server && !m_server->isListening() && !m_relistenTimer->isActive())
        m_relistenTimer->start(0);
}

void SingleInstance::listenAgain()
{
    if (!m_server || m_server->isListening() || m_listeningAt < 0)
        return;
    qCDebug(lcShell).noquote()
        << QStringLiteral("not listening (%1): listening again").arg(m_server->errorString());
    // The lock is still ours. The connections go with the server, and leave room for its socket.
    closeConnections();
    m_server.reset();
    if (!listenAt(m_places.at(m_listeningAt))) {
        qCDebug(lcShell).noquote() << "cannot listen again yet:" << m_server->errorString();
        m_relistenTimer->start(RelistenMs);
    }
}

void SingleInstance::answer()
{
    while (LocalConnection *client = m_server->nextPendingConnection()) {
        // Connections that hold on without a word must not keep a later start out, nor use up
        // this process's descriptors: the oldest gives way.
        if (m_connections.size() >= MaxConnections) {
            qCDebug(lcShell) << "too many connections at once: the oldest is closed";
            close(m_connections.front().socket);
        }
        m_connections.push_back({client, m_clock.nowMs()});
        if (!m_silenceTimer->isActive())
            m_silenceTimer->start(RequestTimeoutMs);
        connect(client, &LocalConnection::disconnected, this, [this, client] { close(client); });
        connect(client, &LocalConnection::readyRead, this, [this, client] { take(client); });
        // On Windows a request can come with the connection, read and announced before
        // anything here listened.
        if (client->bytesAvailable() > 0)
            take(client);
    }
}

void SingleInstance::take(LocalConnection *client)
{
    // A request is one short line; anything longer or different is dropped.
    if (client->bytesAvailable() > MaxRequestBytes) {
        close(client);
        return;
    }
    if (!client->canReadLine())
        return;
    const bool show = client->readLine(MaxRequestBytes) == ShowRequest;
    close(client);
    if (show)
        emit showRequested();
}

void SingleInstance::close(LocalConnection *client)
{
    const auto found = std::ranges::find(m_connections, client, &Connection::socket);
    if (found == m_connections.end())
        return;
    m_connections.erase(found);
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    watchServer();
}

void SingleInstance::closeConnections()
{
    while (!m_connections.empty())
        close(m_connections.front().socket);
}

void SingleInstance::closeSilent()
{
    const qint64 now = m_clock.nowMs();
    while (!m_connections.empty() && now - m_connections.front().openedMs >= RequestTimeoutMs) {
        qCDebug(lcShell) << "a connection that asked nothing in time is closed";
        close(m_connections.front().socket);
    }
    if (!m_connections.empty())
        m_silenceTimer->start(int(m_connections.front().openedMs + RequestTimeoutMs - now));
}

void SingleInstance::release()
{
    closeConnections();
    m_listeningAt = -1;
    // The socket first: a gauge that takes the lock next must not lose the socket it makes.
    m_server.reset();
    m_lock.reset();
    m_silenceTimer->stop();
    m_relistenTimer->stop();
    // Then the folder they were in, where this gauge made it.
    removeEmptyPlaceFolders();
}
