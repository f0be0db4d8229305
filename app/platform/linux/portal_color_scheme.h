#pragma once

#include "host_color_scheme.h"

#include <QDBusConnection>
#include <QDBusVariant>

class QDBusPendingCallWatcher;

// The host's preference as the freedesktop settings portal tells it, followed live. Nothing
// here waits on the bus: while the bus or the portal is slow, silent or absent, the answer is
// light.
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
    void readFinished(QDBusPendingCallWatcher *watcher);
    void setBrightness(Brightness brightness);
    void setAnswered();

    QDBusConnection m_bus{QString()};
    Brightness m_brightness = Brightness::Light;
    bool m_changeSeen = false;
    bool m_answered = false;
};
