/*
 * Plays both the desktop and the tray host against a DBusStatusNotifier on a real session bus.
 * FakeWatcher stands in for the service that takes items, while the helpers below send the calls a
 * host would send and unpack the replies into the project's D-Bus types. Tests then compare those
 * replies, the item's own signals and its visibility. The bus must have no watcher at the start,
 * and the D-Bus types must be registered before the first reply is unpacked; initTestCase sees to
 * both. Much of this is asynchronous, so expected changes are polled for up to 10 s, and expected
 * silence is judged after a short wait.
 */
#include "app_icon.h"
#include "dbus_status_notifier.h"
#include "fake_clock.h"
#include "fake_watcher.h"
#include "tray_menu_item.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QIcon>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const auto watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const auto itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const auto menuInterface = QStringLiteral("com.canonical.dbusmenu");
const auto propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Built from the source directory fixed at compile time, so the tests find the icon whatever
// directory they are run from.
const auto iconPath = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/app_icon.ico");

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

// Sends one method call to the item and waits for the reply, at most 10 s. The result may be an
// error message, so callers check its type or its arguments before using it.
QDBusMessage call(const DBusStatusNotifier &item, const char *path, const QString &interface,
                  const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(item.busName(), QString::fromLatin1(path),
                                                          interface, method);
    message.setArguments(arguments);
    // BlockWithGui keeps the event loop running during the wait. An item living in this same
    // thread needs that loop to answer; a plain blocking call could hold it up until the timeout.
    return bus().call(message, QDBus::BlockWithGui, 10000);
}

// Reads one property with the standard Get call. An error or an empty reply gives an invalid
// QVariant, which then fails the caller's comparison instead of crashing here.
QVariant readProperty(const DBusStatusNotifier &item, const char *path, const QString &interface,
                      const QString &name)
{
    const QDBusMessage reply =
        call(item, path, propertiesInterface, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get returns its value inside a D-Bus variant, so there is one wrapper to take off before the
    // value itself.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

// Structures, arrays of structures and maps arrive as an undecoded QDBusArgument; this decodes one
// into T. Plain strings and numbers arrive decoded and must not be passed through here.
template<typename T> T demarshalled(const QVariant &value)
{
    return qdbus_cast<T>(value.value<QDBusArgument>());
}

// A child of a menu layout is a variant holding a structure, so it takes two steps: off with the
// QDBusVariant, then decode the layout inside.
DBusMenuLayout layoutOf(const QVariant &child)
{
    return demarshalled<DBusMenuLayout>(qvariant_cast<QDBusVariant>(child).variant());
}

// "label" of each child of the menu's root, "-" for a separator.
QStringList labels(const DBusMenuLayout &root)
{
    // Separators are told by their "type" property, not by an empty label, so an entry that lost
    // its label would show up as an empty string and not pass for a separator.
    QStringList result;
    for (const QDBusVariant &child : root.children) {
        const DBusMenuLayout entry = layoutOf(QVariant::fromValue(child));
        result << (entry.properties.value(QStringLiteral("type")).toString() ==
                           QLatin1String("separator")
                       ? QStringLiteral("-")
                       : entry.properties.value(QStringLiteral("label")).toString());
    }
    return result;
}

// Asks for the menu below parent, where 0 is the root. A depth of -1 means all levels and 0 the
// parent alone; an empty names list asks for all properties.
DBusMenuLayout getLayout(const DBusStatusNotifier &item, int parent, int depth,
                         const QStringList &names, uint *revision = nullptr)
{
    const QDBusMessage reply = call(item, DBusStatusNotifier::MenuPath, menuInterface,
                                    QStringLiteral("GetLayout"), {parent, depth, names});
    // A good reply is the revision followed by the layout. Anything else, an error included, gives
    // a default layout and leaves *revision as the caller set it.
    if (reply.arguments().size() != 2)
        return {};
    if (revision)
        *revision = reply.arguments().at(0).toUInt();
    return demarshalled<DBusMenuLayout>(reply.arguments().at(1));
}

// Gives the id of the first entry with this label, or -1 when there is none.
int idOf(const QList<TrayMenuItem> &items, const QString &label)
{
    for (const TrayMenuItem &item : items) {
        if (item.label == label)
            return item.id;
    }
    return -1;
}

} // namespace

// QtTest runs the private slots as tests, in the order they are declared, with init before each
// and initTestCase once ahead of them all. Each test makes its own item, so no item state carries
// over.
class StatusNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    // Makes an unexpected warning, such as one from Qt's D-Bus code about an unknown type, fail
    // the test that caused it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void initTestCase()
    {
        // Both checks guard the tests' assumptions. Without a bus nothing can be called, and a
        // desktop's real watcher would own the name the fake one needs and would take the test
        // items into the user's tray.
        QVERIFY2(bus().isConnected(), "needs a session bus: run under dbus-run-session");
        QVERIFY2(!bus().interface()->isServiceRegistered(watcherService),
                 "a StatusNotifierWatcher is already on this bus: run under dbus-run-session");
        // Has to come before the first call that carries one of the project's structures: QtDBus
        // can marshal and unpack custom types only once they are registered.
        registerStatusNotifierTypes();
    }

    // --- whether a host shows the item -------------------------------------------------------

    // Each row is what happens on the desktop, one step at a time, and what the item makes of it
    // after each ("-" before the item is made): the visibility it settles on. Every change it
    // announces on the way is one of those.
    void visibility_data()
    {
        // The steps are a small language read by visibility(). "start" and "replace" bring a new
        // watcher, and the words after them, such as "without host" or "refusing", set how it
        // behaves. The two lists of a row must be equally long, since they are read by the same
        // index.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("after");

        QTest::addRow("no watcher") << QStringList{"item"} << QStringList{"Hidden"};
        QTest::addRow("a watcher with a host, there first")
            << QStringList{"start", "item"} << QStringList{"-", "Shown"};
        QTest::addRow("a watcher with a host, coming later")
            << QStringList{"item", "start"} << QStringList{"Hidden", "Shown"};
        QTest::addRow("a watcher without a host")
            << QStringList{"start without host", "item"} << QStringList{"-", "Hidden"};
        QTest::addRow("a host comes later")
            << QStringList{"start without host", "item", "host comes"}
            << QStringList{"-", "Hidden", "Shown"};
        QTest::addRow("the host goes")
            << QStringList{"start", "item", "host goes"} << QStringList{"-", "Shown", "Hidden"};
        QTest::addRow("the host property turns false, then true")
            << QStringList{"start", "item", "property false", "property true"}
            << QStringList{"-", "Shown", "Hidden", "Shown"};
        QTest::addRow("the registration is refused")
            << QStringList{"start refusing", "item"} << QStringList{"-", "Hidden"};
        QTest::addRow("the registration is never answered")
            << QStringList{"start unanswered", "item"} << QStringList{"-", "Hidden"};
        QTest::addRow("the watcher goes and another comes")
            << QStringList{"start", "item", "stop", "start"}
            << QStringList{"-", "Shown", "Hidden", "Shown"};
        // The last two states are equal, so only Shown and Hidden may be announced: the new
        // watcher must not make the item look shown for a moment.
        QTest::addRow("the watcher goes and one without a host comes")
            << QStringList{"start", "item", "stop", "start without host"}
            << QStringList{"-", "Shown", "Hidden", "Hidden"};
        // The name never lacks an owner: the item stays shown while the new one answers.
        QTest::addRow("another watcher takes the name over")
            << QStringList{"start", "item", "replace"} << QStringList{"-", "Shown", "Shown"};
        // Here the item may leave Shown only once, and for Hidden. Passing through Unknown while
        // the new watcher answers would be an extra announcement and fail the row.
        QTest::addRow("another watcher that refuses takes the name over")
            << QStringList{"start", "item", "replace refusing"}
            << QStringList{"-", "Shown", "Hidden"};
    }

    void visibility()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, after);

        // Locals are destroyed in reverse order: the spy goes first, then the item, then the
        // watchers, and the clock last. Keep the clock above the item, which is given it on
        // construction.
        FakeClock clock;
        // Replaced and stopped watchers stay in the list until the end of the test; the steps act
        // on the newest, at the back.
        std::vector<std::unique_ptr<FakeWatcher>> watchers;
        std::unique_ptr<DBusStatusNotifier> item;
        std::unique_ptr<QSignalSpy> changes;
        const auto meta = QMetaEnum::fromType<StatusNotifier::Visibility>();
        // Turns the enum into its key, so that the table can hold plain words and a failure prints
        // "Shown" and not a number.
        const auto name = [&meta](StatusNotifier::Visibility v) {
            return QString::fromLatin1(meta.valueToKey(int(v)));
        };
        QStringList settled;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            if (step == QLatin1String("item")) {
                // The spy can be attached only after the constructor has returned. The row "no
                // watcher" expects Hidden to be announced, so the item must not settle and
                // announce while it is being constructed.
                item = std::make_unique<DBusStatusNotifier>(iconPath, clock,
                                                            QStringLiteral("item-visibility"));
                changes =
                    std::make_unique<QSignalSpy>(item.get(), &StatusNotifier::visibilityChanged);
            } else if (step.startsWith(QLatin1String("start")) ||
                       step.startsWith(QLatin1String("replace"))) {
                // The count of earlier watchers numbers the name: watcher-0, then watcher-1. This
                // keeps a replacement apart from the one it replaces, which is still alive.
                auto watcher =
                    std::make_unique<FakeWatcher>(QStringLiteral("watcher-%1").arg(watchers.size()),
                                                  !step.contains(QLatin1String("without host")));
                // The behaviour is set before start(), because an item already on the bus may ask
                // to be registered as soon as the watcher's name appears.
                if (step.contains(QLatin1String("refusing")))
                    watcher->setRegistrations(FakeWatcher::Registrations::Refused);
                if (step.contains(QLatin1String("unanswered")))
                    watcher->setRegistrations(FakeWatcher::Registrations::Unanswered);
                // True only for "replace": the new watcher then takes the name from the present
                // owner, without a "stop" that would leave it free in between.
                QVERIFY(watcher->start(step.startsWith(QLatin1String("replace"))));
                watchers.push_back(std::move(watcher));
            } else if (step == QLatin1String("stop")) {
                watchers.back()->stop();
            } else if (step.startsWith(QLatin1String("host"))) {
                // "host goes" is the other step with this prefix, and gives false.
                watchers.back()->setHost(step == QLatin1String("host comes"));
            } else if (step.startsWith(QLatin1String("property"))) {
                watchers.back()->setHostQuietly(step.endsWith(QLatin1String("true")));
            }
            // Before the item exists there is nothing to look at. Skipping here also keeps the "-"
            // placeholders out of the settled list.
            if (!item)
                continue;
            // Whatever watcher there is has been asked to take the item.
            if (!watchers.empty() && step != QLatin1String("stop"))
                QTRY_COMPARE_WITH_TIMEOUT(watchers.back()->registered, QStringList{item->busName()},
                                          10000);
            // Polls, because the change depends on messages still crossing the bus. For a step
            // that expects no change this passes at once; a late flicker is left to the comparison
            // after the loop.
            QTRY_COMPARE_WITH_TIMEOUT(name(item->visibility()), after.at(i), 10000);
            // Keeps changes only, since a repeated state is not announced. For example, Shown,
            // Hidden, Hidden after the item is made becomes Shown, Hidden.
            if (settled.isEmpty() || settled.constLast() != after.at(i))
                settled << after.at(i);
        }
        // Anything announced late, a flicker on the way included, would be seen by now.
        QTest::qWait(200);
        QStringList announced;
        for (const QList<QVariant> &change : std::as_const(*changes))
            announced << name(change.at(0).value<StatusNotifier::Visibility>());
        // Compares the whole sequence, so a missing, doubled or passing state fails even when the
        // final one is right.
        QCOMPARE(announced, settled);
    }

    // A watcher that answers nothing does not leave the tray without an icon: once the first
    // answers are late, the item counts as shown nowhere, until a host does show it.
    void settlesWhenTheWatcherIsSilent()
    {
        FakeClock clock;
        FakeWatcher watcher(QStringLiteral("watcher-silent"));
        watcher.setRegistrations(FakeWatcher::Registrations::Unanswered);
        QVERIFY(watcher.start());
        DBusStatusNotifier item(iconPath, clock, QStringLiteral("item-silent"));
        // Waits until the request has reached the watcher, so that the Unknown below means "asked,
        // no answer yet" and not "not asked yet".
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registered, QStringList{item.busName()}, 10000);
        QCOMPARE(item.visibility(), StatusNotifier::Visibility::Unknown);
        // Tests both sides of the limit: at SettleMs - 1 the item must still be undecided, and the
        // one millisecond more must settle it. The clock is moved by hand, so the test does not
        // have to wait that long.
        clock.advance(DBusStatusNotifier::SettleMs - 1);
        QCOMPARE(item.visibility(), StatusNotifier::Visibility::Unknown);
        clock.advance(1);
        QCOMPARE(item.visibility(), StatusNotifier::Visibility::Hidden);
    }

    // The refusal is said, with the watcher's own name for it.
    void saysWhyTheWatcherRefused()
    {
        FakeClock clock;
        FakeWatcher watcher(QStringLiteral("watcher-refusing"));
        watcher.setRegistrations(FakeWatcher::Registrations::Refused);
        QVERIFY(watcher.start());
        // The refusal is logged at debug level, so the category is switched on for this test to
        // let the message through.
        QLoggingCategory::setFilterRules(QStringLiteral("net-vantrel.shell.debug=true"));
        // Has to be set up before the item is made, which starts the registration. QtTest also
        // fails the test if the message never comes, so this is the actual check. The error name
        // is escaped because the dots in it would otherwise match any character.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("refused the item: \"") +
                                           QRegularExpression::escape(FakeWatcher::RefusedError)));
        DBusStatusNotifier item(iconPath, clock, QStringLiteral("item-refused"));
        QTRY_COMPARE_WITH_TIMEOUT(item.visibility(), StatusNotifier::Visibility::Hidden, 10000);
        // An empty rule set takes the debug output away again for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
    }

    // Hosts forget an item when its name leaves the bus.
    void itemLeavesTheBusWithTheNotifier()
    {
        auto item = std::make_unique<DBusStatusNotifier>(iconPath, SteadyClock::instance(),
                                                         QStringLiteral("item-gone"));
        // Kept as a copy, because the item that could tell its name is gone by the time the name
        // is looked up again.
        const QString name = item->busName();
        QVERIFY(bus().interface()->isServiceRegistered(name));
        item.reset();
        // The bus handles the departure in its own time, so the name may stay registered for a
        // moment after the item is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!bus().interface()->isServiceRegistered(name), 10000);
    }

    // --- what hosts read ------------------------------------------------------------------------

    void itemProperties_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");

        // waybar rejects an item whose Id, Category or Status is empty; Plasma lists Title.
        QTest::addRow("Id") << "Id" << QVariant(QStringLiteral("net-vantrel"));
        QTest::addRow("Title") << "Title" << QVariant(QStringLiteral("Net Vantrel"));
        QTest::addRow("Category") << "Category" << QVariant(QStringLiteral("ApplicationStatus"));
        QTest::addRow("Status") << "Status" << QVariant(QStringLiteral("Active"));
        QTest::addRow("ItemIsMenu") << "ItemIsMenu" << QVariant(false);
        QTest::addRow("WindowId") << "WindowId" << QVariant(0);
        // A name would win over the pixmaps where the host has an icon theme.
        QTest::addRow("IconName") << "IconName" << QVariant(QString());
        // The expected value is an object path, a D-Bus type of its own. A plain string "/MenuBar"
        // would not compare equal, nor would a host take it for a path.
        QTest::addRow("Menu") << "Menu"
                              << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/MenuBar")));
    }

    void itemProperties()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        DBusStatusNotifier item(iconPath, SteadyClock::instance(),
                                QStringLiteral("item-properties"));
        // Get and GetAll are checked against the same expected value, so a property that answers
        // one by one but is left out of the full map, or differs there, fails its row.
        QCOMPARE(readProperty(item, DBusStatusNotifier::ItemPath, itemInterface, name), expected);

        // Hosts that read them all at once (waybar, Plasma) see the same.
        const QDBusMessage all = call(item, DBusStatusNotifier::ItemPath, propertiesInterface,
                                      QStringLiteral("GetAll"), {itemInterface});
        QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
        // GetAll replies with a map, which arrives undecoded. A name that is not in it gives an
        // invalid QVariant in the comparison below.
        const QVariantMap map = demarshalled<QVariantMap>(all.arguments().constFirst());
        QCOMPARE(map.value(name), expected);
    }

    void toolTipSaysTheName()
    {
        DBusStatusNotifier item(iconPath, SteadyClock::instance(), QStringLiteral("item-tooltip"));
        // The tooltip is a structure of icon name, icon images, title and description, so it has
        // to be decoded before its parts can be compared.
        const SniToolTip toolTip = demarshalled<SniToolTip>(readProperty(
            item, DBusStatusNotifier::ItemPath, itemInterface, QStringLiteral("ToolTip")));
        QCOMPARE(toolTip.title, QStringLiteral("Net Vantrel"));
        QCOMPARE(toolTip.description, QString());
    }

    // Every size of the icon file, each pixel as A, R, G, B bytes in that order.
    void iconPixmapsInNetworkOrder()
    {
        DBusStatusNotifier item(iconPath, SteadyClock::instance(), QStringLiteral("item-icon"));
        const auto images = demarshalled<QList<SniImage>>(readProperty(
            item, DBusStatusNotifier::ItemPath, itemInterface, QStringLiteral("IconPixmap")));
        QList<int> sizes;
        for (const SniImage &image : images) {
            // The images are square with 4 bytes to a pixel and no padding between rows; a 32 px
            // image is 32 * 32 * 4 = 4096 bytes. The pixel offsets further down rely on this.
            QCOMPARE(image.width, image.height);
            QCOMPARE(image.pixels.size(), qsizetype(image.width) * image.height * 4);
            sizes << image.width;
        }
        // Both lists are sorted because the order of the sizes is not what this test is about; a
        // missing or doubled size still shows.
        std::sort(sizes.begin(), sizes.end());
        QList<int> expectedSizes = appIconSizes();
        std::sort(expectedSizes.begin(), expectedSizes.end());
        QCOMPARE(sizes, expectedSizes);

        const auto it = std::find_if(images.cbegin(), images.cend(),
                                     [](const SniImage &image) { return image.width == 32; });
        QVERIFY(it != images.cend());
        // Loads the same file through QIcon as an independent reference. QIcon may return a
        // smaller pixmap than asked for, so its size is checked before pixels are compared.
        const QImage reference = QIcon(iconPath).pixmap(32, 32).toImage();
        QCOMPARE(reference.size(), QSize(32, 32));
        // Takes three sample points. The point (8, 24) lies at byte (24 * 32 + 8) * 4 = 3104, and
        // swapping x and y would land at (8 * 32 + 24) * 4 = 1120.
        for (const QPoint at : {QPoint(16, 16), QPoint(8, 24), QPoint(0, 0)}) {
            const QRgb want = reference.pixel(at);
            // Read as unsigned bytes: where char is signed, a value such as 255 would become -1
            // and never match qAlpha and the others, which give 0 to 255.
            const auto *bytes = reinterpret_cast<const uchar *>(it->pixels.constData()) +
                                (at.y() * 32 + at.x()) * 4;
            const QList<int> got{bytes[0], bytes[1], bytes[2], bytes[3]};
            // Spelled out channel by channel, so the check holds on any machine. A QRgb copied
            // straight from memory on a little-endian one would give B, G, R, A instead.
            const QList<int> expected{qAlpha(want), qRed(want), qGreen(want), qBlue(want)};
            QCOMPARE(got, expected);
        }
    }

    // The images are read from the icon file when a host asks for them, not kept from the
    // start: an item made before its file is in place shows the file once it is, and a file put
    // in its place shows as it now is, read after read.
    void iconPixmapReadWhenAsked()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("app_icon.ico"));
        DBusStatusNotifier item(path, SteadyClock::instance(), QStringLiteral("item-icon-asked"));
        QTRY_VERIFY_WITH_TIMEOUT(!item.busName().isEmpty(), 10000);
        // Each call is a fresh property read over the bus, so two calls in a row show whether the
        // second still agrees with the first.
        const auto widths = [&item] {
            QList<int> result;
            const auto images = demarshalled<QList<SniImage>>(readProperty(
                item, DBusStatusNotifier::ItemPath, itemInterface, QStringLiteral("IconPixmap")));
            for (const SniImage &image : images)
                result << image.width;
            return result;
        };
        // There is no file yet: the host gets an empty list, and since init fails on warnings, the
        // item must not log one about it either.
        QCOMPARE(widths(), QList<int>());

        // Truncate drops the old contents, so a shorter file leaves no tail of the longer one
        // behind. The QFile is closed when the lambda returns, which puts the data on disk before
        // the next read.
        const auto write = [&path](const QList<int> &sizes) {
            QList<QImage> images;
            for (const int size : sizes)
                images << drawAppIcon(size);
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(encodeIco(images)) > 0;
        };
        QVERIFY(write({16, 32}));
        QCOMPARE(widths(), (QList<int>{16, 32}));
        QCOMPARE(widths(), (QList<int>{16, 32}));
        // One size replaces two, so an answer kept from the earlier reads would show up as 16 and
        // 32.
        QVERIFY(write({24}));
        QCOMPARE(widths(), QList<int>{24});
    }

    // Hosts built on introspection (Qt's QDBusInterface among them) see a property only if it
    // is listed with its type.
    void introspection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        // The kind is the name of the XML element to look for: property, method or signal. An
        // empty type means that only the presence of the member is checked, as methods and signals
        // carry their types on their arguments.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");

        const QString item = QStringLiteral("/StatusNotifierItem");
        const QString menu = QStringLiteral("/MenuBar");
        // The signature reads as an array of structures, each with two integers, the width and
        // height, and an array of bytes for the pixels.
        QTest::addRow("IconPixmap") << item << itemInterface << "property"
                                    << "IconPixmap"
                                    << "a(iiay)";
        QTest::addRow("ToolTip") << item << itemInterface << "property"
                                 << "ToolTip"
                                 << "(sa(iiay)ss)";
        QTest::addRow("Title") << item << itemInterface << "property"
                               << "Title"
                               << "s";
        QTest::addRow("Menu") << item << itemInterface << "property"
                              << "Menu"
                              << "o";
        QTest::addRow("ContextMenu") << item << itemInterface << "method"
                                     << "ContextMenu"
                                     << "";
        QTest::addRow("Activate") << item << itemInterface << "method"
                                  << "Activate"
                                  << "";
        QTest::addRow("NewIcon") << item << itemInterface << "signal"
                                 << "NewIcon"
                                 << "";
        QTest::addRow("GetLayout") << menu << menuInterface << "method"
                                   << "GetLayout"
                                   << "";
        QTest::addRow("Event") << menu << menuInterface << "method"
                               << "Event"
                               << "";
        QTest::addRow("LayoutUpdated") << menu << menuInterface << "signal"
                                       << "LayoutUpdated"
                                       << "";
        QTest::addRow("Version") << menu << menuInterface << "property"
                                 << "Version"
                                 << "u";
    }

    void introspection()
    {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, type);

        DBusStatusNotifier item(iconPath, SteadyClock::instance(),
                                QStringLiteral("item-introspection"));
        // Built by hand because the path comes from the table as a QString, while call() takes the
        // path constants as C strings.
        QDBusMessage message = QDBusMessage::createMethodCall(
            item.busName(), path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect"));
        const QDBusMessage reply = bus().call(message, QDBus::BlockWithGui, 10000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

        QXmlStreamReader xml(reply.arguments().constFirst().toString());
        QString currentInterface;
        bool found = false;
        // Members are nested in their interface element, so the loop remembers the last interface
        // it entered and accepts a match only inside the wanted one. It stops at the first match,
        // or at the end of the document or a parse error, where atEnd() turns true.
        while (!xml.atEnd() && !found) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto attributes = xml.attributes();
            if (xml.name() == QLatin1String("interface"))
                currentInterface = attributes.value(QLatin1String("name")).toString();
            else if (currentInterface == interface && xml.name() == kind &&
                     attributes.value(QLatin1String("name")) == name)
                found = type.isEmpty() || attributes.value(QLatin1String("type")) == type;
        }
        QVERIFY2(
            found,
            qPrintable(QStringLiteral("%1 %2 %3 %4 at %5").arg(interface, kind, name, type, path)));
    }

    // --- the menu -------------------------------------------------------------------------------

    void menuLayout()
    {
        DBusStatusNotifier item(iconPath, SteadyClock::instance(), QStringLiteral("item-menu"));
        // The revision before the menu is set gives the later one something to be compared with;
        // hosts use a rising number to tell that their copy is old.
        uint before = 0;
        DBusMenuLayout root = getLayout(item, 0, -1, {}, &before);
        QCOMPARE(root.id, 0);
        QCOMPARE(root.properties.value(QStringLiteral("children-display")).toString(),
                 QStringLiteral("submenu"));
        QVERIFY(root.children.isEmpty()); // no menu until the tray attaches

        QSignalSpy updated(&item, &DBusStatusNotifier::menuLayoutChanged);
        const QList<TrayMenuItem> items = buildTrayMenu();
        item.setMenu(items);
        uint after = 0;
        root = getLayout(item, 0, -1, {}, &after);
        // Only a rise is asked for, not a certain number, while the change itself must be
        // signalled exactly once.
        QVERIFY(after > before);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(labels(root), (QStringList{"Show/Hide Widget", "-", "Light Theme", "Dark Theme",
                                            "System Theme", "-", "Exit Application"}));
        // Entries are matched by position, as the layout has to keep the order of the list. The
        // label check above has already returned if the seven children were not there. Separators
        // are not asked for "enabled".
        for (qsizetype i = 0; i < items.size(); ++i) {
            const DBusMenuLayout entry = layoutOf(QVariant::fromValue(root.children.at(i)));
            QCOMPARE(entry.id, items.at(i).id);
            QVERIFY(entry.children.isEmpty());
            QCOMPARE(entry.properties.value(QStringLiteral("visible")).toBool(), true);
            if (items.at(i).kind == TrayMenuItem::Kind::Normal)
                QCOMPARE(entry.properties.value(QStringLiteral("enabled")).toBool(), true);
        }

        // Asked for some properties only, the entries carry those only.
        root = getLayout(item, 0, 1, {QStringLiteral("label")});
        // Index 3 is Dark Theme, after Show/Hide Widget, the first separator and Light Theme.
        const DBusMenuLayout dark = layoutOf(QVariant::fromValue(root.children.at(3)));
        QCOMPARE(dark.properties.keys(), QStringList{QStringLiteral("label")});
        QCOMPARE(dark.properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Dark Theme"));
        // Depth 0: the root alone.
        QVERIFY(getLayout(item, 0, 0, {}).children.isEmpty());
        // One entry as the parent.
        const int exitId = idOf(items, QStringLiteral("Exit Application"));
        // A leaf can be asked for as well, and the answer is then the entry itself and not the
        // root.
        const DBusMenuLayout exit = getLayout(item, exitId, -1, {});
        QCOMPARE(exit.id, exitId);
        QCOMPARE(exit.properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Exit Application"));

        // Asks for the separator and the exit entry in one call, and the checks below expect the
        // answers in the order of the ids. The id list is wrapped explicitly so that it travels as
        // an array of integers.
        const QDBusMessage group = call(
            item, DBusStatusNotifier::MenuPath, menuInterface, QStringLiteral("GetGroupProperties"),
            {QVariant::fromValue(QList<int>{items.at(1).id, exitId}),
             QStringList{QStringLiteral("type"), QStringLiteral("label")}});
        const auto properties =
            demarshalled<QList<DBusMenuItemProperties>>(group.arguments().constFirst());
        QCOMPARE(properties.size(), 2);
        QCOMPARE(properties.at(0).properties.value(QStringLiteral("type")).toString(),
                 QStringLiteral("separator"));
        QCOMPARE(properties.at(1).properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Exit Application"));
    }

    // Hosts learn of a new menu from the LayoutUpdated signal.
    void layoutUpdatedOnTheBus()
    {
        DBusStatusNotifier item(iconPath, SteadyClock::instance(),
                                QStringLiteral("item-layout-signal"));
        QSignalSpy local(&item, &DBusStatusNotifier::menuLayoutChanged);
        // Listens on the bus as a host would, so the signal's path, interface, name and argument
        // types all have to be right for it to arrive. A mismatch leaves the list empty and the
        // wait below runs out.
        QVERIFY(bus().connect(item.busName(), QString::fromLatin1(DBusStatusNotifier::MenuPath),
                              menuInterface, QStringLiteral("LayoutUpdated"), this,
                              SLOT(layoutUpdated(uint, int))));
        // The list is a member and outlives a single test, so it is emptied before the change that
        // is to be counted.
        m_layoutUpdates.clear();
        item.setMenu(buildTrayMenu());
        QTRY_COMPARE_WITH_TIMEOUT(m_layoutUpdates.size(), 1, 10000);
        // The number sent to hosts has to be the item's current revision, or they could not tell
        // which layout the signal speaks of.
        QCOMPARE(m_layoutUpdates.constFirst(), item.menuRevision());
        bus().disconnect(item.busName(), QString::fromLatin1(DBusStatusNotifier::MenuPath),
                         menuInterface, QStringLiteral("LayoutUpdated"), this,
                         SLOT(layoutUpdated(uint, int)));
    }

    void events_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("eventId");
        QTest::addColumn<bool>("clicks");

        // Only "clicked" on an entry that can be chosen counts as a click. The other rows change
        // one thing each: the event, or the entry it is aimed at.
        QTest::addRow("clicked on Dark Theme") << "Dark Theme"
                                               << "clicked" << true;
        QTest::addRow("clicked on Exit Application") << "Exit Application"
                                                     << "clicked" << true;
        QTest::addRow("hovered") << "Dark Theme"
                                 << "hovered" << false;
        QTest::addRow("opened") << "Show/Hide Widget"
                                << "opened" << false;
        QTest::addRow("clicked on a separator") << "-"
                                                << "clicked" << false;
        QTest::addRow("clicked on an unknown entry") << "?"
                                                     << "clicked" << false;
    }

    void events()
    {
        QFETCH(QString, label);
        QFETCH(QString, eventId);
        QFETCH(bool, clicks);

        DBusStatusNotifier item(iconPath, SteadyClock::instance(), QStringLiteral("item-events"));
        const QList<TrayMenuItem> items = buildTrayMenu();
        item.setMenu(items);
        // "-" and "?" are placeholders for entries that cannot be looked up by label. The first
        // becomes the separator at index 1, the second an id that is not in the menu.
        int id = idOf(items, label);
        if (label == QLatin1String("-"))
            id = items.at(1).id;
        else if (label == QLatin1String("?"))
            id = 999999;
        QSignalSpy clicked(&item, &StatusNotifier::menuItemClicked);
        // The arguments are the id, the event, a variant with data and a timestamp. The timestamp
        // is written 0u because the method takes an unsigned integer, and a signed one would
        // change the call's signature.
        const QDBusMessage reply =
            call(item, DBusStatusNotifier::MenuPath, menuInterface, QStringLiteral("Event"),
                 {id, eventId, QVariant::fromValue(QDBusVariant(QString())), 0u});
        // Even an event on a separator or an unknown entry gets a normal reply and not an error;
        // it just has no effect.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        if (clicks) {
            QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 10000);
            QCOMPARE(clicked.at(0).at(0).toInt(), id);
        } else {
            // That nothing happens can be seen only after giving it time to happen, as a click may
            // be passed on after the reply has been sent.
            QTest::qWait(100);
            QCOMPARE(clicked.size(), 0);
        }
    }

    void eventGroupNamesUnknownEntries()
    {
        DBusStatusNotifier item(iconPath, SteadyClock::instance(),
                                QStringLiteral("item-event-group"));
        const QList<TrayMenuItem> items = buildTrayMenu();
        item.setMenu(items);
        const int light = idOf(items, QStringLiteral("Light Theme"));
        // One known and one unknown id in a single call: the reply must list just 424242, and the
        // click on Light Theme must still get through, so a bad entry does not spoil the group.
        const QList<DBusMenuEvent> events{
            {light, QStringLiteral("clicked"), QDBusVariant(QString()), 0},
            {424242, QStringLiteral("clicked"), QDBusVariant(QString()), 0}};
        QSignalSpy clicked(&item, &StatusNotifier::menuItemClicked);
        const QDBusMessage reply =
            call(item, DBusStatusNotifier::MenuPath, menuInterface, QStringLiteral("EventGroup"),
                 {QVariant::fromValue(events)});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(demarshalled<QList<int>>(reply.arguments().constFirst()), QList<int>{424242});
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 10000);
        QCOMPARE(clicked.at(0).at(0).toInt(), light);
    }

    // A right click in hosts without a menu of their own asks for ours; a left click is nothing.
    void hostRequests()
    {
        DBusStatusNotifier item(iconPath, SteadyClock::instance(), QStringLiteral("item-requests"));
        item.setMenu(buildTrayMenu());
        QSignalSpy menu(&item, &StatusNotifier::contextMenuRequested);
        QSignalSpy clicked(&item, &StatusNotifier::menuItemClicked);

        // Activate goes first and with other coordinates. If it asked for a menu too, there would
        // be two requests, or the first would be at (12, 34).
        QCOMPARE(call(item, DBusStatusNotifier::ItemPath, itemInterface, QStringLiteral("Activate"),
                      {12, 34})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(call(item, DBusStatusNotifier::ItemPath, itemInterface,
                      QStringLiteral("ContextMenu"), {120, 340})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(menu.size(), 1, 10000);
        // The host's coordinates must come through unchanged, since the menu is to open where the
        // user clicked.
        QCOMPARE(menu.at(0).at(0).toPoint(), QPoint(120, 340));
        QCOMPARE(clicked.size(), 0);
    }

public slots:
    // Public, because QtTest would run a private slot as a test. The parameter types must match
    // the SLOT(layoutUpdated(uint, int)) strings used to connect it.
    void layoutUpdated(uint revision, int parent)
    {
        // Parent 0 is the root, so only updates of the whole menu are recorded.
        if (parent == 0)
            m_layoutUpdates.append(revision);
    }

private:
    QList<uint> m_layoutUpdates;
};

// Needs a GUI application, not just a core one, because the icon tests draw and load pixmaps.
QTEST_MAIN(StatusNotifierTest)
#include "test_status_notifier.moc"
