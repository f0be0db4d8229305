#include "app_icon.h"
#include "fake_clock.h"
#include "fake_source.h"
#include "host_color_scheme.h"
#include "status_notifier.h"
#include "tray_menu.h"
#include "vantrel_app.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Records what the commands ask of the window, and plays its state.
class FakeWindow final : public WindowControl
{
public:
    bool visible = true;
    bool minimized = false;
    QStringList calls;

    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    void restore() override
    {
        calls << "restore";
        minimized = false;
    }
    void showActivated() override
    {
        calls << "showActivated";
        visible = true;
    }
    void hide() override
    {
        calls << "hide";
        visible = false;
    }
    void close() override { calls << "close"; }
};

// A StatusNotifierItem whose watcher comes and goes when the test says, and whose host clicks.
class FakeNotifier final : public StatusNotifier
{
public:
    explicit FakeNotifier(bool watcher = false)
        : m_watcher(watcher)
    {}
    bool hasWatcher() const override { return m_watcher; }
    void setMenu(const QList<TrayMenuItem> &items) override { menu = items; }

    void setWatcher(bool present)
    {
        m_watcher = present;
        emit watcherChanged(present);
    }
    void hostClicks(int id) { emit menuItemClicked(id); }
    void hostAsksForMenu(const QPoint &at) { emit contextMenuRequested(at); }

    QList<TrayMenuItem> menu;

private:
    bool m_watcher;
};

class LightHost final : public HostColorScheme
{
public:
    Brightness brightness() const override { return Brightness::Light; }
};

} // namespace

Q_DECLARE_METATYPE(ThemeMode)

class TrayMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void menuModel()
    {
        using Kind = TrayMenuItem::Kind;
        const QList<TrayMenuItem> items = buildTrayMenu();
        const QList<std::tuple<QString, Kind, QString, bool>> expected{
            {"toggle", Kind::Normal, "Show/Hide Widget", true},
            {"", Kind::Separator, "", false},
            {"light", Kind::Normal, "Light Theme", true},
            {"dark", Kind::Normal, "Dark Theme", true},
            {"system", Kind::Normal, "System Theme", true},
            {"", Kind::Separator, "", false},
            {"exit", Kind::Normal, "Exit Application", true},
        };
        QCOMPARE(items.size(), expected.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const auto &[key, kind, label, enabled] = expected[i];
            QCOMPARE(items[i].key, key);
            QVERIFY(items[i].kind == kind);
            QCOMPARE(items[i].label, label);
            QCOMPARE(items[i].enabled, enabled);
        }
        // Identifiers are unique in the process, across menus too.
        QSet<int> ids;
        for (const auto &menu : {items, buildTrayMenu()})
            for (const TrayMenuItem &item : menu)
                ids.insert(item.id);
        QCOMPARE(ids.size(), 2 * items.size());
    }

    void commands_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<ThemeMode>>("themes");

        QTest::addRow("toggle a visible window")
            << "toggle" << true << false << QStringList{"hide"} << QList<ThemeMode>{};
        QTest::addRow("toggle a hidden window")
            << "toggle" << false << false << QStringList{"showActivated"} << QList<ThemeMode>{};
        QTest::addRow("toggle a hidden, minimised window")
            << "toggle" << false << true << QStringList{"restore", "showActivated"}
            << QList<ThemeMode>{};
        QTest::addRow("light") << "light" << true << false << QStringList{}
                               << QList<ThemeMode>{ThemeMode::Light};
        QTest::addRow("dark") << "dark" << true << false << QStringList{}
                              << QList<ThemeMode>{ThemeMode::Dark};
        QTest::addRow("system") << "system" << true << false << QStringList{}
                                << QList<ThemeMode>{ThemeMode::System};
        QTest::addRow("exit") << "exit" << true << false << QStringList{"close"}
                              << QList<ThemeMode>{};
        QTest::addRow("separator") << "" << true << false << QStringList{} << QList<ThemeMode>{};
        QTest::addRow("unknown key")
            << "reboot" << true << false << QStringList{} << QList<ThemeMode>{};
    }

    void commands()
    {
        QFETCH(QString, key);
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        QFETCH(QStringList, calls);
        QFETCH(QList<ThemeMode>, themes);

        FakeWindow window;
        window.visible = visible;
        window.minimized = minimized;
        QList<ThemeMode> chosen;
        TrayCommands commands(window, [&](ThemeMode mode) { chosen << mode; });
        commands.run(key);
        QCOMPARE(window.calls, calls);
        QCOMPARE(chosen, themes);
    }

    // Through the real tray and menu: a click, reported by identifier, runs its item's command.
    void clicksRunTheirItems()
    {
        FakeClock clock;
        VantrelApp app(true, std::make_unique<FakeSource>(), std::make_unique<LightHost>(), clock);
        VantrelTray tray(app, std::make_unique<FakeNotifier>());
        QVERIFY(tray.menu() == nullptr); // installed when the root view attaches
        app.start();
        tray.attach();
        QVERIFY(tray.menu());
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Net Vantrel"));
        QCOMPARE(tray.icon()->contextMenu(), tray.menu());

        const QList<QAction *> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 7);
        QVERIFY(actions[1]->isSeparator() && actions[5]->isSeparator());
        QCOMPARE(actions[3]->text(), QStringLiteral("Dark Theme"));
        QVERIFY(!actions[3]->isCheckable() && actions[3]->icon().isNull());

        actions[3]->trigger();
        QCOMPARE(app.themeMode(), ThemeMode::Dark);
        tray.itemClicked(tray.items()[4].id);
        QCOMPARE(app.themeMode(), ThemeMode::System);
        tray.itemClicked(tray.items()[1].id); // separator: nothing
        tray.itemClicked(-1);                 // unknown: nothing
        QCOMPARE(app.themeMode(), ThemeMode::System);

        // After detach nothing reaches the commands any more.
        tray.detach();
        actions[2]->trigger();
        QCOMPARE(app.themeMode(), ThemeMode::System);
    }

    // Qt's icon shows only while there is no StatusNotifierWatcher, and is not even made while
    // there is one: Qt would pick its own D-Bus item then, for good.
    void oneIconAtATime_data()
    {
        QTest::addColumn<QList<bool>>("watcher");
        QTest::addColumn<QStringList>("qtIcon");

        QTest::addRow("no watcher") << QList<bool>{false} << QStringList{"shown"};
        QTest::addRow("a watcher from the start") << QList<bool>{true} << QStringList{"none"};
        QTest::addRow("a watcher comes")
            << QList<bool>{false, true} << QStringList{"shown", "hidden"};
        QTest::addRow("the watcher goes")
            << QList<bool>{true, false} << QStringList{"none", "shown"};
        QTest::addRow("comes, goes and comes back")
            << QList<bool>{false, true, false, true}
            << QStringList{"shown", "hidden", "shown", "hidden"};
        QTest::addRow("goes and comes back")
            << QList<bool>{true, false, true} << QStringList{"none", "shown", "hidden"};
    }

    void oneIconAtATime()
    {
        QFETCH(QList<bool>, watcher);
        QFETCH(QStringList, qtIcon);

        FakeClock clock;
        VantrelApp app(true, std::make_unique<FakeSource>(), std::make_unique<LightHost>(), clock);
        auto notifier = std::make_unique<FakeNotifier>(watcher.constFirst());
        FakeNotifier &fake = *notifier;
        VantrelTray tray(app, std::move(notifier));
        QSystemTrayIcon *first = nullptr;
        for (qsizetype step = 0; step < watcher.size(); ++step) {
            if (step > 0)
                fake.setWatcher(watcher.at(step));
            QSystemTrayIcon *icon = tray.icon();
            const QString state = !icon ? "none" : icon->isVisible() ? "shown" : "hidden";
            QVERIFY2(state == qtIcon.at(step),
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(state)));
            // Made once: Qt's choice stays the one made while there was no watcher.
            if (icon && !first)
                first = icon;
            QCOMPARE(icon, first);
        }
    }

    // The host's clicks and menu requests reach the commands through the same menu, and only
    // while the tray is attached.
    void clicksFromTheHost()
    {
        FakeClock clock;
        VantrelApp app(true, std::make_unique<FakeSource>(), std::make_unique<LightHost>(), clock);
        auto notifier = std::make_unique<FakeNotifier>(true);
        FakeNotifier &fake = *notifier;
        VantrelTray tray(app, std::move(notifier));
        app.start();
        tray.attach();
        QCOMPARE(fake.menu.size(), 7);
        QCOMPARE(fake.menu.at(3).label, QStringLiteral("Dark Theme"));
        QCOMPARE(fake.menu.at(3).id, tray.items().at(3).id);

        fake.hostClicks(tray.items().at(3).id);
        QCOMPARE(app.themeMode(), ThemeMode::Dark);
        fake.hostClicks(tray.items().at(1).id); // separator
        fake.hostClicks(-1);
        QCOMPARE(app.themeMode(), ThemeMode::Dark);

        fake.hostAsksForMenu(QPoint(30, 40));
        QVERIFY(tray.menu()->isVisible());
        tray.menu()->hide();

        tray.detach();
        fake.hostClicks(tray.items().at(2).id);
        QCOMPARE(app.themeMode(), ThemeMode::Dark);
        fake.hostAsksForMenu(QPoint(30, 40));
        QVERIFY(!tray.menu()->isVisible());
    }

    void iconFileLoads()
    {
        const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/app_icon.ico");
        const QIcon icon(path);
        const QList<QSize> sizes = icon.availableSizes();
        for (int size : appIconSizes())
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        // Not blank: the middle of the 32 px image is drawn.
        const QImage image = icon.pixmap(32, 32).toImage();
        QVERIFY(qAlpha(image.pixel(16, 16)) == 255);
    }
};

QTEST_MAIN(TrayMenuTest)
#include "test_tray_menu.moc"
