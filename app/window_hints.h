#pragma once

class QWindow;

// Asks the window manager to leave the window out of the taskbar and pager. Call it before
// every show: window managers drop the request when the window is hidden.
void keepOutOfTaskbar(QWindow *window);
