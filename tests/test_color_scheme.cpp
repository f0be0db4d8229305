/*
 * Checks the brightness a PortalColorScheme reports, and the changes it signals, against a fake
 * portal on the session bus. A test usually starts the fake, builds the reader, waits until its
 * question has been dealt with, then compares brightness() and the emissions a spy has collected.
 * roundTrip() is the barrier that makes it possible to check that nothing happened, while the QTRY
 * macros wait for something that must. The tests share one bus and one portal name, so the bus
 * must have no real portal, and each fake lives no longer than its test.
 */
#include "fake_portal.h"
#include "portal_color_scheme.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

// Lets the enums travel in a QVariant, which the test tables and the spies' recorded arguments
// rely on.
Q_DECLARE_METATYPE(Brightness)
Q_DECLARE_METATYPE(FakePortal::Answer)

char *toString(Brightness brightness)
{
    // QTest releases the text with delete[], so it has to be a heap copy and not the literal
    // itself.
    return qstrdup(brightness == Brightness::Dark ? "Dark" : "Light");
}

namespace {

const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const auto colorSchemeKey = QStringLiteral("color-scheme");

// Asks the portal's name the same question on the session bus, after the reader did. Answers
// and signals come back in order, so once this one is in, all that came before has been handled.
bool roundTrip()
{
    QDBusMessage read = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(read));
    // finished comes through the event loop, which first runs in wait(), so the spy cannot miss
    // it.
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    // An error reply finishes the call too, so this also returns true with no portal on the bus;
    // false means ten seconds went by without an answer.
    return finished.wait(10000);
}

// Expects a spy on a signal whose first argument is a Brightness; the result keeps the order of
// emission.
QList<Brightness> emitted(const QSignalSpy &spy)
{
    QList<Brightness> brightnesses;
    for (const QList<QVariant> &arguments : spy)
        brightnesses.append(arguments.at(0).value<Brightness>());
    return brightnesses;
}

} // namespace

class ColorSchemeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Comes before the name lookup, which needs a live bus. A failure here keeps the whole
        // test class from running.
        QVERIFY2(bus.isConnected(), "needs a session bus: run under dbus-run-session");
        QVERIFY2(!bus.interface()->isServiceRegistered(portalService),
                 "a portal is already on this bus: run under dbus-run-session");
    }

    // The reader never has anything to say on its own: a missing or failing portal is silent.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void firstAnswer_data()
    {
        QTest::addColumn<bool>("portalOnBus");
        QTest::addColumn<FakePortal::Answer>("answer");
        QTest::addColumn<uint>("colorScheme");
        QTest::addColumn<Brightness>("expected");

        // Only the value 1 means dark; 0, 2 and the unknown 7 all come out light.
        QTest::addRow("dark") << true << FakePortal::Answer::Nested << 1u << Brightness::Dark;
        QTest::addRow("light") << true << FakePortal::Answer::Nested << 2u << Brightness::Light;
        QTest::addRow("no preference is light")
            << true << FakePortal::Answer::Nested << 0u << Brightness::Light;
        QTest::addRow("unknown value is light")
            << true << FakePortal::Answer::Nested << 7u << Brightness::Light;
        QTest::addRow("dark in a single variant")
            << true << FakePortal::Answer::Plain << 1u << Brightness::Dark;
        // The fake is still set to 1 here and in the next row, so a reader that somehow got at the
        // value would turn dark and fail.
        QTest::addRow("error reply is light")
            << true << FakePortal::Answer::Error << 1u << Brightness::Light;
        QTest::addRow("no portal on the bus is light")
            << false << FakePortal::Answer::Nested << 1u << Brightness::Light;
    }

    void firstAnswer()
    {
        QFETCH(bool, portalOnBus);
        QFETCH(FakePortal::Answer, answer);
        QFETCH(uint, colorScheme);
        QFETCH(Brightness, expected);

        if (!portalOnBus) {
            // On a bus that can activate the service, the reader's call would itself launch a
            // portal, and the row without one would test something else.
            const QStringList activatable =
                QDBusConnection::sessionBus().interface()->activatableServiceNames();
            if (activatable.contains(portalService))
                QSKIP("this bus would start a real portal on demand");
        }
        FakePortal portal(colorScheme);
        portal.setAnswer(answer);
        if (portalOnBus)
            QVERIFY(portal.start());

        PortalColorScheme reader(QDBusConnection::sessionBus());
        // No events are processed between building the reader and attaching the spy, so an answer
        // arriving through the event loop is still counted.
        QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
        QVERIFY(roundTrip());
        QCOMPARE(reader.brightness(), expected);
        // Starting out light, only a dark answer is a change.
        QCOMPARE(emitted(changed), expected == Brightness::Dark
                                       ? QList<Brightness>{Brightness::Dark}
                                       : QList<Brightness>{});
    }

    void lateAnswerArrivesAfterStart()
    {
        FakePortal portal(1);
        portal.setAnswer(FakePortal::Answer::Hold);
        QVERIFY(portal.start());

        PortalColorScheme reader(QDBusConnection::sessionBus());
        QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
        // Waits until the question has reached the portal; the light checked next is then the
        // starting value and not an answer.
        QTRY_COMPARE(portal.heldReads(), 1);
        QCOMPARE(reader.brightness(), Brightness::Light);

        portal.answerHeldReads();
        QTRY_COMPARE(reader.brightness(), Brightness::Dark);
        QCOMPARE(emitted(changed), QList<Brightness>{Brightness::Dark});
    }

    void changeBeforeAnswerWinsOverIt()
    {
        // The read is held while the setting is 2, light; the change to 1, dark, overtakes it.
        FakePortal portal(2);
        portal.setAnswer(FakePortal::Answer::Hold);
        QVERIFY(portal.start());

        PortalColorScheme reader(QDBusConnection::sessionBus());
        QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
        QTRY_COMPARE(portal.heldReads(), 1);
        // The portal that does not answer still signals changes, and they are followed.
        portal.changeColorScheme(1);
        // The change must be handled before the held answer is let go, or the test would not show
        // which of the two wins.
        QTRY_COMPARE(reader.brightness(), Brightness::Dark);

        // The held answer still says light, from before the change.
        portal.setAnswer(FakePortal::Answer::Nested);
        portal.answerHeldReads();
        QVERIFY(roundTrip());
        QCOMPARE(reader.brightness(), Brightness::Dark);
        // A single entry also rules out a brief switch to light and back, which the final
        // brightness alone would not reveal.
        QCOMPARE(emitted(changed), QList<Brightness>{Brightness::Dark});
    }

    void readerGoneBeforeAnswer()
    {
        FakePortal portal(1);
        portal.setAnswer(FakePortal::Answer::Hold);
        QVERIFY(portal.start());

        auto reader = std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus());
        QTRY_COMPARE(portal.heldReads(), 1);
        // Destroys the reader with its call still outstanding. What follows sends both an answer
        // and a change to nobody, and the test passes if that brings no crash or warning.
        reader.reset();

        // Left on Hold, the portal would keep roundTrip()'s own question waiting as well.
        portal.setAnswer(FakePortal::Answer::Nested);
        portal.answerHeldReads();
        portal.changeColorScheme(2);
        QVERIFY(roundTrip());
    }

    void liveChanges_data()
    {
        QTest::addColumn<uint>("initial");
        QTest::addColumn<QList<uint>>("changes");
        QTest::addColumn<QList<Brightness>>("expected");

        QTest::addRow("dark to light")
            << 1u << QList<uint>{2} << QList<Brightness>{Brightness::Light};
        QTest::addRow("light to dark and back")
            << 2u << QList<uint>{1, 2} << QList<Brightness>{Brightness::Dark, Brightness::Light};
        QTest::addRow("dark to no preference")
            << 1u << QList<uint>{0} << QList<Brightness>{Brightness::Light};
        // Only a flip of brightness is signalled. 1 to 1 stays dark, and in the next row 0 to 2
        // changes the setting but stays light.
        QTest::addRow("dark again is no change") << 1u << QList<uint>{1} << QList<Brightness>{};
        QTest::addRow("no preference to light is no change")
            << 0u << QList<uint>{2} << QList<Brightness>{};
    }

    void liveChanges()
    {
        QFETCH(uint, initial);
        QFETCH(QList<uint>, changes);
        QFETCH(QList<Brightness>, expected);

        FakePortal portal(initial);
        QVERIFY(portal.start());
        PortalColorScheme reader(QDBusConnection::sessionBus());
        QVERIFY(roundTrip());
        const Brightness before = reader.brightness();
        QCOMPARE(before, initial == 1 ? Brightness::Dark : Brightness::Light);

        // Attached after the first answer is in, so a start in dark does not count as a change.
        QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
        // The changes go out back to back, yet each flip must be reported: from 2, the list 1, 2
        // gives dark and then light, not just the last state.
        for (uint colorScheme : changes)
            portal.changeColorScheme(colorScheme);
        QVERIFY(roundTrip());
        QCOMPARE(emitted(changed), expected);
        // With no change expected, the brightness must still be the one from before.
        QCOMPARE(reader.brightness(), expected.isEmpty() ? before : expected.constLast());
    }

    void otherSettingsIgnored_data()
    {
        QTest::addColumn<QString>("settingNamespace");
        QTest::addColumn<QString>("key");

        // Each row gets one half of the pair right, so matching only the namespace or only the key
        // is not enough.
        QTest::addRow("other key") << appearanceNamespace << QStringLiteral("accent-color");
        QTest::addRow("other namespace")
            << QStringLiteral("org.gnome.desktop.interface") << colorSchemeKey;
    }

    void otherSettingsIgnored()
    {
        QFETCH(QString, settingNamespace);
        QFETCH(QString, key);

        FakePortal portal(1);
        QVERIFY(portal.start());
        PortalColorScheme reader(QDBusConnection::sessionBus());
        QVERIFY(roundTrip());
        QCOMPARE(reader.brightness(), Brightness::Dark);

        QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
        // The reader is dark and 2 would mean light, so a signal wrongly taken for the colour
        // scheme would show.
        portal.emitSettingChanged(settingNamespace, key, 2u);
        QVERIFY(roundTrip());
        QCOMPARE(reader.brightness(), Brightness::Dark);
        QCOMPARE(changed.count(), 0);
    }

    // A portal that comes after the reader (the desktop's, started after the gauge at login),
    // or one that goes and comes back with another answer (restarted, or replaced), is asked as
    // the first one was; and the changes the new one signals are followed.
    void portalThatComesLaterIsAsked_data()
    {
        // The first portal's colour scheme, or -1 for no portal at the start.
        QTest::addColumn<int>("first");
        QTest::addColumn<uint>("later");
        QTest::addColumn<Brightness>("expected");

        QTest::addRow("none at first, then a dark one") << -1 << 1u << Brightness::Dark;
        QTest::addRow("a dark one restarts light") << 1 << 2u << Brightness::Light;
        QTest::addRow("a light one restarts dark") << 2 << 1u << Brightness::Dark;
    }

    void portalThatComesLaterIsAsked()
    {
        QFETCH(int, first);
        QFETCH(uint, later);
        QFETCH(Brightness, expected);

        const QStringList activatable =
            QDBusConnection::sessionBus().interface()->activatableServiceNames();
        if (activatable.contains(portalService))
            QSKIP("this bus would start a real portal on demand");
        // For -1 the fake gets 0 instead of a huge unsigned number; it is never started in that
        // row, so the value goes unseen.
        auto portal = std::make_unique<FakePortal>(uint(std::max(first, 0)));
        if (first >= 0)
            QVERIFY(portal->start());
        PortalColorScheme reader(QDBusConnection::sessionBus());
        // Has to come true without a portal as well. It ends the first question before the portal
        // is swapped, so that a late answer cannot mix with the new one's.
        QTRY_VERIFY(reader.hasAnswered());
        QCOMPARE(reader.brightness(), first == 1 ? Brightness::Dark : Brightness::Light);
        portal.reset();
        // The name must be off the bus before the next portal claims it.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService));

        FakePortal next(later);
        QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
        QVERIFY(next.start());
        // The new portal is asked without any prompting from the test.
        QTRY_COMPARE(next.reads(), 1);
        QTRY_COMPARE(reader.brightness(), expected);
        // Each row expects the opposite of the brightness it starts from, light when there was no
        // portal, so exactly one change is due.
        QCOMPARE(emitted(changed), QList<Brightness>{expected});

        // The new portal's own changes reach the reader too.
        const Brightness other =
            expected == Brightness::Dark ? Brightness::Light : Brightness::Dark;
        next.changeColorScheme(other == Brightness::Dark ? 1 : 2);
        QTRY_COMPARE(reader.brightness(), other);
        QCOMPARE(emitted(changed), (QList<Brightness>{expected, other}));
    }

    void noSessionBus()
    {
        const auto name = QStringLiteral("no-bus");
        {
            // Uses a connection name of its own, leaving the shared session bus connection alone.
            // The path leads nowhere, so connecting fails.
            QDBusConnection nowhere =
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name);
            QVERIFY(!nowhere.isConnected());
            PortalColorScheme reader(nowhere);
            QSignalSpy changed(&reader, &HostColorScheme::brightnessChanged);
            QCoreApplication::processEvents();
            QCOMPARE(reader.brightness(), Brightness::Light);
            QCOMPARE(changed.count(), 0);
        }
        // Done after the block, when the reader and the local connection are gone: Qt keeps a
        // connection alive while a QDBusConnection still refers to it.
        QDBusConnection::disconnectFromBus(name);
    }

    void factoryReadsTheSessionBus()
    {
        FakePortal portal(1);
        QVERIFY(portal.start());
        const std::unique_ptr<HostColorScheme> scheme = createHostColorScheme();
        // Light is the starting value, so dark can only have come from the portal on the session
        // bus.
        QTRY_COMPARE(scheme->brightness(), Brightness::Dark);
    }
};

// No display is needed, but D-Bus replies and signals do need the event loop of the core
// application made here.
QTEST_GUILESS_MAIN(ColorSchemeTest)
#include "test_color_scheme.moc"
