#include "dbus_status_notifier.h"

#include "clock.h"
#include "dbus_menu_adaptor.h"
#include "item_registration.h"
#include "session_bus_linux.h"
#include "shell_log.h"
#include "status_notifier_item_adaptor.h"

#include <QDBusError>
#include <QMetaObject>

#ifdef __GLIBC__
#include <malloc.h>
#endif

std::unique_ptr<StatusNotifier> createStatusNotifier(const QString &iconPath)
{
    return std::make_unique<DBusStatusNotifier>(iconPath, SteadyClock::instance());
}

DBusStatusNotifier::DBusStatusNotifier(const QString &iconPath, Clock &clock,
                                       const QString &connectionName, QObject *parent)
    : StatusNotifier(parent)
    , m_connectionName(connectionName)
    , m_settle(clock.createOneShot([this] {
        if (m_visibility == Visibility::Unknown) {
            qCDebug(lcShell) << "no answer yet on whether a host shows the StatusNotifierItem";
            setVisibility(Visibility::Hidden);
        }
    }))
    , m_iconPath(iconPath)
    , m_release(clock.createOneShot([] {
#ifdef __GLIBC__
        // The images and the reply that carried them were large enough for the allocator to
        // keep their memory for later; nothing later needs it.
        malloc_trim(0);
#endif
    }))
{
    m_settle->start(SettleMs);
    SessionBus::connect(m_connectionName, this,
                        [this](const QDBusConnection &bus) { connected(bus); });
}

DBusStatusNotifier::~DBusStatusNotifier()
{
    // Closing the connection takes the item off every host at once.
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void DBusStatusNotifier::connected(const QDBusConnection &bus)
{
    m_bus = bus;
    // Without a connection, or when an export fails, Hidden is reported at once instead of after
    // the timer, and no registration is made that could change it later.
    if (!m_bus.isConnected()) {
        qCDebug(lcShell) << "no session bus: no StatusNotifierItem tray";
        setVisibility(Visibility::Hidden);
        return;
    }
    // Qt D-Bus can marshal custom types such as DBusMenuLayout only once they are registered, so
    // this comes before the objects go on the bus.
    registerStatusNotifierTypes();
    // Item and menu live at different paths, so each gets a plain QObject to carry its adaptor.
    // The adaptor is that object's child and the object is this notifier's, which is why no
    // pointer to the adaptor is kept.
    m_itemObject = new QObject(this);
    new StatusNotifierItemAdaptor(m_itemObject, *this);
    m_menuObject = new QObject(this);
    new DBusMenuAdaptor(m_menuObject, *this);
    if (!m_bus.registerObject(QString::fromLatin1(ItemPath), m_itemObject,
                              QDBusConnection::ExportAdaptors) ||
        !m_bus.registerObject(QString::fromLatin1(MenuPath), m_menuObject,
                              QDBusConnection::ExportAdaptors)) {
        qCDebug(lcShell) << "could not export the StatusNotifierItem:" << m_bus.lastError();
        setVisibility(Visibility::Hidden);
        return;
    }
    // Made only after both exports succeeded, so whoever learns of the item finds it and its menu
    // in place.
    m_registration = new ItemRegistration(m_bus, this);
    connect(m_registration, &ItemRegistration::changed, this, &DBusStatusNotifier::follow);
    // Takes up an answer that may already be there, for which no changed signal would arrive.
    follow();
}

void DBusStatusNotifier::follow()
{
    // While an answer is on its way, what was shown stays: a watcher that is replaced or a host
    // that is asked about again most likely shows the item as before.
    if (const std::optional<bool> shown = m_registration->isShown())
        setVisibility(*shown ? Visibility::Shown : Visibility::Hidden);
}

void DBusStatusNotifier::setVisibility(Visibility visibility)
{
    // Repeated answers stop here, so listeners hear of real changes only.
    if (visibility == m_visibility)
        return;
    m_visibility = visibility;
    // The timer's callback acts on Unknown alone, so any other verdict leaves it nothing to do.
    m_settle->stop();
    emit visibilityChanged(visibility);
}

QList<SniImage> DBusStatusNotifier::iconImages() const
{
    // Once the reply is out, the memory it took goes back to the system.
    m_release->start(ReleaseMs);
    return sniImages(m_iconPath);
}

QString DBusStatusNotifier::busName() const
{
    return m_bus.baseService();
}

void DBusStatusNotifier::setMenu(const QList<TrayMenuItem> &items)
{
    // List and revision are both updated before the signal: a host that reacts by asking for the
    // layout must get the new entries with the new number. The revision rises even when the list
    // is the same as before.
    m_items = items;
    ++m_revision;
    emit menuLayoutChanged(m_revision);
}

void DBusStatusNotifier::requestContextMenu(const QPoint &globalPos)
{
    // After the host has its answer: a menu's own event loop must not hold the reply back.
    QMetaObject::invokeMethod(
        this, [this, globalPos] { emit contextMenuRequested(globalPos); }, Qt::QueuedConnection);
}

// The queued call is bound to this object, so a click still waiting when the notifier is destroyed
// is dropped.
void DBusStatusNotifier::click(int id)
{
    // After the host has its answer: "Exit" must not end the process before the reply is out.
    QMetaObject::invokeMethod(
        this, [this, id] { emit menuItemClicked(id); }, Qt::QueuedConnection);
}
