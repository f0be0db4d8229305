/*
 * Turns a menu key into calls on the window or the theme callback; a key that matches none, such
 * as a separator's empty one, does nothing.
 */
#include "tray_commands.h"

// The window is held by reference, so it must outlive this object; setThemeMode must not be empty,
// as run() calls it unchecked.
TrayCommands::TrayCommands(WindowControl &window, std::function<void(ThemeMode)> setThemeMode)
    : m_window(window)
    , m_setThemeMode(std::move(setThemeMode))
{}

void TrayCommands::run(const QString &key)
{
    if (key == QLatin1String("toggle")) {
        // A minimised window is mapped but not seen: it counts as hidden, and comes back.
        if (m_window.isVisible() && !m_window.isMinimized()) {
            m_window.hide();
            return;
        }
        // A window that is only hidden skips this step.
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
