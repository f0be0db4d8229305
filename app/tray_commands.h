#pragma once

#include "theme_mode.h"
#include "window_control.h"

#include <QString>

#include <functional>

// Runs the command behind a menu key.
class TrayCommands
{
public:
    TrayCommands(WindowControl &window, std::function<void(ThemeMode)> setThemeMode);
    void run(const QString &key);

private:
    WindowControl &m_window;
    std::function<void(ThemeMode)> m_setThemeMode;
};
