// A StatusNotifierWatcher as a program, for the end-to-end tests: on the session bus, with or
// without a host, taking, refusing or leaving unanswered the registrations. The test steers it
// over the bus, through net.vantrel.test.WatcherControl at /Control:
//   SetHost(b)          a host registers (true) or the last one goes (false), with the signals;
//   SetHostProperty(b)  the same, said only as a change of IsStatusNotifierHostRegistered;
//   Quit()
// Usage: fake_watcher [--no-host] [--refuse | --unanswered]
// Prints "ready" once it owns the name, and "registered NAME" for each registration asked.

#include "fake_watcher.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QTextStream>

namespace {

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.vantrel.test.WatcherControl")
public:
    explicit Control(FakeWatcher &watcher)
        : m_watcher(watcher)
    {}

public slots:
    Q_SCRIPTABLE void SetHost(bool host) { m_watcher.setHost(host); }
    Q_SCRIPTABLE void SetHostProperty(bool host) { m_watcher.setHostQuietly(host); }
    Q_SCRIPTABLE void Quit() { QCoreApplication::quit(); }

private:
    FakeWatcher &m_watcher;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    FakeWatcher watcher(QStringLiteral("fake-watcher"), !arguments.contains("--no-host"));
    if (arguments.contains("--refuse"))
        watcher.setRegistrations(FakeWatcher::Registrations::Refused);
    else if (arguments.contains("--unanswered"))
        watcher.setRegistrations(FakeWatcher::Registrations::Unanswered);

    QTextStream out(stdout);
    QObject::connect(&watcher, &FakeWatcher::registrationAsked, [&out](const QString &service) {
        out << "registered " << service << Qt::endl;
    });
    Control control(watcher);
    if (!watcher.start() ||
        !watcher.connection().registerObject(QStringLiteral("/Control"), &control,
                                             QDBusConnection::ExportScriptableSlots)) {
        out << "cannot take org.kde.StatusNotifierWatcher" << Qt::endl;
        return 1;
    }
    out << "ready" << Qt::endl;
    return QCoreApplication::exec();
}

#include "fake_watcher_main.moc"
