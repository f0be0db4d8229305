#include "window_hints.h"

// Qt::Tool already keeps the window out of the taskbar here.
void keepOutOfTaskbar(QWindow *) {}
