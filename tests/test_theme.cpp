#include "fake_clock.h"
#include "fake_portal.h"
#include "fake_source.h"
#include "pixels.h"
#include "portal_color_scheme.h"
#include "startup.h"
#include "vantrel_app.h"
#include "vantrel_widget.h"

#include <QTest>
#include <QTimer>

namespace {

class FakeHostScheme final : public HostColorScheme
{
public:
    explicit FakeHostScheme(Brightness b)
        : m_brightness(b)
    {}
    Brightness brightness() const override { return m_brightness; }
    void set(Brightness b)
    {
        m_brightness = b;
        emit brightnessChanged(b);
    }

private:
    Brightness m_brightness;
};

const QColor LightPanel(255, 255, 255, 204);
const QColor DarkPanel(0x0A, 0x0E, 0x1A, 230);

struct Rig
{
    FakeClock clock;
    FakeHostScheme *host = nullptr;
    std::unique_ptr<VantrelApp> app;

    explicit Rig(Brightness hostBrightness)
        : Rig(std::make_unique<FakeHostScheme>(hostBrightness))
    {}
    explicit Rig(std::unique_ptr<HostColorScheme> scheme)
    {
        host = dynamic_cast<FakeHostScheme *>(scheme.get());
        app = std::make_unique<VantrelApp>(true, std::make_unique<FakeSource>(), std::move(scheme),
                                           clock);
        app->start();
        clock.advance(VantrelWidget::ThemeAnimationMs);
    }

    // The panel's body colour, just inside its top border, as painted now.
    QColor panelColour()
    {
        VantrelWidget *meter = app->meter();
        QImage image(meter->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        meter->render(&image, {}, {}, QWidget::RenderFlags());
        return Pixels::at(image, meter->panelRect().center().x(), 3);
    }
};

} // namespace

Q_DECLARE_METATYPE(ThemeMode)

class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void modes_data()
    {
        QTest::addColumn<Brightness>("host");
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<QColor>("panel");

        QTest::addRow("system follows a light host")
            << Brightness::Light << ThemeMode::System << LightPanel;
        QTest::addRow("system follows a dark host")
            << Brightness::Dark << ThemeMode::System << DarkPanel;
        QTest::addRow("dark overrides a light host")
            << Brightness::Light << ThemeMode::Dark << DarkPanel;
        QTest::addRow("light overrides a dark host")
            << Brightness::Dark << ThemeMode::Light << LightPanel;
        QTest::addRow("light on a light host")
            << Brightness::Light << ThemeMode::Light << LightPanel;
    }

    void modes()
    {
        QFETCH(Brightness, host);
        QFETCH(ThemeMode, mode);
        QFETCH(QColor, panel);

        Rig rig(host);
        QCOMPARE(rig.app->themeMode(), ThemeMode::System); // every start begins here
        rig.app->setThemeMode(mode);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs);
        QCOMPARE_COLOR(rig.panelColour(), panel);

        // The host switching over only matters while following it.
        const Brightness flipped = host == Brightness::Dark ? Brightness::Light : Brightness::Dark;
        rig.host->set(flipped);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs);
        if (mode == ThemeMode::System)
            QCOMPARE_COLOR(rig.panelColour(), flipped == Brightness::Dark ? DarkPanel : LightPanel);
        else
            QCOMPARE_COLOR(rig.panelColour(), panel);

        // Back to following the host.
        rig.app->setThemeMode(ThemeMode::System);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs);
        QCOMPARE_COLOR(rig.panelColour(), flipped == Brightness::Dark ? DarkPanel : LightPanel);
    }

    // The colours move from the old theme to the new over 200 ms; the same mode again is no
    // change at all.
    void changeIsAnimated()
    {
        Rig rig(Brightness::Light);
        QCOMPARE_COLOR(rig.panelColour(), LightPanel); // on screen, so a change is seen
        rig.app->setThemeMode(ThemeMode::Dark);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs / 2);
        const QColor midway = rig.panelColour();
        QVERIFY(midway.red() < 200 && midway.red() > 20);
        QVERIFY(midway.alpha() > 204 && midway.alpha() < 230);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs / 2);
        QCOMPARE_COLOR(rig.panelColour(), DarkPanel);

        rig.app->setThemeMode(ThemeMode::Dark);
        QCOMPARE_COLOR(rig.panelColour(), DarkPanel);
    }

    // The host's answer may come after the window is made but before its first frame: that
    // frame is already in the host's colours, with no fade from the light ones.
    void firstFrameIsInTheHostsColours()
    {
        Rig rig(Brightness::Light);
        rig.host->set(Brightness::Dark);
        QCOMPARE_COLOR(rig.panelColour(), DarkPanel);
        // Once something is on screen, a change fades again.
        rig.host->set(Brightness::Light);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs / 2);
        QVERIFY(rig.panelColour().red() > 20 && rig.panelColour().red() < 200);
    }

    // Start-up gives the portal a moment to answer before the window shows, and follows a
    // slower one once it does.
    void startUpWaitsBrieflyForThePortal_data()
    {
        QTest::addColumn<bool>("answersInTime");
        QTest::addRow("answers in time") << true;
        QTest::addRow("answers late") << false;
    }

    void startUpWaitsBrieflyForThePortal()
    {
        QFETCH(bool, answersInTime);
        FakePortal portal(1);
        QVERIFY2(portal.start(), "needs a session bus: run under dbus-run-session");
        if (!answersInTime)
            portal.setAnswer(FakePortal::Answer::Hold);
        FakeClock clock;
        PortalColorScheme scheme(QDBusConnection::sessionBus());
        QVERIFY(!scheme.hasAnswered());
        // The deadline passes on the test's clock as soon as the wait lets events through.
        QTimer::singleShot(answersInTime ? 5000 : 0, [&clock] { clock.advance(250); });
        waitForHostAnswer(scheme, clock, 250);
        QCOMPARE(scheme.hasAnswered(), answersInTime);
        QCOMPARE(scheme.brightness(), answersInTime ? Brightness::Dark : Brightness::Light);
        if (!answersInTime) {
            QTRY_COMPARE(portal.heldReads(), 1);
            portal.answerHeldReads();
            QTRY_COMPARE(scheme.brightness(), Brightness::Dark);
            QVERIFY(scheme.hasAnswered());
        }
    }

    // The host's preference as a real settings portal on a real session bus tells it.
    void followsThePortalLive()
    {
        FakePortal portal(1);
        QVERIFY2(portal.start(), "needs a session bus: run under dbus-run-session");
        Rig rig(std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus()));
        QTRY_COMPARE(rig.app->effectiveBrightness(), Brightness::Dark);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs);
        QCOMPARE_COLOR(rig.panelColour(), DarkPanel);

        portal.changeColorScheme(2);
        QTRY_COMPARE(rig.app->effectiveBrightness(), Brightness::Light);
        rig.clock.advance(VantrelWidget::ThemeAnimationMs);
        QCOMPARE_COLOR(rig.panelColour(), LightPanel);
    }
};

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
