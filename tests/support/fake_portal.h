#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QVariant>

// The freedesktop settings portal, as far as the colour scheme goes. It sits on a connection of
// its own, so a reader in the same process really talks to it across the session bus.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // How Read is answered: as the portal does, with the bare setting, with an error, or held
    // back until answerHeldReads() (never, if that is not called).
    enum class Answer { Nested, Plain, Error, Hold };

    explicit FakePortal(uint colorScheme = 0, QObject *parent = nullptr);
    ~FakePortal() override;

    // Takes the portal's name on the session bus; false if there is no bus or the name is taken.
    bool start();

    void setAnswer(Answer answer) { m_answer = answer; }
    // Changes what Read answers from now on, without telling anyone.
    void setColorScheme(uint colorScheme) { m_colorScheme = colorScheme; }
    // Changes it and signals the change, as the portal does when the user switches.
    void changeColorScheme(uint colorScheme);
    void emitSettingChanged(const QString &settingNamespace, const QString &key,
                            const QVariant &value);

    // How many times Read was asked, answered or not.
    int reads() const { return m_reads; }
    int heldReads() const { return int(m_heldReplies.size()); }
    // Sends the held answers, each with the value the setting had when it was asked for.
    void answerHeldReads();

public slots:
    Q_SCRIPTABLE void Read(const QString &settingNamespace, const QString &key,
                           const QDBusMessage &message);

private:
    QDBusConnection m_bus;
    uint m_colorScheme = 0;
    Answer m_answer = Answer::Nested;
    int m_reads = 0;
    QList<QDBusMessage> m_heldReplies;
};
