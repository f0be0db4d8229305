/*
 * Builds the tray menu, chooses which tray icon is on show and carries clicks to the main window.
 * The choice follows the notifier's hasWatcher(), at construction and again on each
 * watcherChanged. attach() builds the menu once and hands it to the icon and the notifier; a click
 * from either comes to itemClicked() as an identifier, which is looked up in m_items to find the
 * key for TrayCommands::run(). A non-empty m_listeners marks the tray as attached, and clicks
 * signalled while it is empty are dropped.
 */
#include "tray_menu.h"

#include "shell_log.h"
#include "startup.h"
#include "status_notifier.h"
#include "vantrel_widget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

#include <atomic>

namespace {

int nextItemId()
{
    static std::atomic<int> counter{0};
    // Increments before returning, so the first identifier is 1 and differs from the default 0 of
    // a TrayMenuItem nobody filled in.
    return ++counter;
}

TrayMenuItem item(const char *key, const char *label)
{
    return {nextItemId(), QString::fromLatin1(key), TrayMenuItem::Kind::Normal,
            QString::fromLatin1(label), true};
}

TrayMenuItem separator()
{
    return {nextItemId(), QString(), TrayMenuItem::Kind::Separator, QString(), false};
}

} // namespace

QList<TrayMenuItem> buildTrayMenu()
{
    // A braced list is evaluated left to right, so the first call numbers the entries 1 to 7, with
    // the separators at 2 and 6; a second call goes on from 8.
    return {item("toggle", "Show/Hide Widget"), separator(),
            item("light", "Light Theme"),       item("dark", "Dark Theme"),
            item("system", "System Theme"),     separator(),
            item("exit", "Exit Application")};
}

bool WidgetWindowControl::isVisible() const
{
    return m_window.isVisible();
}

bool WidgetWindowControl::isMinimized() const
{
    return m_window.isMinimized();
}

void WidgetWindowControl::restore()
{
    // Only the minimised bit is removed: Minimized | Maximized becomes Maximized, not a normal
    // window.
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
}

// The leading :: is needed because this method hides the free function of the same name.
void WidgetWindowControl::showActivated()
{
    ::showActivated(m_window);
}

void WidgetWindowControl::hide()
{
    m_window.hide();
}

void WidgetWindowControl::close()
{
    m_window.close();
}

TrayCommands::TrayCommands(WindowControl &window, std::function<void(ThemeMode)> setThemeMode)
    : m_window(window)
    , m_setThemeMode(std::move(setThemeMode))
{}

void TrayCommands::run(const QString &key)
{
    if (key == QLatin1String("toggle")) {
        if (m_window.isVisible()) {
            m_window.hide();
            return;
        }
        if (m_window.isMinimized())
            m_window.restore();
        m_window.showActivated();
    } else if (key == QLatin1String("light")) {
        m_setThemeMode(ThemeMode::Light);
    } else if (key == QLatin1String("dark")) {
        m_setThemeMode(ThemeMode::Dark);
    } else if (key == QLatin1String("system")) {
        m_setThemeMode(ThemeMode::System);
    } else if (key == QLatin1String("exit")) {
        m_window.close();
    }
}

VantrelTray::VantrelTray(VantrelApp &app, QObject *parent)
    : VantrelTray(app, createStatusNotifier(iconPath()), parent)
{}

// m_commands keeps a reference to m_window, so m_window has to stay declared before it. The app is
// held by reference too and must outlive the tray.
VantrelTray::VantrelTray(VantrelApp &app, std::unique_ptr<StatusNotifier> notifier, QObject *parent)
    : QObject(parent)
    , m_app(app)
    , m_window(app)
    , m_commands(m_window, [&app](ThemeMode mode) { app.setThemeMode(mode); })
    , m_notifier(std::move(notifier))
{
    if (!QFileInfo::exists(iconPath()))
        qCDebug(lcShell) << "no tray icon file at" << iconPath();
    connect(m_notifier.get(), &StatusNotifier::watcherChanged, this, &VantrelTray::showInOneTray);
    connect(m_notifier.get(), &StatusNotifier::menuItemClicked, this, [this](int id) {
        if (!m_listeners.isEmpty())
            itemClicked(id);
    });
    connect(m_notifier.get(), &StatusNotifier::contextMenuRequested, this,
            [this](const QPoint &globalPos) {
                if (!m_listeners.isEmpty())
                    popUpMenu(globalPos);
            });
    // The first choice is made without waiting for a signal. There is no menu yet, so an icon made
    // here gets its menu later, in attach().
    showInOneTray();
}

VantrelTray::~VantrelTray()
{
    detach();
    // Take the icon out of the tray before the menu it points at goes.
    if (m_icon) {
        m_icon->hide();
        m_icon->setContextMenu(nullptr);
    }
}

void VantrelTray::showInOneTray()
{
    const bool qtIcon = !m_notifier->hasWatcher();
    // The icon is made at most once; after that, a watcher that comes hides it and one that goes
    // brings it back.
    if (qtIcon && !m_icon) {
        // No watcher now, so Qt settles on XEmbed for the rest of the process.
        m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->setIcon(QIcon(iconPath()));
        m_icon->setToolTip(QStringLiteral("Net Vantrel"));
        m_icon->setContextMenu(m_menu.get());
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            qCDebug(lcShell)
                << "no system tray yet: the menu opens with a right click on the panel";
    }
    qCDebug(lcShell) << (qtIcon ? "tray icon: Qt's" : "tray icon: our StatusNotifierItem");
    if (m_icon)
        m_icon->setVisible(qtIcon);
}

QString VantrelTray::iconPath()
{
    // Beside the executable in a build tree; in the share folder of an installation.
    const QDir appDir(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {QStringLiteral("assets/app_icon.ico"),
                                     QStringLiteral("../share/net-vantrel/assets/app_icon.ico")}) {
        // For an executable in /usr/bin the second candidate is
        // /usr/bin/../share/net-vantrel/assets/app_icon.ico, which cleanPath() shortens to
        // /usr/share/net-vantrel/assets/app_icon.ico.
        if (QFileInfo::exists(appDir.filePath(candidate)))
            return QDir::cleanPath(appDir.filePath(candidate));
    }
    // With neither file there, the build tree's path is returned all the same, so callers get a
    // path that may not exist.
    return appDir.filePath(QStringLiteral("assets/app_icon.ico"));
}

void VantrelTray::attach()
{
    // A second attach() without a detach() between would connect the panel twice and open the menu
    // twice for one click.
    if (!m_listeners.isEmpty())
        return;
    // A right press on the icon opens the menu through Qt itself; left clicks do nothing.
    m_listeners.append(connect(m_app.meter(), &VantrelWidget::contextMenuRequested, this,
                               &VantrelTray::popUpMenu));

    if (m_menu)
        return; // installed once, never changed
    m_items = buildTrayMenu();
    m_menu = std::make_unique<QMenu>();
    for (const TrayMenuItem &entry : std::as_const(m_items)) {
        if (entry.kind == TrayMenuItem::Kind::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(entry.label);
        action->setEnabled(entry.enabled);
        // The action's lambda outlives the loop, so it captures a copy of the identifier and not
        // the entry.
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (!m_listeners.isEmpty())
                itemClicked(id);
        });
    }
    if (m_icon)
        m_icon->setContextMenu(m_menu.get());
    // The notifier gets the very list kept in m_items, so the identifiers it reports back can be
    // found there.
    m_notifier->setMenu(m_items);
}

void VantrelTray::detach()
{
    for (const auto &c : std::as_const(m_listeners))
        disconnect(c);
    // Emptying the list is what turns clicks off; the menu and its identifiers stay for the next
    // attach().
    m_listeners.clear();
}

void VantrelTray::itemClicked(int id)
{
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(),
                                 [id](const TrayMenuItem &i) { return i.id == id; });
    // Separators carry identifiers as well but have no key to run.
    if (it == m_items.cend() || it->kind == TrayMenuItem::Kind::Separator)
        return;
    m_commands.run(it->key);
}

void VantrelTray::popUpMenu(const QPoint &globalPos)
{
    if (m_menu)
        m_menu->popup(globalPos);
}
