/*
 * Exports a tray item and its menu on the session bus and works out whether a host shows them. The
 * constructor starts a timer and asks for the bus; connected() exports the two objects, and from
 * then on the registration's answers set the visibility through follow(). The two adaptors turn
 * bus calls into reads of the notifier's icon, entries and revision, and hand clicks and menu
 * requests back to it, which emits them as queued signals.
 */
#include "dbus_status_notifier.h"

#include "clock.h"
#include "item_registration.h"
#include "session_bus_linux.h"
#include "shell_log.h"

#include <QDBusError>
#include <QMetaObject>

namespace {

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
    return std::make_unique<DBusStatusNotifier>(iconPath, SteadyClock::instance());
}

DBusStatusNotifier::DBusStatusNotifier(const QString &iconPath, Clock &clock,
                                       const QString &connectionName, QObject *parent)
    : StatusNotifier(parent)
    , m_connectionName(connectionName)
    , m_settle(clock.createOneShot([this] {
        // Silence counts as Hidden once SettleMs has passed. That is not final: a later answer
        // still reaches follow(), which can turn Hidden into Shown.
        if (m_visibility == Visibility::Unknown) {
            qCDebug(lcShell) << "no answer yet on whether a host shows the StatusNotifierItem";
            setVisibility(Visibility::Hidden);
        }
    }))
    , m_images(sniImages(iconPath))
{
    // Started before the connection is asked for, so time spent waiting for the bus counts towards
    // the limit too.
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

// Accepted without effect, as with a left click.
void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {}

void StatusNotifierItemAdaptor::Scroll(int, const QString &) {}

// --- com.canonical.dbusmenu -----------------------------------------------------------------

DBusMenuAdaptor::DBusMenuAdaptor(QObject *object, DBusStatusNotifier &item)
    : QDBusAbstractAdaptor(object)
    , m_item(item)
{
    // The 0 is the root's id: the whole menu counts as changed, whichever entry differs.
    connect(&m_item, &DBusStatusNotifier::menuLayoutChanged, this,
            [this](uint revision) { emit LayoutUpdated(revision, 0); });
}

// Gives the first entry with this id, or null. Use the pointer at once and do not keep it past the
// next setMenu(), which replaces the list.
const TrayMenuItem *DBusMenuAdaptor::find(int id) const
{
    for (const TrayMenuItem &item : m_item.menuItems()) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// Builds the full set, then filters it. An empty list of names means everything; a name the entry
// lacks is left out silently, so asking a separator for its label gives an empty map.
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

// The menu is flat, so only the root, id 0, has children. Depth 0 gives the root alone, while any
// other depth, -1 included, gives all entries. An unknown parent yields a layout with the id asked
// for and nothing else, not an error.
uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                DBusMenuLayout &layout)
{
    layout = {};
    layout.id = parentId;
    if (parentId == 0) {
        // Set without regard to propertyNames, so the root is marked as a submenu even when the
        // host did not ask for that property.
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (recursionDepth != 0) {
            for (const TrayMenuItem &item : m_item.menuItems()) {
                // A D-Bus signature cannot contain itself, so each child layout travels inside a
                // variant.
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
    // Results come in menu order, not in the order of ids. Unknown ids are left out, and one asked
    // for twice appears once.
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

// The result tells whether the id exists, not whether anything happened: other events, and clicks
// on separators or disabled entries, are ignored but still return true. The entry's present state
// decides, since a host may be showing an older layout.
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

// An unknown id does not stop the rest: with entry 3 present and 9 absent, events for 9 and 3
// handle 3 and return 9.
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

// The returned list, of entries needing an update, is always empty, in line with AboutToShow().
// The root is exempt from the check because id 0 stands for the menu itself, not for an entry
// find() looks up.
QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    idErrors.clear();
    for (int id : ids) {
        if (id != 0 && !find(id))
            idErrors.append(id);
    }
    return {};
}
