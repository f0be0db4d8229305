/*
 * Checks centredPosition, isUsableScaleFactor and isLost against plain data, with no real screen
 * involved. Each function ending in _data fills a table, and QtTest runs the function of the same
 * name once per row. A display is a full rectangle with an optional visible one: centring goes by
 * the visible one and falls back to the full one, while the lost check goes by the full one. The
 * first display in a list stands for the primary.
 */
#include "placement.h"
#include "startup.h"

#include <QTest>

// addColumn and QFETCH pass values through Qt's meta-type system; this lets a whole display list
// be one column.
Q_DECLARE_METATYPE(QList<DisplayArea>)

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    // Turns a warning logged during a test into a failure. QtTest drops the setting after each
    // test function, so it is made afresh here.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void centring_data()
    {
        QTest::addColumn<QList<DisplayArea>>("displays");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");

        // For the 440 x 100 panel, left gives x = (1920 - 440) / 2 = 740 and y = (1050 - 100) / 2
        // = 475; the full height of 1080 would give 490.
        const DisplayArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)};
        const DisplayArea right{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)};
        const DisplayArea bare{QRect(1920, 0, 1280, 1024), std::nullopt};
        const DisplayArea topPanel{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};

        QTest::addRow("cursor on the primary")
            << QList{left, right} << QPoint(100, 100) << QPoint(740, 475);
        // The area's own offset counts: 1920 + (1280 - 440) / 2 = 2340, and (1024 - 100) / 2 =
        // 462.
        QTest::addRow("cursor on the second display")
            << QList{left, right} << QPoint(2500, 500) << QPoint(2340, 462);
        QTest::addRow("cursor outside every display: primary")
            << QList{left, right} << QPoint(5000, 5000) << QPoint(740, 475);
        // The second display ends at row 1023, so a cursor at y 1050 is on neither, though its x
        // lies within the second.
        QTest::addRow("below the shorter second display: primary")
            << QList{left, right} << QPoint(2500, 1050) << QPoint(740, 475);
        QTest::addRow("display without a visible area uses its full size")
            << QList{left, bare} << QPoint(2500, 500) << QPoint(2340, 462);
        // The area's top is added to the centred height: 32 + (1048 - 100) / 2 = 506.
        QTest::addRow("visible area below a top panel")
            << QList{topPanel} << QPoint(10, 10) << QPoint(740, 506);
        // The first display reaches column 1919 and the second begins at 1920, so this point
        // catches an off-by-one at the shared edge.
        QTest::addRow("on the edge between displays: the first that holds it")
            << QList{left, right} << QPoint(1919, 0) << QPoint(740, 475);
        QTest::addRow("a display left of the primary")
            << QList{left, DisplayArea{QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)}}
            << QPoint(-10, 10) << QPoint(-860, 462);
    }

    void centring()
    {
        QFETCH(QList<DisplayArea>, displays);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        QCOMPARE(centredPosition(displays, cursor, QSize(440, 100)), expected);
    }

    // A scale factor Qt cannot draw at is dropped; every positive one stands.
    void scaleFactors_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        QTest::addRow("unset") << QByteArray() << true;
        QTest::addRow("empty") << QByteArray("") << true;
        QTest::addRow("half") << QByteArray("0.5") << true;
        QTest::addRow("three quarters") << QByteArray("0.75") << true;
        QTest::addRow("one") << QByteArray("1") << true;
        QTest::addRow("two and a half") << QByteArray("2.5") << true;
        QTest::addRow("a small one") << QByteArray("0.01") << true;
        QTest::addRow("zero") << QByteArray("0") << false;
        QTest::addRow("minus zero") << QByteArray("-0") << false;
        QTest::addRow("minus one") << QByteArray("-1") << false;
        QTest::addRow("minus two") << QByteArray("-2") << false;
        QTest::addRow("not a number") << QByteArray("nan") << false;
        QTest::addRow("infinite") << QByteArray("inf") << false;
        // Reads as a number but overflows a double, so no finite factor comes of it.
        QTest::addRow("past a double") << QByteArray("1e999") << false;
        QTest::addRow("a word") << QByteArray("abc") << false;
        QTest::addRow("a number and more") << QByteArray("2x") << false;
    }

    void scaleFactors()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        QCOMPARE(isUsableScaleFactor(value), usable);
    }

    void noDisplaysAtAll()
    {
        QCOMPARE(centredPosition({}, QPoint(1, 1), QSize(440, 100)), QPoint(0, 0));
    }

    // Which places of the shown panel (252 x 34 here) count as lost with their display.
    void lost_data()
    {
        QTest::addColumn<QList<DisplayArea>>("displays");
        QTest::addColumn<QRect>("shown");
        QTest::addColumn<bool>("lost");

        const DisplayArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)};
        const DisplayArea right{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)};
        const DisplayArea topPanel{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};
        const QSize panel(252, 34);

        // The expected values follow the panel's middle, 126 px right of its corner and 17 px
        // below: the panel is lost when there are displays but none holds that point. Here it is
        // (866, 492).
        QTest::addRow("centred on the remaining display")
            << QList{left} << QRect(QPoint(740, 475), panel) << false;
        QTest::addRow("on the second display while it is there")
            << QList{left, right} << QRect(QPoint(2340, 462), panel) << false;
        QTest::addRow("on the second display once it is gone")
            << QList{left} << QRect(QPoint(2340, 462), panel) << true;
        // Openbox keeps a strip of a window in sight: 44 px are not the panel.
        QTest::addRow("a strip kept in sight by the window manager")
            << QList{left} << QRect(QPoint(1876, 462), panel) << true;
        // The middle is at 1750 + 126 = 1876, left of 1920, although 82 px hang over the edge.
        QTest::addRow("mostly on, past the right edge")
            << QList{left} << QRect(QPoint(1750, 462), panel) << false;
        QTest::addRow("half past the left edge, middle on the edge")
            << QList{left} << QRect(QPoint(-126, 10), panel) << false;
        // The middle is at y = -30 + 17 = -13, so the 4 rows still in sight do not save it.
        QTest::addRow("above the top edge")
            << QList{left} << QRect(QPoint(500, -30), panel) << true;
        // The middle, (2126, 1047), is right of the first display and below row 1023, the last of
        // the second.
        QTest::addRow("below a shorter second display")
            << QList{left, right} << QRect(QPoint(2000, 1030), panel) << true;
        QTest::addRow("across two displays, middle on the second")
            << QList{left, right} << QRect(QPoint(1800, 100), panel) << false;
        // Under a top panel is still on the display: it is its full rectangle that counts.
        QTest::addRow("under a top panel")
            << QList{topPanel} << QRect(QPoint(700, 0), panel) << false;
        QTest::addRow("on a display left of the primary")
            << QList{left, DisplayArea{QRect(-1280, 0, 1280, 1024), std::nullopt}}
            << QRect(QPoint(-900, 400), panel) << false;
        // No display holds the middle here either, but an empty list is the exception: the answer
        // is false.
        QTest::addRow("no display at all: nowhere to go")
            << QList<DisplayArea>{} << QRect(QPoint(2340, 462), panel) << false;
    }

    void lost()
    {
        QFETCH(QList<DisplayArea>, displays);
        QFETCH(QRect, shown);
        QFETCH(bool, lost);
        QCOMPARE(isLost(displays, shown), lost);
    }
};

// The displays are made-up rectangles, so a core application without a window system is enough.
QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
