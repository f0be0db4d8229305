#include "rate_readout.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

class ReadoutTest : public QObject
{
    Q_OBJECT

private slots:
    // Where glibc's localedef is there, the German C library locale is made from its sources
    // (the package locales) into a folder of this test's own and found through LOCPATH, which
    // then is the only place glibc looks: the system's locales stay as they are. Elsewhere
    // (Windows) the system's own German locale is used.
    void initTestCase()
    {
        if (!m_locales.isValid())
            return;
        const QString german = m_locales.filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess localedef;
        localedef.setProcessChannelMode(QProcess::ForwardedChannels);
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), german});
        // Its status is 1 where it only warned; the locale is there all the same.
        if (localedef.waitForFinished(60000) &&
            QFileInfo::exists(german + QLatin1String("/LC_NUMERIC")))
            qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void formatting_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("unit");

        QTest::addRow("zero") << 0.0 << "0.0"
                              << "B/s";
        QTest::addRow("tie 0.25 goes up") << 0.25 << "0.3"
                                          << "B/s";
        QTest::addRow("tie 0.75 goes up") << 0.75 << "0.8"
                                          << "B/s";
        QTest::addRow("just below a tie") << 0.2499999 << "0.2"
                                          << "B/s";
        QTest::addRow("0.15 is below its tie as a double") << 0.15 << "0.1"
                                                           << "B/s";
        QTest::addRow("just below 1024") << 1023.96 << "1024.0"
                                         << "B/s";
        QTest::addRow("1023.94") << 1023.94 << "1023.9"
                                 << "B/s";
        QTest::addRow("exactly 1024") << 1024.0 << "1.0"
                                      << "KB/s";
        QTest::addRow("1.5 KiB") << 1.5 * 1024 << "1.5"
                                 << "KB/s";
        QTest::addRow("1.25 KiB is a tie, up") << 1.25 * 1024 << "1.3"
                                               << "KB/s";
        QTest::addRow("9.95 KiB carries into the units") << 9.96875 * 1024 << "10.0"
                                                         << "KB/s";
        QTest::addRow("one below 1 MiB") << 1048575.0 << "1024.0"
                                         << "KB/s";
        QTest::addRow("1 MiB") << 1048576.0 << "1.0"
                               << "MB/s";
        QTest::addRow("999.95 MiB") << 999.95 * 1048576 << "1000.0"
                                    << "MB/s";
        QTest::addRow("1 GiB") << 1073741824.0 << "1.0"
                               << "GB/s";
        QTest::addRow("the ceiling, 5 GiB") << 5368709120.0 << "5.0"
                                            << "GB/s";
    }

    void formatting()
    {
        QFETCH(double, rate);
        QFETCH(QString, number);
        QFETCH(QString, unit);
        QCOMPARE(RateReadout::formatValue(rate), number);
        QCOMPARE(RateReadout::unitFor(rate), unit);
    }

    // A German host must not turn the point into a comma.
    void formatting_underGermanLocale_data() { formatting_data(); }
    void formatting_underGermanLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The C library's German locale, as glibc and as Windows name it.
        const char *cLocale = nullptr;
        for (const char *name : {"de_DE.UTF-8", "de-DE", "German_Germany"}) {
            if ((cLocale = std::setlocale(LC_ALL, name)))
                break;
        }
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(previous);
            std::setlocale(LC_ALL, "C");
        });
        // Without it half of this would go unchecked.
        QVERIFY2(cLocale, "no German C locale: localedef could not make de_DE.UTF-8 from the "
                          "sources in the package locales (scripts/install-deps.sh installs it)");
        // A German locale indeed, not the C one under a German name.
        QCOMPARE(std::localeconv()->decimal_point, ",");
        formatting();
    }

    void dotTarget_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("target");
        QTest::addRow("idle") << 0.0 << 0.2;
        // The limit is strict: 1024.0 already reads as KB/s but keeps the dot at 0.2.
        QTest::addRow("exactly 1024 stays dim") << 1024.0 << 0.2;
        QTest::addRow("just above 1024") << 1024.5 << 1.0;
        QTest::addRow("fast") << 5e6 << 1.0;
    }

    void dotTarget()
    {
        QFETCH(double, rate);
        QFETCH(double, target);
        QCOMPARE(RateReadout::dotTarget(rate), target);
    }

private:
    QTemporaryDir m_locales;
};

QTEST_GUILESS_MAIN(ReadoutTest)
#include "test_readout.moc"
