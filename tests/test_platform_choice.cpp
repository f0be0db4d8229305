/*
 * Checks two free functions, preferredPlatform() and missingDesktop(), against tables of
 * environments written as NAME=value strings. environmentOf() turns a row's strings into a
 * QProcessEnvironment, so the process's own environment is left unchanged. FakeProbe takes the
 * place of a real window system and keeps a list of the questions put to it, which lets the rows
 * pin not just the answer but also what was tried and in which order.
 */
#include "desktop_probe.h"
#include "platform_choice.h"

#include <QTest>

namespace {

// Splits at the first '=' and keeps later ones in the value. An entry such as "QT_QPA_PLATFORM="
// is set with an empty value, which differs from leaving the name out.
QProcessEnvironment environmentOf(const QStringList &entries)
{
    QProcessEnvironment env;
    for (const QString &entry : entries)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return env;
}

// A window system where only the displays and sockets named answer; it notes what was asked.
class FakeProbe final : public DesktopProbe
{
public:
    FakeProbe(QStringList answering, bool needed)
        : m_answering(std::move(answering))
        , m_needed(needed)
    {}

    bool needsWindowSystem() const override { return m_needed; }
    bool opensXDisplay(const QString &display) const override
    {
        // Noted before the answer is worked out, so a display that fails to open is on the list
        // too.
        m_asked << QStringLiteral("x:") + display;
        return m_answering.contains(QStringLiteral("x:") + display);
    }
    bool reachesWaylandSocket(const QString &path) const override
    {
        m_asked << QStringLiteral("wayland:") + path;
        return m_answering.contains(QStringLiteral("wayland:") + path);
    }

    QStringList asked() const { return m_asked; }

private:
    // Entries carry the same prefix as the questions: the display ":0" is listed as "x::0", a
    // socket as "wayland:" and its path.
    QStringList m_answering;
    bool m_needed;
    // Mutable because the probe's methods are const and still have to note the question.
    mutable QStringList m_asked;
};

} // namespace

class PlatformChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, so a warning from the functions under test fails that row.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void choice_data()
    {
        QTest::addColumn<QStringList>("environment");
        // What the call without a second argument must return; an empty array stands for no
        // preference.
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("onLayerShell"); // where a usable layer shell is offered

        QTest::addRow("X11 session")
            << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << QByteArray() << QByteArray();
        // The list is in order of preference: with a layer shell Wayland comes first and xcb is
        // what is left to fall back on.
        QTest::addRow("Wayland with XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "XDG_SESSION_TYPE=wayland"}
            << QByteArray("xcb") << QByteArray("wayland;xcb");
        // WAYLAND_DISPLAY alone is enough to be taken for Wayland; the session type need not be
        // set.
        QTest::addRow("Wayland socket only, XWayland there")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1"} << QByteArray("xcb")
            << QByteArray("wayland;xcb");
        // The session type alone gives xcb even with a layer shell: Wayland is named just in rows
        // that set WAYLAND_DISPLAY.
        QTest::addRow("Wayland session type, XWayland there")
            << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"} << QByteArray("xcb")
            << QByteArray("xcb");
        // No DISPLAY means no xcb to name, neither as the answer nor behind wayland.
        QTest::addRow("Wayland without XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << QByteArray()
            << QByteArray("wayland");
        QTest::addRow("user chose Wayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
            << QByteArray() << QByteArray();
        QTest::addRow("user chose offscreen")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"}
            << QByteArray() << QByteArray();
        // Set but empty counts as unset, so the result is that of the rows with both displays.
        QTest::addRow("empty choice is no choice")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="}
            << QByteArray("xcb") << QByteArray("wayland;xcb");
        QTest::addRow("no session at all") << QStringList{} << QByteArray() << QByteArray();
    }

    void choice()
    {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, onLayerShell);
        QCOMPARE(preferredPlatform(environmentOf(environment)), platform);
        QCOMPARE(preferredPlatform(environmentOf(environment), true), onLayerShell);
    }

    // Qt's plugin would end the process with a hint to reinstall; the gauge says what is missing
    // instead, and only where the platform it will run on has nothing to connect to.
    void missingDesktop_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("answering");
        QTest::addColumn<QString>("why"); // what the line names, or empty for a desktop there
        // Compared whole, so a question too many, one missing or another order fails the row.
        QTest::addColumn<QStringList>("asked");

        QTest::addRow("X11 session")
            << QStringList{"DISPLAY=:0"} << QStringList{"x::0"} << QString() << QStringList{"x::0"};
        QTest::addRow("nothing set")
            << QStringList{} << QStringList{} << "neither DISPLAY nor WAYLAND_DISPLAY is set"
            << QStringList{};
        QTest::addRow("a display that is not there")
            << QStringList{"DISPLAY=:nonexistent"} << QStringList{}
            << "the X display \":nonexistent\" cannot be opened" << QStringList{"x::nonexistent"};
        QTest::addRow("a Wayland display without its socket")
            << QStringList{"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=/run/user/1000"}
            << QStringList{} << "no Wayland compositor listens at /run/user/1000/wayland-9"
            << QStringList{"wayland:/run/user/1000/wayland-9"};
        QTest::addRow("Wayland only, compositor there")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run/user/1000"}
            << QStringList{"wayland:/run/user/1000/wayland-0"} << QString()
            << QStringList{"wayland:/run/user/1000/wayland-0"};
        // A full path is used as it stands, so XDG_RUNTIME_DIR is not needed here.
        QTest::addRow("Wayland socket by its full path")
            << QStringList{"WAYLAND_DISPLAY=/tmp/w/socket"} << QStringList{"wayland:/tmp/w/socket"}
            << QString() << QStringList{"wayland:/tmp/w/socket"};
        // wayland-0 cannot be made into a path, so the reason is given without asking the probe.
        QTest::addRow("Wayland display without a runtime folder")
            << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{}
            << "XDG_RUNTIME_DIR, where its socket would be, is not set" << QStringList{};
        // X is asked first, and the two reasons are joined by a semicolon in that order.
        QTest::addRow("both named, neither answers")
            << QStringList{"DISPLAY=:7", "WAYLAND_DISPLAY=wayland-7", "XDG_RUNTIME_DIR=/r"}
            << QStringList{}
            << "the X display \":7\" cannot be opened; no Wayland compositor listens at "
               "/r/wayland-7"
            << QStringList{"x::7", "wayland:/r/wayland-7"};
        QTest::addRow("XWayland gone, compositor there")
            << QStringList{"DISPLAY=:7", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/r"}
            << QStringList{"wayland:/r/wayland-0"} << QString()
            << QStringList{"x::7", "wayland:/r/wayland-0"};
        // What the platform choice settled on is what counts.
        QTest::addRow("xcb chosen, only Wayland there")
            << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/r"}
            << QStringList{"wayland:/r/wayland-0"} << "DISPLAY is not set" << QStringList{};
        // What follows the colon is an option for the plugin, so the row is judged as plain xcb.
        QTest::addRow("xcb with an option, X there")
            << QStringList{"QT_QPA_PLATFORM=xcb:nomitshm", "DISPLAY=:0"} << QStringList{"x::0"}
            << QString() << QStringList{"x::0"};
        // With no WAYLAND_DISPLAY the name falls back to wayland-0. The X display would answer but
        // is not asked, since wayland was chosen.
        QTest::addRow("wayland chosen, default socket missing")
            << QStringList{"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=/r", "DISPLAY=:0"}
            << QStringList{"x::0"} << "no Wayland compositor listens at /r/wayland-0"
            << QStringList{"wayland:/r/wayland-0"};
        QTest::addRow("offscreen needs no desktop") << QStringList{"QT_QPA_PLATFORM=offscreen"}
                                                    << QStringList{} << QString() << QStringList{};
        // One entry of the list that needs no desktop settles it, so no Wayland socket is asked
        // for.
        QTest::addRow("a fallback that needs no desktop")
            << QStringList{"QT_QPA_PLATFORM=wayland;offscreen"} << QStringList{} << QString()
            << QStringList{};
    }

    void missingDesktop()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, answering);
        QFETCH(QString, why);
        QFETCH(QStringList, asked);
        const FakeProbe probe(answering, true);
        // The :: is needed: inside the class the plain name means this test method.
        const QString line = ::missingDesktop(environmentOf(environment), probe);
        if (why.isEmpty()) {
            QVERIFY2(line.isEmpty(), qPrintable(line));
        } else {
            QVERIFY2(line.startsWith(
                         QLatin1String("There is no desktop session to show the gauge on: ")),
                     qPrintable(line));
            QVERIFY2(line.contains(why), qPrintable(line));
        }
        QCOMPARE(probe.asked(), asked);
    }

    // Windows always has its desktop, whatever the environment says.
    void missingDesktop_notWhereThereIsAlwaysOne()
    {
        const FakeProbe probe({}, false);
        QCOMPARE(::missingDesktop(environmentOf({"DISPLAY=:nonexistent"}), probe), QString());
        QCOMPARE(::missingDesktop(QProcessEnvironment(), probe), QString());
        QCOMPARE(probe.asked(), QStringList());
    }
};

// Runs on a QCoreApplication, which loads no platform plugin, so the tests need no desktop
// themselves. The .moc include has to follow because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(PlatformChoiceTest)
#include "test_platform_choice.moc"
