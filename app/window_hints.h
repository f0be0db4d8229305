#pragma once

class QWidget;
class QWindow;

// Asks the window manager to leave the window out of the taskbar and pager. Call it before
// every show: window managers drop the request when the window is hidden.
void keepOutOfTaskbar(QWindow *window);

// Keeps the window above the others where no window manager does (an X server without one, or
// whose window manager died): raised again whenever another window comes over it, for as long
// as window lives; left to the window manager while one runs.
void keepAboveWithoutWindowManager(QWidget &window);
