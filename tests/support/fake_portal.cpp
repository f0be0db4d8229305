/*
 * Answers color-scheme reads on the session bus under the desktop portal's name and announces
 * changes to that setting. Once start() has put the object and then the name on the bus, Read
 * builds each reply from m_colorScheme in the form m_answer selects. Held replies wait in
 * m_heldReplies until answerHeldReads() sends them.
 */
#include "fake_portal.h"

#include <QDBusVariant>

namespace {

const auto connectionName = QStringLiteral("fake-portal");
const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const auto appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const auto colorSchemeKey = QStringLiteral("color-scheme");

// Adds one D-Bus variant layer per call; without it a uint would be sent as a bare uint.
QVariant wrapped(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

FakePortal::FakePortal(uint colorScheme, QObject *parent)
    : QObject(parent)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_colorScheme(colorScheme)
{}

FakePortal::~FakePortal()
{
    m_bus.unregisterObject(portalPath);
    m_bus.unregisterService(portalService);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakePortal::start()
{
    // The object goes first, so a client that sees the name appear can already call it; the first
    // failure skips the rest.
    return m_bus.isConnected() &&
           m_bus.registerObject(portalPath, this, QDBusConnection::ExportScriptableSlots) &&
           m_bus.registerService(portalService);
}

void FakePortal::changeColorScheme(uint colorScheme)
{
    m_colorScheme = colorScheme;
    emitSettingChanged(appearanceNamespace, colorSchemeKey, colorScheme);
}

void FakePortal::emitSettingChanged(const QString &settingNamespace, const QString &key,
                                    const QVariant &value)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << settingNamespace << key << wrapped(value);
    m_bus.send(signal);
}

void FakePortal::answerHeldReads()
{
    // Sent in arrival order, with the value from the time of the read: one held at 1 still answers
    // 1 after changeColorScheme(2).
    for (const QDBusMessage &reply : std::as_const(m_heldReplies))
        m_bus.send(reply);
    m_heldReplies.clear();
}

void FakePortal::Read(const QString &settingNamespace, const QString &key,
                      const QDBusMessage &message)
{
    // Counts refused reads too.
    ++m_reads;
    // Every answer goes out by hand, so a held one is no different from a prompt one.
    message.setDelayedReply(true);
    QDBusMessage reply;
    if (settingNamespace != appearanceNamespace || key != colorSchemeKey) {
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found"));
    } else {
        switch (m_answer) {
        case Answer::Nested:
        case Answer::Hold:
            // Two layers: a scheme of 1 arrives as a variant holding a variant holding 1; Plain
            // has one layer.
            reply = message.createReply(wrapped(wrapped(m_colorScheme)));
            break;
        case Answer::Plain:
            reply = message.createReply(wrapped(m_colorScheme));
            break;
        case Answer::Error:
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                             QStringLiteral("The portal failed"));
            break;
        }
    }
    // Tested after the reply is built, so not-found errors are held as well.
    if (m_answer == Answer::Hold)
        m_heldReplies.append(reply);
    else
        m_bus.send(reply);
}
