/*
 * Finds out over D-Bus whether a host shows the connection's item, by keeping the current owner of
 * the watcher's name and two answers about that owner: whether it took the registration and
 * whether it has a host. The constructor subscribes to the signals and then asks for the owner.
 * Each owner reported leads to ownerChanged, which resets both answers and asks again. Replies and
 * host signals then settle the answers through setAnswer, and isShown combines them on demand. Two
 * counters, m_round and m_hostQuestion, keep late replies from overwriting newer knowledge.
 */
#include "item_registration.h"

#include "shell_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const auto watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const auto watcherPath = QStringLiteral("/StatusNotifierWatcher");
const auto watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const auto hostProperty = QStringLiteral("IsStatusNotifierHostRegistered");
const auto propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const auto busService = QStringLiteral("org.freedesktop.DBus");

} // namespace

ItemRegistration::ItemRegistration(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Listen before asking, so that nothing said in between is missed.
    m_ownerWatcher = new QDBusServiceWatcher(watcherService, m_bus,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(
        m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &owner) { ownerChanged(owner); });
    m_bus.connect(watcherService, watcherPath, watcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    m_bus.connect(watcherService, watcherPath, watcherInterface,
                  QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostUnregistered()));
    m_bus.connect(watcherService, watcherPath, propertiesInterface,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));

    QDBusMessage ask =
        QDBusMessage::createMethodCall(busService, QStringLiteral("/org/freedesktop/DBus"),
                                       busService, QStringLiteral("GetNameOwner"));
    ask << watcherService;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, AnswerTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The owner watcher has spoken meanwhile, and more recently.
        if (m_ownerKnown)
            return;
        const QDBusMessage reply = w->reply();
        // An error reply, which the bus also gives for a name without an owner, becomes an empty
        // owner, so a failed or timed-out question counts as no watcher until the owner watcher
        // reports one.
        ownerChanged(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                         ? reply.arguments().constFirst().toString()
                         : QString());
    });
}

std::optional<bool> ItemRegistration::isShown() const
{
    if (!m_ownerKnown)
        return std::nullopt;
    // One No settles it even while the other answer is awaited: a refused registration gives false
    // whether or not the host question has been answered.
    if (m_owner.isEmpty() || m_registered == Answer::No || m_host == Answer::No)
        return false;
    if (m_registered == Answer::Yes && m_host == Answer::Yes)
        return true;
    return std::nullopt;
}

void ItemRegistration::ownerChanged(const QString &owner)
{
    m_ownerKnown = true;
    m_owner = owner;
    // The round has to advance before the calls below, because callWatcher stores the current one
    // with each request. If a request goes out in round 1, the watcher exits (round 2) and a new
    // one starts (round 3), the late reply still carries 1 and is dropped.
    ++m_round;
    m_registered = Answer::Awaited;
    m_host = Answer::Awaited;
    if (owner.isEmpty()) {
        qCDebug(lcShell) << "no StatusNotifierWatcher";
    } else {
        // A new watcher starts with no items: register with every one, even if one was there.
        qCDebug(lcShell) << "StatusNotifierWatcher" << owner << "is up: registering";
        registerItem();
        askForHost();
    }
    // Emitted without comparing, since the resets above bypass setAnswer; with an empty owner this
    // is the only notice that isShown() now gives false.
    emit changed();
}

void ItemRegistration::callWatcher(const QDBusMessage &message,
                                   std::function<void(const QDBusPendingCallWatcher &)> onReply)
{
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message, AnswerTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, round = m_round, onReply = std::move(onReply)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (round == m_round)
                    onReply(*w);
            });
}

void ItemRegistration::registerItem()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(watcherService, watcherPath, watcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    // The unique name: every watcher takes it and finds the item at the usual path.
    call << m_bus.baseService();
    callWatcher(call, [this](const QDBusPendingCallWatcher &reply) {
        if (reply.isError())
            qCDebug(lcShell) << "the StatusNotifierWatcher refused the item:"
                             << reply.error().name() << reply.error().message();
        // A timeout is an error too and counts as a refusal. The item is not offered again until
        // the name gets another owner.
        setAnswer(m_registered, reply.isError() ? Answer::No : Answer::Yes);
    });
}

// Puts m_host back to Awaited without emitting changed(), so isShown() can turn from true to
// nullopt silently; the reply then always differs from Awaited and is announced.
void ItemRegistration::askForHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      propertiesInterface, QStringLiteral("Get"));
    get << watcherInterface << hostProperty;
    // A later answer, or a host that registers meanwhile, says more than this one.
    m_host = Answer::Awaited;
    callWatcher(get, [this, asked = ++m_hostQuestion](const QDBusPendingCallWatcher &reply) {
        if (asked != m_hostQuestion)
            return;
        const QList<QVariant> arguments = reply.reply().arguments();
        // Get returns the value wrapped in a QDBusVariant. An error or an empty reply reads as no
        // host.
        const bool host = !reply.isError() && !arguments.isEmpty() &&
                          qvariant_cast<QDBusVariant>(arguments.constFirst()).variant().toBool();
        if (reply.isError())
            qCDebug(lcShell) << "the StatusNotifierWatcher does not say whether it has a host:"
                             << reply.error().name();
        setAnswer(m_host, host ? Answer::Yes : Answer::No);
    });
}

// Signals that one answer moved, not that isShown() did: a registration accepted while the host is
// still awaited emits changed() and leaves nullopt.
void ItemRegistration::setAnswer(Answer &answer, Answer value)
{
    if (answer == value)
        return;
    answer = value;
    emit changed();
}

void ItemRegistration::hostRegistered()
{
    // Without a known owner the signal can be ignored, as ownerChanged asks about hosts once there
    // is one.
    if (m_owner.isEmpty())
        return;
    qCDebug(lcShell) << "a StatusNotifierItem host registered";
    // Outdates a Get still under way: if that was question 1, the counter is now 2, and a reply
    // saying there is no host cannot undo this Yes.
    ++m_hostQuestion;
    setAnswer(m_host, Answer::Yes);
}

void ItemRegistration::hostUnregistered()
{
    // Another host may still be there: the watcher knows.
    if (!m_owner.isEmpty())
        askForHost();
}

void ItemRegistration::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                         const QStringList &invalidated)
{
    if (interface != watcherInterface || m_owner.isEmpty())
        return;
    if (changed.contains(hostProperty)) {
        ++m_hostQuestion;
        setAnswer(m_host, changed.value(hostProperty).toBool() ? Answer::Yes : Answer::No);
    } else if (invalidated.contains(hostProperty)) {
        // An invalidated property comes by name only, without its value, so it has to be fetched.
        askForHost();
    }
}
