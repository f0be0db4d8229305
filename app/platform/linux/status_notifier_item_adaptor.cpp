#include "status_notifier_item_adaptor.h"

#include "dbus_status_notifier.h"

namespace {

// What hosts show: Id is the stable name they remember the item by, Title the one they list.
const auto itemId = QStringLiteral("net-vantrel");
const auto itemTitle = QStringLiteral("Net Vantrel");

} // namespace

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
