// Windows' light or dark setting read from, and followed in, the real registry: each test works
// on a scratch key of its own under HKEY_CURRENT_USER.
#include "registry_color_scheme.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <windows.h>

Q_DECLARE_METATYPE(Brightness)

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

bool setValue(const QString &key, DWORD value)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, wide(key), L"AppsUseLightTheme", REG_DWORD, &value,
                           sizeof value) == ERROR_SUCCESS;
}

bool setString(const QString &key, const QString &value)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, wide(key), L"AppsUseLightTheme", REG_SZ,
                           value.utf16(), DWORD((value.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool deleteValue(const QString &key)
{
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key), L"AppsUseLightTheme") == ERROR_SUCCESS;
}

} // namespace

class ColorSchemeWindowsTest : public QObject
{
    Q_OBJECT

private:
    QString m_root;
    // The setting's key, below a scratch root that the test removes.
    QString key() const { return m_root + QStringLiteral("\\Themes\\Personalize"); }

private slots:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_root = QStringLiteral("Software\\NetVantrelTest\\%1")
                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void cleanup()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(m_root));
        // The common parent goes once no test uses it any more.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\NetVantrelTest");
    }

    void startsFromTheSetting_data()
    {
        QTest::addColumn<int>("value"); // -1: the value is absent, -2: the key is absent
        QTest::addColumn<Brightness>("expected");
        QTest::addRow("0 is dark") << 0 << Brightness::Dark;
        QTest::addRow("1 is light") << 1 << Brightness::Light;
        QTest::addRow("any other number is light") << 2 << Brightness::Light;
        QTest::addRow("value absent is light") << -1 << Brightness::Light;
        QTest::addRow("key absent is light") << -2 << Brightness::Light;
    }

    void startsFromTheSetting()
    {
        QFETCH(int, value);
        QFETCH(Brightness, expected);
        if (value >= 0)
            QVERIFY(setValue(key(), DWORD(value)));
        else if (value == -1)
            QVERIFY(setValue(key(), 1) && deleteValue(key()));
        RegistryColorScheme scheme(key());
        QCOMPARE(scheme.brightness(), expected);
    }

    void aStringIsNotTheSetting()
    {
        QVERIFY(setString(key(), QStringLiteral("0")));
        RegistryColorScheme scheme(key());
        QCOMPARE(scheme.brightness(), Brightness::Light);
    }

    void followsChangesLive()
    {
        QVERIFY(setValue(key(), 1));
        RegistryColorScheme scheme(key());
        QSignalSpy changes(&scheme, &HostColorScheme::brightnessChanged);

        QVERIFY(setValue(key(), 0));
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).value<Brightness>(), Brightness::Dark);
        QCOMPARE(scheme.brightness(), Brightness::Dark);

        // Still watched after the first change; a write of the same value says nothing.
        QVERIFY(setValue(key(), 0));
        QVERIFY(setValue(key(), 1));
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).value<Brightness>(), Brightness::Light);

        QVERIFY(setValue(key(), 0));
        QTRY_COMPARE(changes.size(), 3);
        // Removing the value is going back to light.
        QVERIFY(deleteValue(key()));
        QTRY_COMPARE(changes.size(), 4);
        QCOMPARE(scheme.brightness(), Brightness::Light);
    }

    void keyCreatedLaterIsFollowed()
    {
        RegistryColorScheme scheme(key());
        QSignalSpy changes(&scheme, &HostColorScheme::brightnessChanged);
        QCOMPARE(scheme.brightness(), Brightness::Light);

        QVERIFY(setValue(key(), 0));
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(scheme.brightness(), Brightness::Dark);
        // From now on the key itself is watched.
        QVERIFY(setValue(key(), 1));
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(scheme.brightness(), Brightness::Light);
    }

    // The key itself removed, then made again: its parent is watched meanwhile.
    void keyRemovedAndMadeAgainIsFollowed()
    {
        QVERIFY(setValue(key(), 0));
        RegistryColorScheme scheme(key());
        QSignalSpy changes(&scheme, &HostColorScheme::brightnessChanged);
        QCOMPARE(scheme.brightness(), Brightness::Dark);

        QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, wide(key())), LSTATUS(ERROR_SUCCESS));
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(scheme.brightness(), Brightness::Light);
        QVERIFY(setValue(key(), 0));
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(scheme.brightness(), Brightness::Dark);
        QVERIFY(setValue(key(), 1));
        QTRY_COMPARE(changes.size(), 3);
        QCOMPARE(scheme.brightness(), Brightness::Light);
    }
};

QTEST_GUILESS_MAIN(ColorSchemeWindowsTest)
#include "test_color_scheme_windows.moc"
