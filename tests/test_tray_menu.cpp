/*
 * Checks a tray menu from its item list to the window calls and theme choices that a click ends
 * in. Fakes stand in for the window, the StatusNotifierItem and the platform's icon, and the Tray
 * fixture wires them to a real VantrelTray while keeping plain pointers to the two it gives away.
 * A click enters as a QAction trigger, an item identifier or a notifier signal, and comes out in
 * the window's list of calls or the list of themes. Clicks count only between attach() and
 * detach(), whereas the choice of icon is checked without attaching.
 */
#include "app_icon.h"
#include "status_notifier.h"
#include "tray_commands.h"
#include "tray_icon.h"
#include "vantrel_tray.h"

#include <QMenu>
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
        // Calls are kept in order, so a test can tell a restore before showing from one after it.
        // The flags change too, so a later command meets the state that this one left.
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
    // Only recorded: neither flag changes, so a closed window still reports the visibility it had.
    void close() override { calls << "close"; }
};

// A StatusNotifierItem whose hosts come and go when the test says, and whose host clicks.
class FakeNotifier final : public StatusNotifier
{
public:
    explicit FakeNotifier(Visibility visibility = Visibility::Hidden)
        : m_visibility(visibility)
    {}
    Visibility visibility() const override { return m_visibility; }
    // Keeps the list as handed over, so a test can compare the identifiers a host would send back
    // with the tray's own.
    void setMenu(const QList<TrayMenuItem> &items) override { menu = items; }

    void setVisibility(Visibility visibility)
    {
        // Stored before the signal goes out, so a slot that asks visibility() instead of using the
        // argument gets the new value as well.
        m_visibility = visibility;
        emit visibilityChanged(visibility);
    }
    void hostClicks(int id) { emit menuItemClicked(id); }
    void hostAsksForMenu(const QPoint &at) { emit contextMenuRequested(at); }

    QList<TrayMenuItem> menu;

private:
    Visibility m_visibility;
};

// The platform's own icon, as the tray leaves it.
class FakeIcon final : public TrayIcon
{
public:
    void setVisible(bool visible) override
    {
        m_visible = visible;
        shown << visible;
    }
    bool isVisible() const override { return m_visible; }
    // The menu is borrowed, not owned: the fake keeps the pointer only for comparison and does not
    // delete it.
    void setMenu(QMenu *m) override { menu = m; }

    QMenu *menu = nullptr;
    QList<bool> shown;

private:
    bool m_visible = false;
};

// The tray with fakes of its parts, and the theme its commands chose.
struct Tray
{
    // The visibility has to be given here, because the notifier already holds it when VantrelTray
    // is constructed.
    explicit Tray(StatusNotifier::Visibility visibility = StatusNotifier::Visibility::Hidden)
    {
        auto ownedNotifier = std::make_unique<FakeNotifier>(visibility);
        auto ownedIcon = std::make_unique<FakeIcon>();
        // The plain pointers are taken before the moves below, which leave both unique_ptrs null.
        // They stay good only as long as the object they point to, which the tray now owns.
        notifier = ownedNotifier.get();
        icon = ownedIcon.get();
        // The callback captures this, so a Tray must stay where it was built: moved elsewhere, it
        // would still add themes to the old object.
        tray = std::make_unique<VantrelTray>(
            window, [this](ThemeMode mode) { themes << mode; }, std::move(ownedNotifier),
            std::move(ownedIcon));
    }

    // Members are destroyed in reverse order, so the tray goes first, while the window and the
    // theme list it refers to still exist. Keep the tray declared last.
    FakeWindow window;
    QList<ThemeMode> themes;
    FakeNotifier *notifier = nullptr;
    FakeIcon *icon = nullptr;
    std::unique_ptr<VantrelTray> tray;
};

} // namespace

Q_DECLARE_METATYPE(ThemeMode)

class TrayMenuTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. From here on any warning fails the test,
    // so an expected one must be announced with ignoreMessage.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void menuModel()
    {
        using Kind = TrayMenuItem::Kind;
        const QList<TrayMenuItem> items = buildTrayMenu();
        // Each tuple is key, kind, label and enabled, in menu order. Other tests pick items by
        // these positions: 0 toggle, 1 separator, 2 light, 3 dark, 4 system, 5 separator, 6 exit.
        const QList<std::tuple<QString, Kind, QString, bool>> expected{
            {"toggle", Kind::Normal, "Show/Hide Widget", true},
            {"", Kind::Separator, "", false},
            {"light", Kind::Normal, "Light Theme", true},
            {"dark", Kind::Normal, "Dark Theme", true},
            {"system", Kind::Normal, "System Theme", true},
            {"", Kind::Separator, "", false},
            {"exit", Kind::Normal, "Exit Application", true},
        };
        // Compared first because the loop indexes expected by the position in items; a longer menu
        // would read past its end.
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
        // The set drops duplicates, so two menus of 7 items give 14 entries only if no identifier
        // repeats, separators included.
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

        // Of the four toggle rows, only visible and not minimised expects a hide. The others
        // expect showActivated, with a restore before it when the window is minimised.
        QTest::addRow("toggle a visible window")
            << "toggle" << true << false << QStringList{"hide"} << QList<ThemeMode>{};
        QTest::addRow("toggle a hidden window")
            << "toggle" << false << false << QStringList{"showActivated"} << QList<ThemeMode>{};
        QTest::addRow("toggle a hidden, minimised window")
            << "toggle" << false << true << QStringList{"restore", "showActivated"}
            << QList<ThemeMode>{};
        // Mapped, and so visible to Qt, but nowhere to be seen: it comes back.
        QTest::addRow("toggle a shown, minimised window")
            << "toggle" << true << true << QStringList{"restore", "showActivated"}
            << QList<ThemeMode>{};
        QTest::addRow("light") << "light" << true << false << QStringList{}
                               << QList<ThemeMode>{ThemeMode::Light};
        QTest::addRow("dark") << "dark" << true << false << QStringList{}
                              << QList<ThemeMode>{ThemeMode::Dark};
        QTest::addRow("system") << "system" << true << false << QStringList{}
                                << QList<ThemeMode>{ThemeMode::System};
        QTest::addRow("exit") << "exit" << true << false << QStringList{"close"}
                              << QList<ThemeMode>{};
        // Separators carry an empty key, so this is what running one amounts to: no call and no
        // theme.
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
        // List comparison covers order and length, so an extra call fails as surely as a missing
        // one.
        QCOMPARE(window.calls, calls);
        QCOMPARE(chosen, themes);
    }

    // Through the real tray and menu: a click, reported by identifier, runs its item's command.
    void clicksRunTheirItems()
    {
        Tray t;
        QVERIFY(t.tray->menu() == nullptr); // installed when the root view attaches
        t.tray->attach();
        QVERIFY(t.tray->menu());
        QCOMPARE(t.icon->menu, t.tray->menu());

        // The actions stand in the same order as items(), so one index serves for both.
        const QList<QAction *> actions = t.tray->menu()->actions();
        QCOMPARE(actions.size(), 7);
        QVERIFY(actions[1]->isSeparator() && actions[5]->isSeparator());
        QCOMPARE(actions[3]->text(), QStringLiteral("Dark Theme"));
        QVERIFY(!actions[3]->isCheckable() && actions[3]->icon().isNull());

        actions[3]->trigger();
        QCOMPARE(t.themes, QList<ThemeMode>{ThemeMode::Dark});
        // This goes in by identifier instead of through the action; index 4 is the system theme.
        t.tray->itemClicked(t.tray->items()[4].id);
        QCOMPARE(t.themes, (QList<ThemeMode>{ThemeMode::Dark, ThemeMode::System}));
        t.tray->itemClicked(t.tray->items()[1].id); // separator: nothing
        t.tray->itemClicked(-1);                    // unknown: nothing
        // The fake window starts visible and not minimised, so the toggle expects exactly one
        // hide.
        actions[0]->trigger();
        QCOMPARE(t.window.calls, QStringList{"hide"});
        QCOMPARE(t.themes.size(), 2);

        // After detach nothing reaches the commands any more.
        t.tray->detach();
        // Index 2 is the light theme; had it reached the commands, the list would hold 3 themes.
        actions[2]->trigger();
        QCOMPARE(t.themes.size(), 2);
    }

    // The platform's own icon shows exactly while no host shows the StatusNotifierItem; before
    // the item knows, neither shows.
    void oneIconAtATime_data()
    {
        using V = StatusNotifier::Visibility;
        // The two lists run in parallel: ownIcon at a step is what the platform's icon must show
        // once the item has the visibility at that step.
        QTest::addColumn<QList<V>>("item");
        QTest::addColumn<QList<bool>>("ownIcon");

        QTest::addRow("shown nowhere") << QList<V>{V::Hidden} << QList<bool>{true};
        QTest::addRow("shown by a host") << QList<V>{V::Shown} << QList<bool>{false};
        QTest::addRow("not known yet, then shown")
            << QList<V>{V::Unknown, V::Shown} << QList<bool>{false, false};
        QTest::addRow("not known yet, then shown nowhere")
            << QList<V>{V::Unknown, V::Hidden} << QList<bool>{false, true};
        QTest::addRow("a host comes") << QList<V>{V::Hidden, V::Shown} << QList<bool>{true, false};
        QTest::addRow("the host goes") << QList<V>{V::Shown, V::Hidden} << QList<bool>{false, true};
        QTest::addRow("comes, goes and comes back")
            << QList<V>{V::Hidden, V::Shown, V::Hidden, V::Shown}
            << QList<bool>{true, false, true, false};
    }

    void oneIconAtATime()
    {
        using V = StatusNotifier::Visibility;
        QFETCH(QList<V>, item);
        QFETCH(QList<bool>, ownIcon);

        // The first state goes in through the constructor, so step 0 checks what the tray settles
        // on by itself; only later steps come as signals.
        Tray t(item.constFirst());
        for (qsizetype step = 0; step < item.size(); ++step) {
            if (step > 0)
                t.notifier->setVisibility(item.at(step));
            QVERIFY2(t.icon->isVisible() == ownIcon.at(step),
                     qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }

    // The host's clicks and menu requests reach the commands through the same menu, and only
    // while the tray is attached.
    void clicksFromTheHost()
    {
        Tray t(StatusNotifier::Visibility::Shown);
        t.tray->attach();
        QCOMPARE(t.notifier->menu.size(), 7);
        QCOMPARE(t.notifier->menu.at(3).label, QStringLiteral("Dark Theme"));
        QCOMPARE(t.notifier->menu.at(3).id, t.tray->items().at(3).id);

        t.notifier->hostClicks(t.tray->items().at(3).id);
        QCOMPARE(t.themes, QList<ThemeMode>{ThemeMode::Dark});
        t.notifier->hostClicks(t.tray->items().at(1).id); // separator
        t.notifier->hostClicks(-1);
        // Still the one theme from the dark click: neither the separator nor the unknown
        // identifier added any.
        QCOMPARE(t.themes.size(), 1);

        // The offscreen platform can neither raise the pop-up nor grab the keyboard for it.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            // Without these the warnings would fail the test through init(). An announced message
            // that does not come fails it too, hence the check of the platform.
            QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
            QTest::ignoreMessage(QtWarningMsg,
                                 "This plugin does not support grabbing the keyboard");
        }
        t.notifier->hostAsksForMenu(QPoint(30, 40));
        QVERIFY(t.tray->menu()->isVisible());
        // Hidden again so that the last check can only see a pop-up raised by the request after
        // detach().
        t.tray->menu()->hide();

        t.tray->detach();
        t.notifier->hostClicks(t.tray->items().at(2).id);
        QCOMPARE(t.themes.size(), 1);
        t.notifier->hostAsksForMenu(QPoint(30, 40));
        QVERIFY(!t.tray->menu()->isVisible());
    }

    void iconFileLoads()
    {
        const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/app_icon.ico");
        const QIcon icon(path);
        const QList<QSize> sizes = icon.availableSizes();
        // Asks for each listed size, but lets the file hold further ones.
        for (int size : appIconSizes())
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        // Not blank: the middle of the 32 px image is drawn.
        const QImage image = icon.pixmap(32, 32).toImage();
        QVERIFY(qAlpha(image.pixel(16, 16)) == 255);
    }
};

// QMenu is a widget and needs a QApplication, which this macro creates when the test is built with
// Qt Widgets.
QTEST_MAIN(TrayMenuTest)
#include "test_tray_menu.moc"
