#include "platform_choice.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QTest>

// The gauge wakes for every animation frame: the event loop it runs on is part of its cost.
class EventLoopTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void runsOnQtsOwnLoop()
    {
        const QByteArray dispatcher =
            QAbstractEventDispatcher::instance()->metaObject()->className();
        QVERIFY2(!dispatcher.contains("Glib"), dispatcher.constData());
    }
};

int main(int argc, char *argv[])
{
    // Set up as the gauge's own start does, before the application object exists.
    qunsetenv("QT_NO_GLIB");
    applyPlatformChoice();
    QGuiApplication application(argc, argv);
    EventLoopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_event_loop.moc"
