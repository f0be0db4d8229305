#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

// A StatusNotifierWatcher, as a panel or a session's tray daemon runs one, on a connection of
// its own: it notes who registers, reports a host or none as the test says, and can refuse
// registrations or leave them unanswered. It can take the name over from another one, as
// waybar does.
class FakeWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hasHost)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    enum class Registrations { Taken, Refused, Unanswered };

    static const QString RefusedError;

    explicit FakeWatcher(const QString &connectionName, bool host = true);
    ~FakeWatcher() override;

    // Registers the object and takes the name; false where the name has another owner that
    // does not let go of it.
    bool start(bool replace = false);
    void stop();

    bool hasHost() const { return m_host; }
    // A host registers with the watcher, or the last one goes.
    void setHost(bool host);
    // The same, said only as a change of the property, as some watchers do.
    void setHostQuietly(bool host);
    QDBusConnection connection() const { return m_bus; }
    void setRegistrations(Registrations registrations) { m_registrations = registrations; }

    QStringList registeredItems() const { return m_taken; }
    int protocolVersion() const { return 0; }

    // Every registration asked for, taken or not.
    QStringList registered;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);

signals:
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
    Q_SCRIPTABLE void StatusNotifierHostUnregistered();
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString &service);
    void registrationAsked(const QString &service);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_host;
    Registrations m_registrations = Registrations::Taken;
    QStringList m_taken;
};
