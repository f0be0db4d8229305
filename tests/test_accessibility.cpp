#include "fake_clock.h"
#include "fake_source.h"
#include "meter_accessible.h"
#include "vantrel_widget.h"
#include "vantrel_widget_state.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

// What screen readers are given of the meter and the application. That they hear of changes
// needs a platform bridge, which the offscreen platform lacks: e2e_screen_reader checks it over
// AT-SPI.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void initTestCase()
    {
        // As the gauge names itself, before anything asks for the application's object.
        QApplication::setApplicationName(QStringLiteral("net-vantrel"));
        QApplication::setApplicationDisplayName(QStringLiteral("Net Vantrel"));
        installMeterAccessibility();
    }

    void meterIsAStatusBarNamedForWhatItMeasures()
    {
        FakeClock clock;
        VantrelWidget meter(true, std::make_unique<FakeSource>(), clock);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&meter);
        QVERIFY(iface);
        // Over AT-SPI an indicator arrives as "unknown"; a status bar is a role readers present.
        QCOMPARE(iface->role(), QAccessible::StatusBar);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Net Vantrel network throughput"));
    }

    void descriptionFollowsTheRates()
    {
        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        VantrelWidget meter(true, std::move(source), clock);
        meter.attach();

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&meter);
        QVERIFY(iface);
        // Readers over AT-SPI get the description; the value is what others read.
        const auto reads = [iface](const QString &text) {
            return iface->text(QAccessible::Description) == text &&
                   iface->text(QAccessible::Value) == text;
        };
        QVERIFY(reads(QStringLiteral("Download 0.0 B/s, upload 0.0 B/s")));

        clock.advance(1000);
        fake->complete({1000, 1000});
        clock.advance(1000);
        fake->complete({1000 + 1536, 1000 + 3 * 1024 * 1024});
        QVERIFY(reads(QStringLiteral("Download 1.5 KB/s, upload 3.0 MB/s")));
    }

    void applicationIsListedByItsDisplayName()
    {
        FakeClock clock;
        VantrelWidget meter(true, std::make_unique<FakeSource>(), clock);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&meter);
        QVERIFY(iface);
        // The way a reader walks up from the meter, a top-level window here.
        QAccessibleInterface *application = iface->parent();
        QVERIFY(application);
        QCOMPARE(application->role(), QAccessible::Application);
        QCOMPARE(application, QAccessible::queryAccessibleInterface(qApp));
        QCOMPARE(application->text(QAccessible::Name), QStringLiteral("Net Vantrel"));
        QCOMPARE(application->text(QAccessible::Description),
                 QCoreApplication::applicationFilePath());
    }
};

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
