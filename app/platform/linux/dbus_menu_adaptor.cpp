/*
 * Serves the tray menu to a host that draws it over D-Bus, as a root with id 0 and one flat level
 * of entries below it. Each call reads the entries from m_item, and GetLayout returns its revision
 * along with them. A change there goes out as LayoutUpdated, which tells the host to fetch the
 * layout again; clicks come back through Event or EventGroup, and handle passes them to m_item.
 */
#include "dbus_menu_adaptor.h"

#include "dbus_status_notifier.h"

namespace {

const auto labelProperty = QStringLiteral("label");
const auto typeProperty = QStringLiteral("type");
const auto enabledProperty = QStringLiteral("enabled");
const auto visibleProperty = QStringLiteral("visible");

} // namespace

DBusMenuAdaptor::DBusMenuAdaptor(QObject *object, DBusStatusNotifier &item)
    : QDBusAbstractAdaptor(object)
    , m_item(item)
{
    // Parent 0 is the root, so the host takes the whole menu as changed, whichever entry it was.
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

// Builds the full set, then cuts it down to names; an empty names keeps everything. A name the
// entry lacks, such as label on a separator, is dropped silently.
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

// Depth 0 gives the root alone; 1 and -1 (no limit) give the same result, as entries have no
// children. An unknown parentId gets a layout with that id and nothing else.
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
                // D-Bus signatures cannot recurse, so children travel wrapped in variants.
                layout.children.append(QDBusVariant(QVariant::fromValue(child)));
            }
        }
    } else if (const TrayMenuItem *item = find(parentId)) {
        layout.properties = properties(*item, propertyNames);
    }
    return m_item.menuRevision();
}

// The result follows menu order, not that of ids; unknown ids are left out.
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

// True means the id is known, not that anything was clicked: a hover, or a click on a disabled
// entry, also gives true.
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

// An unknown id does not stop the rest: with 1, 99, 2 and no entry 99, both others are handled and
// 99 is returned.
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
        // The root is no entry for find to look up, yet a valid id to ask about.
        if (id != 0 && !find(id))
            idErrors.append(id);
    }
    return {};
}
