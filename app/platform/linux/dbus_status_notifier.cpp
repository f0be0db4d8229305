#include "dbus_status_notifier.h"

#include "shell_log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMetaObject>

namespace {

const auto watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const auto watcherPath = QStringLiteral("/StatusNotifierWatcher");

// What hosts show: Id is the stable name they remember the item by, Title the one they list.
const auto itemId = QStringLiteral("net-vantrel");
const auto itemTitle = QStringLiteral("Net Vantrel");

const auto labelProperty = QStringLiteral("label");
const auto typeProperty = QStringLiteral("type");
const auto enabledProperty = QStringLiteral("enabled");
const auto visibleProperty = QStringLiteral("visible");

} // namespace

std::unique_ptr<StatusNotifier> createStatusNotifier(const QString &iconPath)
{
    return std::make_unique<DBusStatusNotifier>(iconPath);
}

DBusStatusNotifier::DBusStatusNotifier(const QString &iconPath, const QString &connectionName,
                                       QObject *parent)
    : StatusNotifier(parent)
    , m_connectionName(connectionName)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , m_images(sniImages(iconPath))
{
    if (!m_bus.isConnected()) {
        qCDebug(lcShell) << "no session bus: no StatusNotifierItem tray";
        return;
    }
    registerStatusNotifierTypes();
    m_itemObject = new QObject(this);
    new StatusNotifierItemAdaptor(m_itemObject, *this);
    m_menuObject = new QObject(this);
    new DBusMenuAdaptor(m_menuObject, *this);
    if (!m_bus.registerObject(QString::fromLatin1(ItemPath), m_itemObject,
                              QDBusConnection::ExportAdaptors) ||
        !m_bus.registerObject(QString::fromLatin1(MenuPath), m_menuObject,
                              QDBusConnection::ExportAdaptors)) {
        qCDebug(lcShell) << "could not export the StatusNotifierItem:" << m_bus.lastError();
        return;
    }

    // Listen before asking, so that a watcher starting in between is not missed.
    m_watcher = new QDBusServiceWatcher(watcherService, m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                watcherOwnerChanged(newOwner);
            });
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(watcherService);
    if (owner.isValid())
        watcherOwnerChanged(owner.value());
    else
        qCDebug(lcShell) << "no StatusNotifierWatcher yet";
}

DBusStatusNotifier::~DBusStatusNotifier()
{
    // Closing the connection takes the item off every host at once.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString DBusStatusNotifier::busName() const
{
    return m_bus.baseService();
}

void DBusStatusNotifier::setMenu(const QList<TrayMenuItem> &items)
{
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

void DBusStatusNotifier::click(int id)
{
    // After the host has its answer: "Exit" must not end the process before the reply is out.
    QMetaObject::invokeMethod(
        this, [this, id] { emit menuItemClicked(id); }, Qt::QueuedConnection);
}

void DBusStatusNotifier::watcherOwnerChanged(const QString &newOwner)
{
    const bool present = !newOwner.isEmpty();
    if (present) {
        // A new watcher starts with no items: register with every one, even if one was there.
        qCDebug(lcShell) << "StatusNotifierWatcher" << newOwner << "is up: registering";
        registerWithWatcher();
    } else {
        qCDebug(lcShell) << "the StatusNotifierWatcher went away";
    }
    if (present == m_hasWatcher)
        return;
    m_hasWatcher = present;
    emit watcherChanged(present);
}

void DBusStatusNotifier::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    // The unique name: every watcher takes it and finds the item at the usual path.
    call << m_bus.baseService();
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            qCDebug(lcShell) << "the StatusNotifierWatcher refused the item:"
                             << w->error().message();
    });
}

// --- org.kde.StatusNotifierItem -------------------------------------------------------------

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(QObject *object, DBusStatusNotifier &item)
    : QDBusAbstractAdaptor(object)
    , m_item(item)
{}

QString StatusNotifierItemAdaptor::category() const
{
    return QStringLiteral("ApplicationStatus");
}

QString StatusNotifierItemAdaptor::id() const
{
    return itemId;
}

QString StatusNotifierItemAdaptor::title() const
{
    return itemTitle;
}

QString StatusNotifierItemAdaptor::status() const
{
    return QStringLiteral("Active");
}

QList<SniImage> StatusNotifierItemAdaptor::iconPixmap() const
{
    return m_item.iconImages();
}

SniToolTip StatusNotifierItemAdaptor::toolTip() const
{
    return {QString(), {}, itemTitle, QString()};
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    return QDBusObjectPath(QString::fromLatin1(DBusStatusNotifier::MenuPath));
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    m_item.requestContextMenu(QPoint(x, y));
}

void StatusNotifierItemAdaptor::Activate(int, int)
{
    // A left click does nothing: the menu holds every command.
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {}

void StatusNotifierItemAdaptor::Scroll(int, const QString &) {}

// --- com.canonical.dbusmenu -----------------------------------------------------------------

DBusMenuAdaptor::DBusMenuAdaptor(QObject *object, DBusStatusNotifier &item)
    : QDBusAbstractAdaptor(object)
    , m_item(item)
{
    connect(&m_item, &DBusStatusNotifier::menuLayoutChanged, this,
            [this](uint revision) { emit LayoutUpdated(revision, 0); });
}

const TrayMenuItem *DBusMenuAdaptor::find(int id) const
{
    for (const TrayMenuItem &item : m_item.menuItems()) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QVariantMap DBusMenuAdaptor::properties(const TrayMenuItem &item, const QStringList &names) const
{
    QVariantMap all;
    if (item.kind == TrayMenuItem::Kind::Separator) {
        all.insert(typeProperty, QStringLiteral("separator"));
    } else {
        all.insert(typeProperty, QStringLiteral("standard"));
        // An underscore marks a mnemonic; the labels have none of their own.
        all.insert(labelProperty, QString(item.label).replace(u'_', QStringLiteral("__")));
        all.insert(enabledProperty, item.enabled);
    }
    all.insert(visibleProperty, true);
    if (names.isEmpty())
        return all;
    QVariantMap wanted;
    for (const QString &name : names) {
        if (all.contains(name))
            wanted.insert(name, all.value(name));
    }
    return wanted;
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                DBusMenuLayout &layout)
{
    layout = {};
    layout.id = parentId;
    if (parentId == 0) {
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (recursionDepth != 0) {
            for (const TrayMenuItem &item : m_item.menuItems()) {
                const DBusMenuLayout child{item.id, properties(item, propertyNames), {}};
                layout.children.append(QDBusVariant(QVariant::fromValue(child)));
            }
        }
    } else if (const TrayMenuItem *item = find(parentId)) {
        layout.properties = properties(*item, propertyNames);
    }
    return m_item.menuRevision();
}

QList<DBusMenuItemProperties> DBusMenuAdaptor::GetGroupProperties(const QList<int> &ids,
                                                                  const QStringList &propertyNames)
{
    QList<DBusMenuItemProperties> result;
    // No identifiers asks for every entry.
    for (const TrayMenuItem &item : m_item.menuItems()) {
        if (ids.isEmpty() || ids.contains(item.id))
            result.append({item.id, properties(item, propertyNames)});
    }
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString &name)
{
    const TrayMenuItem *item = find(id);
    const QVariant value = item ? properties(*item, {name}).value(name) : QVariant();
    // An unknown entry or property reads as an empty string rather than an invalid variant.
    return QDBusVariant(value.isValid() ? value : QVariant(QString()));
}

bool DBusMenuAdaptor::handle(int id, const QString &eventId)
{
    const TrayMenuItem *item = find(id);
    if (!item)
        return false;
    if (eventId == QLatin1String("clicked") && item->kind == TrayMenuItem::Kind::Normal &&
        item->enabled)
        m_item.click(id);
    return true;
}

void DBusMenuAdaptor::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    handle(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const QList<DBusMenuEvent> &events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent &event : events) {
        if (!handle(event.id, event.eventId))
            idErrors.append(event.id);
    }
    return idErrors;
}

bool DBusMenuAdaptor::AboutToShow(int)
{
    return false; // the entries never change while the menu is open
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    idErrors.clear();
    for (int id : ids) {
        if (id != 0 && !find(id))
            idErrors.append(id);
    }
    return {};
}
