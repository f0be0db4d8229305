#pragma once

#include "host_color_scheme.h"

#include <QDBusConnection>
#include <QDBusVariant>

class QDBusPendingCallWatcher;

// The host's preference as the freedesktop settings portal tells it, followed live: asked at
// start and again each time the portal's name gets a new owner (a portal started after the
// gauge, restarted or replaced). Nothing here waits on the bus: while the bus or the portal is
// slow, silent or absent, the answer is light, or the last one a portal gave.
class PortalColorScheme final : public HostColorScheme
{
    Q_OBJECT
public:
    // Asks nothing until started with a bus.
    explicit PortalColorScheme(QObject *parent = nullptr);
    explicit PortalColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    // Follows the portal on bus; where it is not connected, the host reads as light.
    void start(const QDBusConnection &bus);
    // The bus will answer later, if ever: until then the host reads as light, and nobody waits
    // for its answer.
    void doNotWait();

    Brightness brightness() const override { return m_brightness; }
    bool hasAnswered() const override { return m_answered; }

private slots:
    // A slot because QtDBus delivers bus signals by name.
    void settingChanged(const QString &settingNamespace, const QString &key,
                        const QDBusVariant &value);

private:
    void read();
    void ownerChanged(const QString &owner);
    void readFinished(QDBusPendingCallWatcher *watcher, quint64 asked);
    void setBrightness(Brightness brightness);
    void setAnswered();

    QDBusConnection m_bus{QString()};
    Brightness m_brightness = Brightness::Light;
    // Only the answer to the latest Read counts, unless a change was signalled since it was sent.
    quint64 m_readsSent = 0;
    bool m_changeSeen = false;
    bool m_answered = false;
};
