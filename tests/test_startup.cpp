#include "startup.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<DisplayArea>)

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void centring_data()
    {
        QTest::addColumn<QList<DisplayArea>>("displays");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");

        const DisplayArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)};
        const DisplayArea right{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)};
        const DisplayArea bare{QRect(1920, 0, 1280, 1024), std::nullopt};
        const DisplayArea topPanel{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};

        QTest::addRow("cursor on the primary")
            << QList{left, right} << QPoint(100, 100) << QPoint(740, 475);
        QTest::addRow("cursor on the second display")
            << QList{left, right} << QPoint(2500, 500) << QPoint(2340, 462);
        QTest::addRow("cursor outside every display: primary")
            << QList{left, right} << QPoint(5000, 5000) << QPoint(740, 475);
        QTest::addRow("below the shorter second display: primary")
            << QList{left, right} << QPoint(2500, 1050) << QPoint(740, 475);
        QTest::addRow("display without a visible area uses its full size")
            << QList{left, bare} << QPoint(2500, 500) << QPoint(2340, 462);
        QTest::addRow("visible area below a top panel")
            << QList{topPanel} << QPoint(10, 10) << QPoint(740, 506);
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

    void noDisplaysAtAll()
    {
        QCOMPARE(centredPosition({}, QPoint(1, 1), QSize(440, 100)), QPoint(0, 0));
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
