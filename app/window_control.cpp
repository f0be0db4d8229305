/*
 * Forwards each call to the wrapped QWidget, except showing, which goes through the free function
 * of the same name.
 */
#include "window_control.h"

#include "startup.h"

#include <QWidget>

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
    // Clears only the minimized bit, so a maximized window comes back maximized.
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
}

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
