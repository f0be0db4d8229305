/*
 * Makes the tray menu's fixed list of entries, drawing each identifier from one atomic counter
 * that runs for the life of the process: the first list gets 1 to 7, the next one 8 to 14.
 */
#include "tray_menu_item.h"

#include <atomic>

namespace {

int nextItemId()
{
    static std::atomic<int> counter{0};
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
    return {item("toggle", "Show/Hide Widget"), separator(),
            item("light", "Light Theme"),       item("dark", "Dark Theme"),
            item("system", "System Theme"),     separator(),
            item("exit", "Exit Application")};
}
