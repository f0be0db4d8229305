#include "portal_color_scheme.h"

#include "shell_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

namespace {

const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const auto appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const auto colorSchemeKey = QStringLiteral("color-scheme");

constexpr uint portalDark = 1;

// Read wraps the setting's variant in one more; some portals leave that out, so unwrap any.
Brightness brightnessFrom(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    // 1 asks for dark; 2 (light), 0 (no preference) and anything unknown mean light.
    const bool isDark =
        value.metaType() == QMetaType::fromType<uint>() && value.toUInt() == portalDark;
    return isDark ? Brightness::Dark : Brightness::Light;
}

} // namespace

PortalColorScheme::PortalColorScheme(QObject *parent)
    : HostColorScheme(parent)
{}

PortalColorScheme::PortalColorScheme(const QDBusConnection &bus, QObject *parent)
    : HostColorScheme(parent)
{
    start(bus);
}

void PortalColorScheme::start(const QDBusConnection &bus)
{
    m_bus = bus;
    if (!m_bus.isConnected()) {
        qCDebug(lcShell) << "no session bus: the host's colour scheme reads as light";
        setAnswered();
        return;
    }

    // QtDBus matches the slot's argument types by name; QDBusVariant is not known by name until
    // registered, and without it the subscription silently fails.
    qRegisterMetaType<QDBusVariant>();
    // Listen first, so that a change made while the question is on its way is not lost.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                  {appearanceNamespace, colorSchemeKey}, QStringLiteral("ssv"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    // A desktop may start its portal after the gauge (at login), restart or replace it: each new
    // one is asked, as the first was.
    auto *ownerWatcher = new QDBusServiceWatcher(portalService, m_bus,
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(
        ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &owner) { ownerChanged(owner); });
    read();
}

void PortalColorScheme::read()
{
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    m_changeSeen = false;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, asked = ++m_readsSent](QDBusPendingCallWatcher *w) { readFinished(w, asked); });
}

void PortalColorScheme::ownerChanged(const QString &owner)
{
    // A portal that leaves says nothing new: its last answer stands until another one comes.
    if (owner.isEmpty()) {
        qCDebug(lcShell) << "the settings portal left the bus";
        return;
    }
    qCDebug(lcShell) << "the settings portal" << owner << "is up: asking it";
    read();
}

void PortalColorScheme::doNotWait()
{
    setAnswered();
}

void PortalColorScheme::settingChanged(const QString &settingNamespace, const QString &key,
                                       const QDBusVariant &value)
{
    if (settingNamespace != appearanceNamespace || key != colorSchemeKey)
        return;
    m_changeSeen = true;
    setBrightness(brightnessFrom(value.variant()));
    setAnswered();
}

void PortalColorScheme::readFinished(QDBusPendingCallWatcher *watcher, quint64 asked)
{
    watcher->deleteLater();
    // A later question went to a newer portal, whose answer says more.
    if (asked != m_readsSent)
        return;
    // No portal or an error: stay as it was (light, until a portal has answered). A change
    // signalled meanwhile is newer than this answer.
    if (watcher->isError()) {
        qCDebug(lcShell) << "the settings portal did not answer, so the host reads as before:"
                         << watcher->error().message();
    } else if (!m_changeSeen) {
        const QList<QVariant> arguments = watcher->reply().arguments();
        if (!arguments.isEmpty())
            setBrightness(brightnessFrom(arguments.constFirst()));
    }
    setAnswered();
}

void PortalColorScheme::setAnswered()
{
    if (m_answered)
        return;
    m_answered = true;
    emit answered();
}

void PortalColorScheme::setBrightness(Brightness brightness)
{
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    emit brightnessChanged(m_brightness);
}
