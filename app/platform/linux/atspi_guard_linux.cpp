#include "atspi_guard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

namespace {

// Qt's connection to the accessibility bus, and the paths and interfaces it serves there.
const QString AtSpiConnectionName = QStringLiteral("a11y");
const QString AccessiblePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString RootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString NullPath = QStringLiteral("/org/a11y/atspi/null");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString ApplicationInterface = QStringLiteral("org.a11y.atspi.Application");
const QString ActionInterface = QStringLiteral("org.a11y.atspi.Action");
const QString ComponentInterface = QStringLiteral("org.a11y.atspi.Component");
const QString EditableTextInterface = QStringLiteral("org.a11y.atspi.EditableText");
const QString TextInterface = QStringLiteral("org.a11y.atspi.Text");
const QString ValueInterface = QStringLiteral("org.a11y.atspi.Value");
const QString TableInterface = QStringLiteral("org.a11y.atspi.Table");

// The object behind a path, found the way Qt finds it.
QAccessibleInterface *accessibleAt(const QString &path)
{
    if (path == RootPath)
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    const QStringList parts = path.split(u'/');
    if (parts.size() != 6)
        return nullptr;
    return QAccessible::accessibleInterface(parts.last().toUInt());
}

QString pathOf(QAccessibleInterface *object)
{
    if (!object || !object->isValid())
        return NullPath;
    if (object->role() == QAccessible::Application)
        return RootPath;
    return AccessiblePath + u'/' + QString::number(QAccessible::uniqueId(object));
}

// An AT-SPI object reference: (so), the bus name and the path.
QVariant objectReference(const QDBusConnection &connection, const QString &path)
{
    QDBusArgument reference;
    reference.beginStructure();
    reference << connection.baseService() << QDBusObjectPath(path);
    reference.endStructure();
    return QVariant::fromValue(reference);
}

// Counted as Qt counts them for NActions: a value adds increase and decrease.
int actionCount(QAccessibleInterface *object)
{
    QStringList names;
    if (QAccessibleActionInterface *actions = object->actionInterface())
        names = actions->actionNames();
    if (object->valueInterface()) {
        for (const QString &name : {QAccessibleActionInterface::increaseAction(),
                                    QAccessibleActionInterface::decreaseAction()}) {
            if (!names.contains(name))
                names << name;
        }
    }
    return int(names.size());
}

// Qt 6.4 takes every org.freedesktop.DBus.Properties call on the accessibility bus for Get or
// Set and reads a second argument, which GetAll does not have: asking for all properties at once,
// as zbus-based readers do, crashes the gauge. This stands in front of Qt's handler: it answers
// GetAll itself, turns away property calls whose arguments do not fit, and hands on the rest.
class AtSpiGuard final : public QDBusVirtualObject
{
public:
    explicit AtSpiGuard(QDBusVirtualObject *qtHandler)
        : QDBusVirtualObject(qtHandler)
        , m_qtHandler(qtHandler)
    {}

    // The registry numbers the application as Qt registers it, before the guard is there: the
    // number comes from Qt's own answer, a call the connection loops back to this thread.
    void readApplicationId(const QDBusConnection &bus)
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            bus.baseService(), RootPath, PropertiesInterface, QStringLiteral("Get"));
        ask << ApplicationInterface << QStringLiteral("Id");
        const QDBusMessage answer = bus.call(ask);
        if (answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1)
            m_applicationId =
                qvariant_cast<QDBusVariant>(answer.arguments().at(0)).variant().toInt();
    }

    QString introspect(const QString &path) const override { return m_qtHandler->introspect(path); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != PropertiesInterface)
            return m_qtHandler->handleMessage(message, connection);

        const QString member = message.member();
        const QString signature = member == QLatin1String("Get")      ? QStringLiteral("ss")
                                  : member == QLatin1String("Set")    ? QStringLiteral("ssv")
                                  : member == QLatin1String("GetAll") ? QStringLiteral("s")
                                                                      : QString();
        if (signature.isNull()) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        if (message.signature() != signature) {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2)").arg(member, signature)));
            return true;
        }
        if (member == QLatin1String("GetAll")) {
            answerGetAll(message, connection);
            return true;
        }
        // The application's number: the registry sets it, but Qt 6.4 answers it with the one it
        // had before, so the guard keeps it and answers for it.
        const QList<QVariant> arguments = message.arguments();
        const bool applicationId = message.path() == RootPath &&
                                   arguments.at(0).toString() == ApplicationInterface &&
                                   arguments.at(1).toString() == QLatin1String("Id");
        if (applicationId && member == QLatin1String("Get")) {
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(m_applicationId))));
            return true;
        }
        if (applicationId && member == QLatin1String("Set"))
            m_applicationId = qvariant_cast<QDBusVariant>(arguments.at(2)).variant().toInt();
        return m_qtHandler->handleMessage(message, connection);
    }

private:
    // The properties Qt declares for each interface, with the values its Get gives.
    void answerGetAll(const QDBusMessage &message, const QDBusConnection &connection) const
    {
        QAccessibleInterface *object = accessibleAt(message.path());
        if (!object || !object->isValid()) {
            connection.send(message.createErrorReply(QDBusError::UnknownObject, message.path()));
            return;
        }
        const QString interface = message.arguments().at(0).toString();
        QVariantMap properties;
        if (interface == AccessibleInterface) {
            properties.insert(QStringLiteral("Name"), object->text(QAccessible::Name));
            properties.insert(QStringLiteral("Description"),
                              object->text(QAccessible::Description));
            properties.insert(QStringLiteral("Parent"),
                              objectReference(connection, pathOf(object->parent())));
            properties.insert(QStringLiteral("ChildCount"), object->childCount());
        } else if (interface == ApplicationInterface && message.path() == RootPath) {
            properties.insert(QStringLiteral("ToolkitName"), QStringLiteral("Qt"));
            properties.insert(QStringLiteral("Version"), QString::fromLatin1(qVersion()));
            properties.insert(QStringLiteral("Id"), m_applicationId);
        } else if (interface == ActionInterface &&
                   (object->actionInterface() || object->valueInterface())) {
            properties.insert(QStringLiteral("NActions"), actionCount(object));
        } else if (interface == ComponentInterface || interface == EditableTextInterface) {
            // No properties of their own.
        } else if ((interface == TextInterface && object->textInterface()) ||
                   (interface == ValueInterface && object->valueInterface()) ||
                   (interface == TableInterface && object->tableInterface())) {
            // None of the gauge's objects has these.
            connection.send(message.createErrorReply(
                QDBusError::NotSupported,
                QStringLiteral("Ask for each property of %1 with Get").arg(interface)));
            return;
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownInterface, interface));
            return;
        }
        connection.send(message.createReply(QVariant::fromValue(properties)));
    }

    QDBusVirtualObject *m_qtHandler;
    int m_applicationId = 0;
};

// Puts the guard in front of Qt's handler, once Qt serves the objects on the bus.
void guardAtSpiObjects()
{
    QDBusConnection bus(AtSpiConnectionName);
    if (!bus.isConnected())
        return;
    auto *qtHandler = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(AccessiblePath));
    if (!qtHandler || dynamic_cast<AtSpiGuard *>(qtHandler))
        return;
    auto *guard = new AtSpiGuard(qtHandler);
    // Asked of Qt's handler while it still answers on the bus.
    guard->readApplicationId(bus);
    bus.unregisterObject(AccessiblePath);
    if (!bus.registerVirtualObject(AccessiblePath, guard, QDBusConnection::SubPath)) {
        delete guard;
        bus.registerVirtualObject(AccessiblePath, qtHandler, QDBusConnection::SubPath);
    }
}

// Qt tells the observers that accessibility is on just before it registers its handler on the
// bus: the guard follows once the event loop is back.
class AtSpiActivation final : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QTimer::singleShot(0, QCoreApplication::instance(), guardAtSpiObjects);
    }
};

} // namespace

void installAtSpiGuard()
{
    static AtSpiActivation activation;
    QAccessible::installActivationObserver(&activation);
    if (QAccessible::isActive())
        activation.accessibilityActiveChanged(true);
}
