/*
 * Stands in for the tray's watcher on a named session bus connection of its own. Items register
 * over the bus, are noted in the public list and announced in the process, and are then accepted,
 * refused or left waiting, as the current mode says. Host changes go out either as the watcher's
 * own signals or as a property change. start() exports the object and claims the name, and stop()
 * gives both up, as does the destructor.
 */
#include "fake_watcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

const QString FakeWatcher::RefusedError = QStringLiteral("org.kde.StatusNotifierWatcher.Refused");

namespace {

const auto watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const auto watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

FakeWatcher::FakeWatcher(const QString &connectionName, bool host)
    : m_connectionName(connectionName)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_host(host)
{}

FakeWatcher::~FakeWatcher()
{
    stop();
}

bool FakeWatcher::start(bool replace)
{
    // Exported before the name is claimed, so whoever sees the name appear finds the object there.
    // Only members marked scriptable and the properties go out, so registrationAsked stays inside
    // the process.
    if (!m_bus.registerObject(watcherPath, this,
                              QDBusConnection::ExportScriptableSlots |
                                  QDBusConnection::ExportScriptableSignals |
                                  QDBusConnection::ExportAllProperties))
        return false;
    // Without replace, a taken name makes the call fail at once instead of queueing for it.
    // Replacing works only on an owner that allowed it, as this one does below.
    const auto how = replace ? QDBusConnectionInterface::ReplaceExistingService
                             : QDBusConnectionInterface::DontQueueService;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(watcherService, how,
                                           QDBusConnectionInterface::AllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void FakeWatcher::stop()
{
    // Lets the destructor run after an explicit stop() without touching a closed connection.
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(watcherPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    // Drops the last reference held here; the bus connection closes, and the name is released,
    // only when no copy from connection() is left.
    m_bus = QDBusConnection(QString());
}

void FakeWatcher::setHost(bool host)
{
    // No signal without a change: setting the same host state twice is announced once.
    if (host == m_host)
        return;
    m_host = host;
    if (host)
        emit StatusNotifierHostRegistered();
    else
        emit StatusNotifierHostUnregistered();
}

void FakeWatcher::setHostQuietly(bool host)
{
    m_host = host;
    QDBusMessage changed =
        QDBusMessage::createSignal(watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    changed << watcherService
            << QVariantMap{{QStringLiteral("IsStatusNotifierHostRegistered"), host}}
            << QStringList();
    m_bus.send(changed);
}

void FakeWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // Noted before the mode is looked at, so refused and unanswered requests count too, while
    // m_taken gets just the accepted ones.
    registered.append(service);
    emit registrationAsked(service);
    switch (m_registrations) {
    case Registrations::Taken:
        m_taken.append(service);
        emit StatusNotifierItemRegistered(service);
        break;
    case Registrations::Refused:
        sendErrorReply(RefusedError, QStringLiteral("not taking %1").arg(service));
        break;
    case Registrations::Unanswered:
        // Never answered: the caller waits until its call times out.
        setDelayedReply(true);
        break;
    }
}
