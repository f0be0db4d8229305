#include "fake_clock.h"
#include "fake_source.h"
#include "vantrel_widget.h"
#include "vantrel_widget_state.h"

#include <QAccessible>
#include <QTest>

namespace {

// Records what screen readers would be told.
QList<QString> g_valueChanges;

void recordUpdates(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::ValueChanged)
        g_valueChanges << static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void nameAndValueFollowTheRates()
    {
        QAccessible::installUpdateHandler(recordUpdates);
        QAccessible::setActive(true);

        FakeClock clock;
        auto source = std::make_unique<FakeSource>();
        FakeSource *fake = source.get();
        VantrelWidget meter(true, std::move(source), clock);
        meter.attach();

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&meter);
        QVERIFY(iface);
        QVERIFY(iface->text(QAccessible::Name).contains(QStringLiteral("network throughput")));
        QCOMPARE(iface->text(QAccessible::Value),
                 QStringLiteral("Download 0.0 B/s, upload 0.0 B/s"));

        clock.advance(1000);
        fake->complete({1000, 1000});
        clock.advance(1000);
        fake->complete({1000 + 1536, 1000});
        QCOMPARE(iface->text(QAccessible::Value),
                 QStringLiteral("Download 1.5 KB/s, upload 0.0 B/s"));
        // The same text again changes nothing.
        clock.advance(1000);
        fake->complete({1000 + 3072, 1000});
        QCOMPARE(iface->text(QAccessible::Value),
                 QStringLiteral("Download 1.5 KB/s, upload 0.0 B/s"));

        // Screen readers are told of changes only where a platform bridge is listening; the
        // offscreen platform has none.
        if (QAccessible::isActive())
            QCOMPARE(g_valueChanges, QList<QString>{"Download 1.5 KB/s, upload 0.0 B/s"});
    }
};

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
