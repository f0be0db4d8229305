#include "vantrel_tray.h"

#include "shell_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QWindow>

namespace {

const auto toolTip = QStringLiteral("Net Vantrel");

} // namespace

VantrelTray::VantrelTray(WindowControl &window, std::function<void(ThemeMode)> setThemeMode,
                         QObject *parent)
    : VantrelTray(window, std::move(setThemeMode), createStatusNotifier(iconPath()),
                  createTrayIcon(iconPath(), toolTip), parent)
{}

VantrelTray::VantrelTray(WindowControl &window, std::function<void(ThemeMode)> setThemeMode,
                         std::unique_ptr<StatusNotifier> notifier, std::unique_ptr<TrayIcon> icon,
                         QObject *parent)
    : QObject(parent)
    , m_commands(window, std::move(setThemeMode))
    , m_notifier(std::move(notifier))
    , m_icon(std::move(icon))
{
    if (!QFileInfo::exists(iconPath()))
        qCDebug(lcShell) << "no tray icon file at" << iconPath();
    connect(m_notifier.get(), &StatusNotifier::visibilityChanged, this,
            &VantrelTray::showInOneTray);
    connect(m_notifier.get(), &StatusNotifier::menuItemClicked, this, &VantrelTray::itemClicked);
    connect(m_notifier.get(), &StatusNotifier::contextMenuRequested, this,
            [this](const QPoint &globalPos) { popUpMenu(globalPos); });
    showInOneTray();
}

VantrelTray::~VantrelTray()
{
    // From here on itemClicked() and popUpMenu() return at once, so a signal sent during
    // destruction runs no command.
    detach();
    // Out of the tray before the menu it points at goes.
    m_icon.reset();
}

void VantrelTray::showInOneTray()
{
    const StatusNotifier::Visibility item = m_notifier->visibility();
    // At start, until the first answers come: neither, rather than both for a moment.
    if (item == StatusNotifier::Visibility::Unknown)
        return;
    const bool ownIcon = item == StatusNotifier::Visibility::Hidden;
    qCDebug(lcShell) << (ownIcon ? "tray icon: the platform's own"
                                 : "tray icon: our StatusNotifierItem");
    m_icon->setVisible(ownIcon);
}

QString VantrelTray::iconPath()
{
    // The assets' place relative to the executable is the build's (VANTREL_ASSETS_DIR), the same
    // in a build tree as where it is installed.
    const QDir assets(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VANTREL_ASSETS_DIR)));
    return QDir::cleanPath(assets.filePath(QStringLiteral("app_icon.ico")));
}

void VantrelTray::attach()
{
    // Set before the early return, so attaching again after detach() turns clicks back on with the
    // same menu and identifiers.
    m_attached = true;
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
        // The identifier is copied into the lambda, which lives longer than the loop's entry.
        connect(action, &QAction::triggered, this, [this, id = entry.id] { itemClicked(id); });
    }
    m_icon->setMenu(m_menu.get());
    m_notifier->setMenu(m_items);
}

void VantrelTray::detach()
{
    m_attached = false;
}

void VantrelTray::itemClicked(int id)
{
    if (!m_attached)
        return;
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(),
                                 [id](const TrayMenuItem &i) { return i.id == id; });
    if (it == m_items.cend() || it->kind == TrayMenuItem::Kind::Separator)
        return;
    m_commands.run(it->key);
}

void VantrelTray::popUpMenu(const QPoint &globalPos, QWindow *over)
{
    if (!m_attached || !m_menu)
        return;
    // Its window made first, so that it can be given the one it opens over before it is shown.
    m_menu->winId();
    if (QWindow *menuWindow = m_menu->windowHandle())
        menuWindow->setTransientParent(over);
    m_menu->popup(globalPos);
}
