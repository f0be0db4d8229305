#include "single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString socketPath(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void secondStartShowsTheFirst()
    {
        SingleInstance first(socketPath("a"));
        QVERIFY(!first.askRunningToShow()); // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        SingleInstance second(socketPath("a"));
        QVERIFY(second.askRunningToShow());
        QTRY_COMPARE(shown.count(), 1);
        SingleInstance third(socketPath("a"));
        QVERIFY(third.askRunningToShow());
        QTRY_COMPARE(shown.count(), 2);
    }

    void socketOfACrashedGaugeIsReplaced()
    {
        const QString path = socketPath("b");
        {
            QFile leftover(path);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance gauge(path);
        QVERIFY(!gauge.askRunningToShow());
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);
        SingleInstance later(path);
        QVERIFY(later.askRunningToShow());
        QTRY_COMPARE(shown.count(), 1);
    }

    void onlyTheShowRequestCounts_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("other word") << QByteArray("quit\n");
        QTest::addRow("no line end, then hang up") << QByteArray("show");
        QTest::addRow("flood") << QByteArray(100000, 'x');
    }

    void onlyTheShowRequestCounts()
    {
        QFETCH(QByteArray, message);
        SingleInstance gauge(socketPath("c"));
        QVERIFY(gauge.listen());
        QSignalSpy shown(&gauge, &SingleInstance::showRequested);

        QLocalSocket client;
        client.connectToServer(socketPath("c"));
        QVERIFY(client.waitForConnected(5000));
        client.write(message);
        client.waitForBytesWritten(5000);
        client.disconnectFromServer();
        // A proper request afterwards still works, and is the only one counted.
        SingleInstance second(socketPath("c"));
        QVERIFY(second.askRunningToShow());
        QTRY_COMPARE(shown.count(), 1);
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);
    }

    void socketIsPrivateToTheUser()
    {
        SingleInstance gauge(socketPath("d"));
        QVERIFY(gauge.listen());
        const QFile::Permissions p = QFile::permissions(socketPath("d"));
        QVERIFY(p & QFile::WriteOwner);
        QVERIFY(
            !(p & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadGroup | QFile::ReadOther)));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
