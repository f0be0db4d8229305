#include "window_hints.h"

// Qt::Tool already keeps the window out of the taskbar here.
void keepOutOfTaskbar(QWindow *) {}

// The window manager keeps a window on top: there is no running without one.
void keepAboveWithoutWindowManager(QWidget &) {}
