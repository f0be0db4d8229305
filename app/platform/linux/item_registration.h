#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// What the desktop's StatusNotifierWatcher makes of the item on a connection: the item's unique
// name is registered with whoever owns org.kde.StatusNotifierWatcher, at start and each time the
// name gets a new owner (a panel started, restarted or replaced), and the watcher's hosts are
// followed as they come and go. A host shows the item only where a watcher runs, reports a host,
// and took the registration. Nothing here waits on the bus.
class ItemRegistration : public QObject
{
    Q_OBJECT
public:
    // How long the watcher may take to answer before it counts as not answering.
    static constexpr int AnswerTimeoutMs = 3000;

    explicit ItemRegistration(const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether a host shows the item; nullopt while an answer that decides it is on its way.
    std::optional<bool> isShown() const;

signals:
    void changed();

private slots:
    // Slots because QtDBus delivers bus signals by name.
    void hostRegistered();
    void hostUnregistered();
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    enum class Answer { Awaited, Yes, No };

    void ownerChanged(const QString &owner);
    void registerItem();
    void askForHost();
    // Calls onReply with the reply to message, unless the watcher changed hands meanwhile.
    void callWatcher(const QDBusMessage &message,
                     std::function<void(const QDBusPendingCallWatcher &)> onReply);
    void setAnswer(Answer &answer, Answer value);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_ownerWatcher = nullptr;
    bool m_ownerKnown = false;
    QString m_owner;
    // One round for each owner of the watcher's name: answers of an earlier one are dropped.
    quint64 m_round = 0;
    // Only the answer to the latest question about hosts counts.
    quint64 m_hostQuestion = 0;
    Answer m_registered = Answer::Awaited;
    Answer m_host = Answer::Awaited;
};
