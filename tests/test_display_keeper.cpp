#include "display_keeper.h"
#include "fake_clock.h"
#include "placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

// The keeper on the one offscreen display, time driven by hand: which windows it brings back,
// and when.
class DisplayKeeperTest : public QObject
{
    Q_OBJECT

    static QSize windowSize() { return {440, 100}; }
    static QPoint centred()
    {
        return centredPosition(currentDisplays(), QCursor::pos(), windowSize());
    }

    // A window far off the display, kept by a keeper on a clock of its own.
    struct LostWindow
    {
        static constexpr QPoint At{-5000, -5000};
        FakeClock clock;
        QWidget window;
        DisplayKeeper keeper{placed(window), clock};

        static QWidget &placed(QWidget &window)
        {
            window.setFixedSize(windowSize());
            window.move(At);
            return window;
        }
    };

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void initTestCase()
    {
        QVERIFY(QGuiApplication::primaryScreen());
        QCOMPARE(QGuiApplication::screens().size(), 1);
    }

    void bringsBackOnlyLostWindows_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRect>("mask");
        QTest::addColumn<bool>("moves");

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect panel(0, 0, 252, 34);
        QTest::addRow("on the display") << QPoint(10, 10) << panel << false;
        QTest::addRow("far beyond it") << QPoint(screen.right() + 1000, 10) << panel << true;
        // The shown part decides, not the transparent rest of the window.
        QTest::addRow("panel on, rest of the window off")
            << QPoint(screen.right() - 300, 10) << panel << false;
        QTest::addRow("panel off, rest of the window on") << QPoint(-200, 10) << panel << true;
        QTest::addRow("no mask: the whole window") << QPoint(-200, 10) << QRect() << false;
    }

    void bringsBackOnlyLostWindows()
    {
        QFETCH(QPoint, at);
        QFETCH(QRect, mask);
        QFETCH(bool, moves);

        FakeClock clock;
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
        window.setFixedSize(windowSize());
        if (!mask.isNull())
            window.setMask(mask);
        window.move(at);
        DisplayKeeper keeper(window, clock);

        keeper.displaysChanged();
        clock.advance(DisplayKeeper::SettleMs - 1);
        QCOMPARE(window.pos(), at); // not before the displays have settled
        clock.advance(1);
        QCOMPARE(window.pos(), moves ? centred() : at);
        QCOMPARE(clock.activeTimers(), 0);
    }

    // A window hidden while its display went is checked when it is shown again, once the window
    // manager has had its say.
    void checksAWindowShownAgain()
    {
        LostWindow lost;
        auto &[clock, window, keeper] = lost;
        QCOMPARE(clock.activeTimers(), 0);

        window.show();
        clock.advance(DisplayKeeper::SettleMs - 1);
        QCOMPARE(window.pos(), LostWindow::At);
        clock.advance(1);
        QCOMPARE(window.pos(), centred());
    }

    // Each change starts the wait again: the check runs once, after the last one.
    void waitsForTheLastChange()
    {
        LostWindow lost;
        auto &[clock, window, keeper] = lost;

        keeper.displaysChanged();
        clock.advance(200);
        keeper.displaysChanged();
        clock.advance(DisplayKeeper::SettleMs - 1);
        QCOMPARE(window.pos(), LostWindow::At);
        clock.advance(1);
        QCOMPARE(window.pos(), centred());
        QCOMPARE(clock.timersFired(), 1);
    }
};

QTEST_MAIN(DisplayKeeperTest)
#include "test_display_keeper.moc"
